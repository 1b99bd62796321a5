#pragma once

#include <QList>
#include <QLocale>
#include <QString>

class QTranslator;

// The language the window speaks: the person's choice, kept in the settings, read once at start.
// The choice is a key that never changes with the language shown.
namespace language {

inline constexpr char SystemKey[] = "system";
inline constexpr char EnglishKey[] = "en";
inline constexpr char GermanKey[] = "de";

// The keys offered, in the order the choice shows them, and each one's name as shown.
QList<QString> Keys();
QString ShownName(const QString &Key);

// The key stored, or SystemKey when there is none or it is not one of ours.
QString Choice();
void SaveChoice(const QString &Key);

// The locale the window takes for Key: the system's for SystemKey.
QLocale LocaleFor(const QString &Key);

// Loads Qt's own texts (standard buttons) and ours for Locale into the application and makes Locale
// the default for dates and numbers. English needs no translator. Returns the translators installed,
// owned by the application, for RemoveTranslators.
QList<QTranslator *> InstallTranslators(const QLocale &Locale);
void RemoveTranslators(const QList<QTranslator *> &Translators);

} // namespace language
