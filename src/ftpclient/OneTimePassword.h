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

// The same password in the six-word form ("INCH SEA ANNE LONG AHEM TOUR"):
// the 64 bits and their 2-bit checksum cut into six 11-bit indexes into the
// standard dictionary. Empty for method None.
QString SixWordResponse(const Challenge& challenge, const QString& passPhrase);

// The six words of a 64-bit key (its first byte the most significant).
QString SixWords(quint64 key);

// The standard dictionary: 2048 words, the 571 words of one to three letters
// first, then the 1477 four-letter words, each group in alphabetical order.
const char* const* Dictionary();
constexpr int DictionarySize = 2048;

} // namespace otp
