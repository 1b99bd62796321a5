#pragma once

#include "CorvaneDialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

// Fields that several dialogs of the window share, so that their rules are written once.

constexpr int MinPasswordLength = 8;
inline const QString PasswordKey = QStringLiteral("password");
inline const QString PasswordAgainKey = QStringLiteral("passwordAgain");

// A required masked edit box.
TField PasswordField(const QString &Caption, const QString &Hint, int MinLen);
// A new password and its repeat: Caption, then Caption + " again". HintWithLength gets the
// minimum length for its %1.
QList<TField> PasswordPair(const QString &Caption, const QString &HintWithLength);
// DiffersText once the repeat is typed and differs; empty otherwise.
QString PasswordPairCheck(const QList<TField> &F, const QString &DiffersText);

// The company a new record belongs to, asked only of a session that spans all companies: one of the
// companies Known (sorted, each once), or a new one typed.
inline const QString CompanyKey = QStringLiteral("company");
TField CompanyField(const QStringList &Known);
// The company to store for what was chosen or typed: the known spelling when it names a known
// company in other letter case or with blanks around it, so that one company never splits in two.
QString KnownCompany(const QString &Typed, const QStringList &Known);
