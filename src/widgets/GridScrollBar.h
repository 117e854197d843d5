#pragma once
// The grid's scroll bars, kept from repainting when nothing they show has changed.
#include <QScrollBar>

class QAbstractScrollArea;

// The bar beside many rows: a row inserted, or scrolled by, moves its slider by less than a
// pixel, and the style painted the whole bar again all the same (its gradients and lines,
// hundreds of pixels tall, handed by the paint engine to its thread pool and waited for:
// half a millisecond of every row inserted). It repaints when what it shows changes: the
// slider's place, or an arrow at an end. Size, state and palette repaint it as before.
class GridScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *e) override;

private:
    struct Look {
        QRect slider;
        bool atStart = false, atEnd = false;
        bool operator==(const Look &) const = default;
    };
    Look look() const;
    Look shown_;
    bool checkPending_ = false;
};

// A change of a bar's range lays the frame out again (queued), and that raises both bars in
// turn, each above the other, which repaints both: most of a millisecond of every row
// inserted. After this, area is laid out on a range change only when a bar is to come or go.
void layOutBarsOnlyAsTheyComeOrGo(QAbstractScrollArea *area);
