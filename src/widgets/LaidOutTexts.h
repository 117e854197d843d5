#pragma once
#include <QFont>
#include <QHash>
#include <QPair>
#include <QStaticText>

class QFontMetrics;
class QPainter;
class QRect;

// Texts of the rows lately painted, each laid out once for the room it had (elided at the
// right when longer): a paint of the rows in sight then shapes no text it has shown before,
// as when an insert or a scroll by a row repaints the same texts a row lower. One font each.
class LaidOutTexts
{
public:
    // One line of text in r, centred vertically and aligned by a, with the painter's pen.
    void draw(QPainter *p, const QRect &r, Qt::Alignment a, const QString &text, const QFont &font,
              const QFontMetrics &fm);

private:
    QHash<QPair<QString, int>, QStaticText> texts_;
    QFont font_;
};
