#include "platform/desktop/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>

TTranslations::TTranslations(TScope Scope) {
    const QLocale locale;
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    struct Source {
        const char* Name;
        QString Folder;
    };
    // The program's own are built in (":/i18n/tarvenox_pl.qm"), and installed last: they are asked
    // first, and so fill what Qt's own translations lack (the web engine's context menu in Polish).
    const Source sources[] = {
        {"qtbase", qtFolder}, {"qtwebengine", qtFolder}, {"tarvenox", QStringLiteral(":/i18n")}};
    if (Scope == WholeLanguage && !QTranslator().load(locale, QString::fromLatin1(sources[2].Name),
                                                      QStringLiteral("_"), sources[2].Folder))
        return;
    for (const Source& s : sources) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(locale, QString::fromLatin1(s.Name), QStringLiteral("_"), s.Folder) &&
            QCoreApplication::installTranslator(translator.get()))
            FTranslators.push_back(std::move(translator));
    }
}

TTranslations::~TTranslations() {
    for (const auto& translator : FTranslators)
        QCoreApplication::removeTranslator(translator.get());
}
