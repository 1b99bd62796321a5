#pragma once

#include "Language.h"

#include <QLocale>
#include <QTranslator>

// The window's German texts and formats for one scope, as a German desktop would have them at start;
// what was in force before comes back however the scope ends. Windows built inside the scope speak
// German.
class TGermanTexts
{
public:
    TGermanTexts() : FInstalled(language::InstallTranslators(language::LocaleFor(language::GermanKey))) {}
    ~TGermanTexts()
    {
        language::RemoveTranslators(FInstalled);
        QLocale::setDefault(FBefore);
    }
    TGermanTexts(const TGermanTexts &) = delete;
    TGermanTexts &operator=(const TGermanTexts &) = delete;

private:
    const QLocale FBefore;
    const QList<QTranslator *> FInstalled;
};
