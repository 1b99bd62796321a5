#include "Language.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace language {
namespace {

const QString SettingKey = QStringLiteral("Language");

} // namespace

QList<QString> Keys()
{
    return {QLatin1String(SystemKey), QLatin1String(EnglishKey), QLatin1String(GermanKey)};
}

QString ShownName(const QString &Key)
{
    // The languages name themselves, so that a person lost in a foreign window finds their own.
    if (Key == QLatin1String(EnglishKey))
        return QStringLiteral("English");
    if (Key == QLatin1String(GermanKey))
        return QStringLiteral("Deutsch");
    return QCoreApplication::translate("language", "System");
}

QString Choice()
{
    QString Key = QLatin1String(SystemKey);
    ReadSettings([&Key](QSettings &Ini) {
        const QString Stored = Ini.value(SettingKey).toString();
        if (Keys().contains(Stored))
            Key = Stored;
    });
    return Key;
}

void SaveChoice(const QString &Key)
{
    WriteSettings([&Key](QSettings &Ini) { Ini.setValue(SettingKey, Key); });
}

QLocale LocaleFor(const QString &Key)
{
    if (Key == QLatin1String(EnglishKey))
        return QLocale(QLocale::English, QLocale::UnitedStates);
    if (Key == QLatin1String(GermanKey))
        return QLocale(QLocale::German, QLocale::Germany);
    return QLocale::system();
}

QList<QTranslator *> InstallTranslators(const QLocale &Locale)
{
    QLocale::setDefault(Locale);
    QList<QTranslator *> Installed;
    if (Locale.language() == QLocale::English || Locale.language() == QLocale::C)
        return Installed;
    // Qt's own file may be missing on a machine without its translations: the standard buttons then
    // stay English and the rest of the window is still translated.
    const auto Load = [&Installed](const QString &Name, const QString &Folder, const QLocale &L) {
        auto *T = new QTranslator(QCoreApplication::instance());
        if (T->load(L, Name, QStringLiteral("_"), Folder) && QCoreApplication::installTranslator(T))
            Installed.append(T);
        else
            delete T;
    };
    Load(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath), Locale);
    Load(QStringLiteral("corvane"), QStringLiteral(":/i18n"), Locale);
    return Installed;
}

void RemoveTranslators(const QList<QTranslator *> &Translators)
{
    for (QTranslator *T : Translators) {
        QCoreApplication::removeTranslator(T);
        delete T;
    }
}

} // namespace language
