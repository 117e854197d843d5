/*
 * Carries a column number as decimal text in its own mime type from a drag's source to its target,
 * where it is checked and read back.
 */
#include "GridDrag.h"
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>
#include <QWidget>

const char *const kGridColumnMime = "application/x-ordavel-grid-column";

void startGridColumnDrag(QWidget *source, int column, const QPixmap &pixmap, const QPoint &hotSpot)
{
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(kGridColumnMime), QByteArray::number(column));
    auto *drag = new QDrag(source);
    drag->setMimeData(mime);
    drag->setPixmap(pixmap);
    drag->setHotSpot(hotSpot);
    // Returns only when the drag has ended; Qt disposes of the drag and its mime data.
    drag->exec(Qt::MoveAction);
}

int acceptGridColumnDrag(QDropEvent *e, bool sourceOk)
{
    bool ok = false;
    const QString type = QString::fromLatin1(kGridColumnMime);
    const int column = e->mimeData()->hasFormat(type) ? e->mimeData()->data(type).toInt(&ok) : -1;
    // ok stays false when the format is missing or its data is not a number.
    if (!ok || !sourceOk || column < 0) {
        e->ignore();
        return -1;
    }
    e->acceptProposedAction();
    return column;
}
