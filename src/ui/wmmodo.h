#pragma once
// The record-mode message between the main window and the hosted form. It is always
// delivered synchronously with QCoreApplication::sendEvent, so a request and the
// announcement it causes nest on one call stack.
#include <QEvent>

constexpr int WM_USER = 0x0400;
constexpr int WM_MODO = WM_USER + 10;

class WmModoEvent : public QEvent
{
public:
    static QEvent::Type eventType();
    WmModoEvent(int wParam, int lParam) : QEvent(eventType()), wParam(wParam), lParam(lParam) {}
    const int wParam;
    const int lParam;
};

class QObject;
// Sends WM_MODO synchronously; returns whether the receiver handled it.
bool sendModo(QObject *receiver, int wParam, int lParam);
