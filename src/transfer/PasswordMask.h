#pragma once
// Keeps passwords out of the protocol and the debug trace: the argument of
// PASS and of SITE PSWD (also in proxy login forms) is replaced by
// "Passwort", and every known secret (the project's password, the SOCKS or
// proxy password) is replaced by "********" wherever it appears.

#include <QString>
#include <QStringList>

// Secrets shorter than this are masked only by the command rule: masking
// every occurrence of one or two characters would make the lines unreadable.
constexpr int kMinMaskedSecretLength = 3;

QString MaskPasswords(const QString& text, const QStringList& secrets = {});
