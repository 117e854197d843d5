/*
 * Draws one-line texts through a cache keyed by text and width, so a repeated paint skips eliding
 * and layout.
 */
#include "LaidOutTexts.h"
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

void LaidOutTexts::draw(QPainter *p, const QRect &r, Qt::Alignment a, const QString &text, const QFont &font,
                        const QFontMetrics &fm)
{
    if (p->font() != font)
        p->setFont(font);
    // Emptied before the reference below is taken, since clearing would leave it dangling.
    if (font_ != font || texts_.size() > 4096) { // a screenful is a few hundred
        texts_.clear();
        font_ = font;
    }
    QStaticText &shown = texts_[{text, r.width()}];
    // A new entry holds no text, which marks it as still to be laid out.
    if (shown.text().isEmpty()) {
        shown.setTextFormat(Qt::PlainText);
        shown.setPerformanceHint(QStaticText::AggressiveCaching);
        shown.setText(fm.elidedText(text, Qt::ElideRight, r.width()));
        shown.prepare(p->transform(), font);
    }
    const QSizeF size = shown.size();
    // QRect::right() is left + width - 1, hence the + 1.
    const qreal x = a & Qt::AlignRight     ? r.right() + 1 - size.width()
                    : a & Qt::AlignHCenter ? r.left() + (r.width() - size.width()) / 2
                                           : r.left();
    p->drawStaticText(QPointF(x, r.top() + qRound((r.height() - size.height()) / 2)), shown);
}
