#include "FieldHelpers.h"

#include <QCoreApplication>

TField PasswordField(const QString &Caption, const QString &Hint, int MinLen)
{
    TField F = TField::Edit(Caption, QString(), Hint, true);
    F.Password = true;
    F.MinLen = MinLen;
    return F;
}

QList<TField> PasswordPair(const QString &Caption, const QString &HintWithLength)
{
    return {
        PasswordField(Caption, HintWithLength.arg(MinPasswordLength), MinPasswordLength).Named(PasswordKey),
        PasswordField(QCoreApplication::translate("FieldHelpers", "%1 again").arg(Caption),
                      QCoreApplication::translate("FieldHelpers", "the same once more"), 0)
            .Named(PasswordAgainKey)};
}

QString PasswordPairCheck(const QList<TField> &F, const QString &DiffersText)
{
    const QString &Again = FieldValue(F, PasswordAgainKey);
    if (!Again.isEmpty() && Again != FieldValue(F, PasswordKey))
        return DiffersText;
    return QString();
}

TField CompanyField()
{
    return TField::Edit(QCoreApplication::translate("FieldHelpers", "Company"), QString(),
                        QCoreApplication::translate("FieldHelpers", "exactly as in the Tavrin users list"),
                        true)
        .Named(CompanyKey);
}
