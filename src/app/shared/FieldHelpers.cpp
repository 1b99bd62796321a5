/*
 * Builds the dialog fields for passwords and for the owning company, together with the checks that
 * go with them. PasswordPair yields two masked fields keyed PasswordKey and PasswordAgainKey, and
 * PasswordPairCheck compares the two by those keys. CompanyField and KnownCompany both trim names
 * and compare them without regard to letter case, so the names the pick list offers and the names
 * stored agree.
 */
#include "FieldHelpers.h"

#include <QCoreApplication>

#include <algorithm>

TField PasswordField(const QString &Caption, const QString &Hint, int MinLen)
{
    TField F = TField::Edit(Caption, QString(), Hint, true);
    F.Password = true;
    F.MinLen = MinLen;
    return F;
}

QList<TField> PasswordPair(const QString &Caption, const QString &HintWithLength)
{
    // Only the first field carries the minimum length. The repeat gets 0, because
    // PasswordPairCheck requires it to equal the first.
    return {
        PasswordField(Caption, HintWithLength.arg(MinPasswordLength), MinPasswordLength).Named(PasswordKey),
        PasswordField(QCoreApplication::translate("FieldHelpers", "%1 again").arg(Caption),
                      QCoreApplication::translate("FieldHelpers", "the same once more"), 0)
            .Named(PasswordAgainKey)};
}

QString PasswordPairCheck(const QList<TField> &F, const QString &DiffersText)
{
    const QString &Again = FieldValue(F, PasswordAgainKey);
    // An empty repeat yields no text here.
    if (!Again.isEmpty() && Again != FieldValue(F, PasswordKey))
        return DiffersText;
    return QString();
}

TField CompanyField(const QStringList &Known)
{
    QStringList Picks;
    for (const QString &C : Known) {
        const QString Name = C.trimmed();
        // Duplicates are dropped case-insensitively, and the first trimmed spelling met is kept:
        // {" Acme", "ACME", "Beta"} gives {"Acme", "Beta"}.
        const bool Listed = std::any_of(Picks.begin(), Picks.end(), [&Name](const QString &P) {
            return P.compare(Name, Qt::CaseInsensitive) == 0;
        });
        if (!Name.isEmpty() && !Listed)
            Picks << Name;
    }
    Picks.sort(Qt::CaseInsensitive);
    const QString Caption = QCoreApplication::translate("FieldHelpers", "Company");
    // With no usable known company, the field is a free edit box rather than an empty pick list.
    if (Picks.isEmpty())
        return TField::Edit(Caption, QString(),
                            QCoreApplication::translate("FieldHelpers", "the company's name, e.g. ACME Ltd"),
                            true)
            .Named(CompanyKey);
    TField F = TField::Pick(Caption, QString(), Picks, false, true);
    F.Hint = QCoreApplication::translate("FieldHelpers", "choose one, or type a new company");
    return F.Named(CompanyKey);
}

QString KnownCompany(const QString &Typed, const QStringList &Known)
{
    const QString Name = Typed.trimmed();
    // The first known entry that matches is returned, trimmed: typing " acme " with Known {"ACME
    // Ltd", "Acme"} returns "Acme".
    for (const QString &C : Known)
        if (C.trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            return C.trimmed();
    return Name;
}
