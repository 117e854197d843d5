/*
 * Keeps one replaceable error handler in a function-local static, created at first use by either
 * function.
 */
#include "ErrorSink.h"
#include <QtGlobal>

namespace
{
ErrorSink &sink()
{
    static ErrorSink s;
    return s;
}
} // namespace

void setErrorSink(ErrorSink s)
{
    sink() = std::move(s);
}

void reportError(const QString &text)
{
    if (sink())
        sink()(text);
    else
        qWarning("%s", qUtf8Printable(text));
}
