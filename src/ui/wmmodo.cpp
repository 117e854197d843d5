/*
 * Registers the mode event's type on first use and turns the receiver's acceptance into a bool.
 */
#include "wmmodo.h"
#include <QCoreApplication>

QEvent::Type WmModoEvent::eventType()
{
    static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType(QEvent::User + WM_MODO));
    return t;
}

bool sendModo(QObject *receiver, int wParam, int lParam)
{
    if (!receiver)
        return false;
    WmModoEvent e(wParam, lParam);
    // Events start out accepted; without this an unhandled one would return true.
    e.ignore();
    QCoreApplication::sendEvent(receiver, &e);
    return e.isAccepted();
}
