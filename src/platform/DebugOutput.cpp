#include "platform/DebugOutput.h"

#include <QLoggingCategory>

namespace {

// The rule "fennoxer.debug=true" switches its debug lines on.
Q_LOGGING_CATEGORY(fennoxerDebug, "fennoxer", QtWarningMsg)

} // namespace

namespace debugoutput {

void write(const QString& text)
{
    qCDebug(fennoxerDebug).noquote() << text;
}

} // namespace debugoutput
