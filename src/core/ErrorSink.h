#pragma once
// Where the layers below the windows send an error the user must read (a refused write,
// a start-up that failed). They show nothing themselves: the UI installs the sink that
// puts the text in front of the user; without one the text goes to the log.
#include <QString>
#include <functional>

using ErrorSink = std::function<void(const QString &)>;

// Replaces the sink; an empty one restores the log.
void setErrorSink(ErrorSink sink);
void reportError(const QString &text);
