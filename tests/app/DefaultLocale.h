#pragma once

#include <QLocale>

// Makes Locale the default for one scope and puts the one before back however the scope ends, so a
// failed assertion cannot leave the next test in another locale.
class TDefaultLocale
{
public:
    explicit TDefaultLocale(const QLocale &Locale) { QLocale::setDefault(Locale); }
    ~TDefaultLocale() { QLocale::setDefault(FBefore); }
    TDefaultLocale(const TDefaultLocale &) = delete;
    TDefaultLocale &operator=(const TDefaultLocale &) = delete;

private:
    const QLocale FBefore; // QLocale() is the default in force
};
