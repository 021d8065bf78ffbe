// The window in the user's language: Qt's own texts (the caption editor's edit menu, the save dialog)
// and the web engine's (the page's context menu) from Qt's translations, the program's own from its
// Polish translation, for the system locale. Leaves a picture of each in build/screenshots/.

#include "platform/desktop/Translations.h"

#include "tests/app/WindowFixture.h"
#include "tests/support/GuiTestSupport.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QWebEnginePage>
#include <gtest/gtest.h>
#include <memory>

namespace {

using guitest::LocaleWindowFixture;
using guitest::WindowFixture;

struct LocaleCase {
    const char* Name;
    const char* Locale;
    const char* Undo;   // the edit menu's first entry
    const char* Back;   // the web page's context menu; nullptr: Qt has no translation of it
    const char* Save;   // the save dialog's button
    const char* Cancel; // the gauge's menu, the program's own
};

class Translated : public LocaleWindowFixture<LocaleCase> {};

TEST_P(Translated, QtsTheWebEnginesAndTheProgramsTextsAreInTheLocalesLanguage) {
    const LocaleCase& c = GetParam();
    ASSERT_EQ(Translations->Installed(), std::string(c.Locale) == "pl_PL" ? 3 : 2)
        << "qt6-translations-l10n is not installed, or the program's translation is not built in";

    QLineEdit editor;
    std::unique_ptr<QMenu> menu(editor.createStandardContextMenu());
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions()[0]->text().section('\t', 0, 0).toStdString(), c.Undo);

    if (c.Back != nullptr) {
        QWebEnginePage page;
        EXPECT_EQ(page.action(QWebEnginePage::Back)->text().toStdString(), c.Back);
    }

    QFileDialog dialog(Form->Window());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Save)->text().toStdString(), c.Save);

    ASSERT_EQ(Form->Gauge1->Widget()->actions().size(), 1);
    EXPECT_EQ(Form->Gauge1->Widget()->actions()[0]->text().toStdString(), c.Cancel);
    // The window's fixed texts stay as they are.
    EXPECT_EQ(Status(1), "Nie pobieram żadnego pliku");

    // The window with the edit menu and the save dialog beside it.
    const QImage window = guitest::Grab(Form->Window());
    menu->adjustSize();
    const QImage edit = menu->grab().toImage();
    dialog.resize(560, 360);
    const QImage save = dialog.grab().toImage();
    QImage shot(window.width() + std::max(edit.width(), save.width()) + 16,
                std::max(window.height(), edit.height() + save.height() + 16), QImage::Format_RGB32);
    shot.fill(Qt::white);
    QPainter p(&shot);
    p.drawImage(0, 0, window);
    p.drawImage(window.width() + 16, 0, edit);
    p.drawImage(window.width() + 16, edit.height() + 16, save);
    p.end();
    const QString dir = QStringLiteral(TV_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(shot.save(dir + "/window-" + c.Locale + ".png"));
}

const LocaleCase LocaleCases[] = {
    // Debian's Polish web engine translation predates the context menu's texts of Qt 6.4.
    {"polish", "pl_PL", "&Cofnij", nullptr, "&Zachowaj", "Anuluj pobieranie"},
    // Qt has German; the program's own texts stay in English there.
    {"german", "de_DE", "&Rückgängig", "Zurück", "S&peichern", "Cancel download"},
};

INSTANTIATE_TEST_SUITE_P(Locales, Translated, ::testing::ValuesIn(LocaleCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A failure's reason in Polish, under the window's fixed Polish failure text.
TEST_F(WindowFixture, AFailuresReasonIsInTheUsersLanguage) {
    QLocale::setDefault(QLocale(QStringLiteral("pl_PL")));
    const TTranslations translations;
    StartServer();
    Server->enqueue(tvtest::Response("200 OK", {{"Content-Length", "1000"}}, std::string(512, 'c')));
    ClickRow(1);
    ClickDownload();
    const bool failed = WaitForStatus("Pobieranie nie powiodło się!");
    QLocale::setDefault(QLocale::c());
    ASSERT_TRUE(failed) << "status: " << Status(1);
    EXPECT_EQ(Form->StatusBar1->Widget()->toolTip().toStdString(),
              "Przyczyna: odebrano 512 bajtów z 1000 bajtów");
}

} // namespace
