/*
 * Turns a mode event into a handleModo call whose answer becomes the accepted flag; QWidget
 * handles the rest.
 */
#include "WorkForm.h"
#include "wmmodo.h"

WorkForm::WorkForm(QWidget *parent) : QWidget(parent) {}

bool WorkForm::event(QEvent *e)
{
    if (e->type() == WmModoEvent::eventType()) {
        auto *m = static_cast<WmModoEvent *>(e);
        e->setAccepted(handleModo(m->wParam, m->lParam));
        return true;
    }
    return QWidget::event(e);
}

bool WorkForm::handleModo(int, int)
{
    return false;
}
