/*
 * Paints the button pictures with QPainter. The function tile prepares a transparent pixmap and a
 * painter, fills a coloured rounded square if asked to, and calls a glyph function that draws the
 * symbol in 32-unit coordinates. iconeNavegacao pairs each known tag with a colour and one of the
 * white glyphs, while iconeModo passes its own coloured strokes and no background. Each glyph sets
 * its own pen and brush, because tile leaves behind those of the background.
 */
#include "Icones.h"
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace
{

// Drawn on a 32-unit grid, rendered at twice the size for sharp scaling.
QPixmap tile(const QColor &back, const std::function<void(QPainter &)> &glyph, int size)
{
    const qreal scale = 2.0;
    QPixmap pm(int(size * scale), int(size * scale));
    // A new pixmap has undefined contents; without this the corners and the pictures without a
    // background would show rubbish.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 32-unit grid to the real pixels: size 32 gives 64 pixels and a factor of 2, size 16
    // gives 32 pixels and a factor of 1. Glyphs need not know the size.
    p.scale(size * scale / 32.0, size * scale / 32.0);
    // A default-constructed QColor is invalid, which is how iconeModo asks for no background.
    if (back.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    }
    glyph(p);
    p.end();
    // Makes the 64-pixel pixmap count as 32 x 32 on screen. Set before painting, the ratio would
    // also scale the painter's coordinates and the drawing would come out twice too large.
    pm.setDevicePixelRatio(scale);
    return pm;
}

QPen whitePen(qreal w = 2.2)
{
    // The width is in grid units, so 2.2 becomes 4.4 pixels in a 64-pixel pixmap.
    return QPen(Qt::white, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void ledger(QPainter &p) // chart of accounts: a sheet with lines
{
    p.setPen(whitePen());
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(9, 6, 14, 20));
    for (int y : {11, 15, 19})
        p.drawLine(QPointF(12, y), QPointF(20, y));
}

void box(QPainter &p) // inventory: a closed carton
{
    p.setPen(whitePen());
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(7, 11, 18, 14));
    // The lid: two slanted edges lead from the front's top corners to a back edge 12 units wide,
    // against 18 for the front.
    p.drawLine(QPointF(7, 11), QPointF(10, 6));
    p.drawLine(QPointF(25, 11), QPointF(22, 6));
    p.drawLine(QPointF(10, 6), QPointF(22, 6));
    p.drawLine(QPointF(16, 11), QPointF(16, 17));
}

void tags(QPainter &p) // categories: three stacked cards
{
    p.setPen(whitePen(2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(12, 6, 13, 10), 2, 2);
    p.drawRoundedRect(QRectF(9, 11, 13, 10), 2, 2);
    // Only the front card is filled. It comes last so that it covers the part of the middle card
    // behind it.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(6, 16, 13, 10), 2, 2);
}

void building(QPainter &p) // units: a building with windows
{
    p.setPen(whitePen());
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(9, 7, 14, 19));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int y : {10, 15})
        for (int x : {12, 18})
            p.drawRect(QRectF(x, y, 3, 3));
    // The door, centred under the windows: 14.5 plus half its width is 16, the middle of the grid.
    p.drawRect(QRectF(14.5, 20, 3, 6));
}

void person(QPainter &p) // personnel: head and shoulders
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 11.5), 5, 5);
    QPainterPath body;
    body.moveTo(6, 27);
    // Both control points lie at height 18, which lifts the middle of the shoulders to 20.25 and
    // leaves a gap below the head, which ends at 16.5.
    body.cubicTo(6, 18, 26, 18, 26, 27);
    body.closeSubpath();
    p.drawPath(body);
}

void key(QPainter &p) // users: a key
{
    p.setPen(whitePen(2.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(11, 16), 4.5, 4.5);
    // The shaft starts where the ring ends, at 11 + 4.5 = 15.5.
    p.drawLine(QPointF(15.5, 16), QPointF(26, 16));
    p.drawLine(QPointF(22, 16), QPointF(22, 20));
    p.drawLine(QPointF(25.5, 16), QPointF(25.5, 19.5));
}

void assign(QPainter &p) // assignment: an arrow into a tray
{
    p.setPen(whitePen());
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(16, 6), QPointF(16, 18));
    p.drawLine(QPointF(11, 13), QPointF(16, 18));
    p.drawLine(QPointF(21, 13), QPointF(16, 18));
    // The path is left open at the top, and its sides start at 20, below the arrow's tip at 18.
    QPainterPath tray;
    tray.moveTo(7, 20);
    tray.lineTo(7, 26);
    tray.lineTo(25, 26);
    tray.lineTo(25, 20);
    p.drawPath(tray);
}

void sheet(QPainter &p) // spreadsheet: a grid
{
    p.setPen(whitePen(1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(7, 8, 18, 16));
    p.drawLine(QPointF(7, 13), QPointF(25, 13));
    p.drawLine(QPointF(7, 18.5), QPointF(25, 18.5));
    p.drawLine(QPointF(13, 8), QPointF(13, 24));
    p.drawLine(QPointF(19, 8), QPointF(19, 24));
}

void barcode(QPainter &p) // physical count: bars of a label
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Each pair is a bar's left edge and width: {13, 3} covers 13 to 16. The last bar ends at 25,
    // so both sides keep a margin of 7.
    const qreal bars[][2] = {{7, 2}, {10.5, 1}, {13, 3}, {17, 1}, {19.5, 2}, {23, 2}};
    for (const auto &b : bars)
        p.drawRect(QRectF(b[0], 8, b[1], 16));
}

} // namespace

// The tags are those of the table in FormFactory.cpp, so a form added there needs a case here to
// get a picture. Tags 8 and 9 share the sheet glyph and differ only in colour.
QIcon iconeNavegacao(int tag)
{
    switch (tag) {
    case 1:
        return QIcon(tile(QColor(0xA0, 0x6A, 0x2C), box, 32));
    case 2:
        return QIcon(tile(QColor(0x7B, 0x4F, 0xA6), tags, 32));
    case 3:
        return QIcon(tile(QColor(0x3A, 0x7C, 0xA5), building, 32));
    case 4:
        return QIcon(tile(QColor(0x2E, 0x8B, 0x57), person, 32));
    case 5:
        return QIcon(tile(QColor(0xB8, 0x86, 0x0B), key, 32));
    case 6:
        return QIcon(tile(QColor(0x1F, 0x7A, 0x7A), ledger, 32));
    case 7:
        return QIcon(tile(QColor(0xC0, 0x50, 0x30), assign, 32));
    case 8:
        return QIcon(tile(QColor(0x44, 0x5E, 0x93), sheet, 32));
    case 9:
        return QIcon(tile(QColor(0x5C, 0x6B, 0x73), sheet, 32));
    case 10:
        return QIcon(tile(QColor(0x5A, 0x6B, 0x2F), barcode, 32));
    default:
        return {};
    }
}

QIcon iconeModo(int tag)
{
    // These pictures are shown at size 16, half the grid, so a stroke of 4.5 units appears about
    // 2.25 wide. The lambdas below may capture it by reference because tile calls them before it
    // returns.
    auto pen = [](const QColor &c) { return QPen(c, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); };
    switch (tag) {
    case 1: // include: a plus
        return QIcon(tile(
            QColor(),
            [&](QPainter &p) {
                p.setPen(pen(QColor(0x20, 0x20, 0x20)));
                p.drawLine(QPointF(16, 5), QPointF(16, 27));
                p.drawLine(QPointF(5, 16), QPointF(27, 16));
            },
            16));
    case 2: // alter: a pencil
        return QIcon(tile(
            QColor(),
            [&](QPainter &p) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x00, 0x80, 0x00));
                // Runs from the blunt end at the top right down to the point at (4, 28).
                QPainterPath pencil;
                pencil.moveTo(22, 4);
                pencil.lineTo(28, 10);
                pencil.lineTo(12, 26);
                pencil.lineTo(4, 28);
                pencil.lineTo(6, 20);
                pencil.closeSubpath();
                p.drawPath(pencil);
            },
            16));
    case 3: // delete: a cross
        return QIcon(tile(
            QColor(),
            [&](QPainter &p) {
                p.setPen(pen(QColor(0xFF, 0x00, 0x00)));
                p.drawLine(QPointF(7, 7), QPointF(25, 25));
                p.drawLine(QPointF(25, 7), QPointF(7, 25));
            },
            16));
    // Catches every tag other than 1, 2 and 3, so unlike iconeNavegacao this function does not
    // return an empty icon.
    default: // confirm: a tick
        return QIcon(tile(
            QColor(),
            [&](QPainter &p) {
                p.setPen(pen(QColor(0x00, 0x00, 0xFF)));
                p.setBrush(Qt::NoBrush);
                QPainterPath tick;
                tick.moveTo(5, 17);
                tick.lineTo(13, 25);
                tick.lineTo(27, 7);
                p.drawPath(tick);
            },
            16));
    }
}
