#include "GridScrollBar.h"
#include <QAbstractScrollArea>
#include <QStyle>
#include <QStyleOptionSlider>

void GridScrollBar::sliderChange(SliderChange change)
{
    if (change != SliderRangeChange && change != SliderValueChange) {
        QScrollBar::sliderChange(change);
        return;
    }
    // The range and the value often change one after the other (a row inserted at the end
    // grows the range, then the view scrolls to it): what shows is compared once both are
    // done.
    if (checkPending_)
        return;
    checkPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            checkPending_ = false;
            if (look() != shown_)
                update();
        },
        Qt::QueuedConnection);
}

void GridScrollBar::paintEvent(QPaintEvent *e)
{
    shown_ = look();
    QScrollBar::paintEvent(e);
}

GridScrollBar::Look GridScrollBar::look() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this), value() == minimum(),
            value() == maximum()};
}

void layOutBarsOnlyAsTheyComeOrGo(QAbstractScrollArea *area)
{
    for (QScrollBar *b : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
        if (!QObject::disconnect(b, SIGNAL(rangeChanged(int, int)), area, SLOT(_q_showOrHideScrollBars())))
            continue; // not so in this version of the frame: left as it is
        QObject::connect(b, &QScrollBar::rangeChanged, area, [area, b](int min, int max) {
            const Qt::ScrollBarPolicy policy =
                b->orientation() == Qt::Vertical ? area->verticalScrollBarPolicy() : area->horizontalScrollBarPolicy();
            const bool needed = policy == Qt::ScrollBarAlwaysOn || (policy == Qt::ScrollBarAsNeeded && min < max);
            if (needed != b->isVisibleTo(area))
                QMetaObject::invokeMethod(area, "_q_showOrHideScrollBars", Qt::QueuedConnection);
        });
    }
}
