#pragma once
// The program in the user's language: Qt's own translations (its dialogs, the list editor's menu, the
// web engine's context menu) and the program's texts beyond the window's fixed ones, for the language
// of the system locale.

#include <QTranslator>
#include <memory>
#include <vector>

class TTranslations {
public:
    // Everything: what there is of the three for the language. WholeLanguage: for a text that mixes
    // Qt's sentences with the program's own (the command line's help and refusals), Qt's only where
    // the program has its own translation too, so that a language the program lacks reads all in
    // English rather than half in each.
    enum TScope { Everything, WholeLanguage };
    // Installs the translations into the application object, which must exist. A language without a
    // translation stays in English; nothing is reported.
    explicit TTranslations(TScope Scope = Everything);
    // Takes them out again.
    ~TTranslations();
    TTranslations(const TTranslations&) = delete;
    TTranslations& operator=(const TTranslations&) = delete;

    // How many of the three (Qt's base, its web engine, the program's own) were found and installed.
    int Installed() const { return static_cast<int>(FTranslators.size()); }

private:
    std::vector<std::unique_ptr<QTranslator>> FTranslators;
};
