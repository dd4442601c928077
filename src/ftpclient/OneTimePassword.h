#pragma once
// One-time passwords (RFC 2289): the challenge a server puts into its reply
// to USER ("otp-md5 499 ke1234") and the response computed from the pass phrase.

#include <QString>

namespace otp {

enum class Method { None, Md4, Md5, Sha1 };

struct Challenge {
    Method method = Method::None;
    int sequence = 0;
    QString seed;
};

// Finds "otp-md4", "otp-md5" or "otp-sha1" with its sequence number and seed
// in a reply line; method None when there is none.
Challenge FindChallenge(const QString& reply);

// The 64-bit one-time password for a challenge, as 16 hexadecimal digits in
// four groups ("9E87 6134 D904 99DD"); empty for method None.
QString HexResponse(const Challenge& challenge, const QString& passPhrase);

} // namespace otp
