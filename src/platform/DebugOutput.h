#pragma once
// The system's debug output: diagnostic lines a developer may switch on
// (QT_LOGGING_RULES="fennoxer.debug=true"); in normal use they go nowhere,
// so the terminal stays quiet. What the user must see goes to the protocol.

#include <QString>

namespace debugoutput {

void write(const QString& text);

} // namespace debugoutput
