// The portal page's context menu in the user's language: every entry the web engine puts in it reads
// in Polish under pl_PL, the texts that Qt's own Polish lacks coming from the program's translation.

#include "platform/desktop/Translations.h"

#include <QAction>
#include <QLocale>
#include <QWebEnginePage>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

// Compares the texts of the web page's actions with a table of English and Polish wordings, then
// looks for English left over in the remaining actions. English is read while no translation
// object lives; Polish is read with pl_PL as the default locale and a TTranslations alive. The
// second pass goes over the whole range of action numbers and compares the two readings with each
// other, so it needs no expected wording.
struct MenuRow {
    QWebEnginePage::WebAction Action;
    const char* English;
    const char* Polish;
};

const MenuRow MenuRows[] = {
    {QWebEnginePage::Back, "Back", "Wstecz"},
    {QWebEnginePage::Forward, "Forward", "Dalej"},
    {QWebEnginePage::Reload, "Reload", "Odśwież"},
    {QWebEnginePage::SavePage, "Save page", "Zapisz stronę"},
    {QWebEnginePage::ViewSource, "View page source", "Pokaż źródło strony"},
    {QWebEnginePage::Cut, "Cut", "Wytnij"},
    {QWebEnginePage::Copy, "Copy", "Kopiuj"},
    {QWebEnginePage::Paste, "Paste", "Wklej"},
    {QWebEnginePage::PasteAndMatchStyle, "Paste and match style", "Wklej i dopasuj styl"},
    {QWebEnginePage::Undo, "Undo", "Cofnij"},
    {QWebEnginePage::Redo, "Redo", "Ponów"},
    {QWebEnginePage::SelectAll, "Select all", "Zaznacz wszystko"},
    {QWebEnginePage::OpenLinkInNewTab, "Open link in new tab", "Otwórz link w nowej karcie"},
    {QWebEnginePage::OpenLinkInNewWindow, "Open link in new window", "Otwórz link w nowym oknie"},
    {QWebEnginePage::CopyLinkToClipboard, "Copy link address", "Kopiuj adres linku"},
    {QWebEnginePage::DownloadLinkToDisk, "Save link", "Zapisz link"},
    {QWebEnginePage::CopyImageToClipboard, "Copy image", "Kopiuj obraz"},
    {QWebEnginePage::CopyImageUrlToClipboard, "Copy image address", "Kopiuj adres obrazu"},
    {QWebEnginePage::DownloadImageToDisk, "Save image", "Zapisz obraz"},
    {QWebEnginePage::CopyMediaUrlToClipboard, "Copy media address", "Kopiuj adres multimediów"},
    {QWebEnginePage::DownloadMediaToDisk, "Save media", "Zapisz multimedia"},
    {QWebEnginePage::ToggleMediaControls, "Show controls", "Pokaż elementy sterujące"},
    {QWebEnginePage::ToggleMediaLoop, "Loop", "Zapętlaj"},
    {QWebEnginePage::ExitFullScreen, "Exit full screen", "Zamknij pełny ekran"},
    {QWebEnginePage::InspectElement, "Inspect", "Zbadaj element"},
};

// Makes a new page for each reading, so no action text kept from an earlier language can come
// back. The text is copied out before the page, which owns the action, is destroyed. The result is
// UTF-8, like the table's literals. The action must exist, as the pointer is not checked.
std::string Text(QWebEnginePage::WebAction Action) {
    QWebEnginePage page;
    return page.action(Action)->text().toStdString();
}

TEST(WebMenu, EveryEntryOfThePagesContextMenuIsInPolish) {
    std::map<int, std::string> english;
    for (const MenuRow& row : MenuRows) {
        english[row.Action] = Text(row.Action);
        EXPECT_EQ(english[row.Action], row.English) << "the web engine's own text changed";
    }
    // Set before the translations are made, so that they are created under the Polish locale.
    QLocale::setDefault(QLocale(QStringLiteral("pl_PL")));
    {
        const TTranslations translations;
        // Stops here when the count is wrong, instead of failing row by row below.
        ASSERT_EQ(translations.Installed(), 3) << "a translation is missing (qt6-translations-l10n?)";
        for (const MenuRow& row : MenuRows)
            EXPECT_EQ(Text(row.Action), row.Polish) << row.English;
    }
    QLocale::setDefault(QLocale::c());
    // Every action's text of the page, whether this table names it or not, is Polish or has no English
    // text at all.
    for (int action = 0; action < QWebEnginePage::WebActionCount; ++action) {
        // Counting from 0 leaves out NoWebAction, which is -1 and has no QAction.
        const auto a = static_cast<QWebEnginePage::WebAction>(action);
        // Read after the previous round's translations have gone and the C locale is back;
        // otherwise c would already be Polish and the comparison would mean nothing.
        const std::string c = Text(a);
        QLocale::setDefault(QLocale(QStringLiteral("pl_PL")));
        std::string polish;
        {
            const TTranslations translations;
            // Stored outside the block, so the text outlives the translations.
            polish = Text(a);
        }
        QLocale::setDefault(QLocale::c());
        // Actions without a text are passed over, and one that reads "Stop" may stay the same.
        if (!c.empty() && c != "Stop") {
            EXPECT_NE(polish, c) << "action " << action << " stays in English";
        }
    }
}

} // namespace
