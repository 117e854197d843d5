#pragma once
// Dragging a column between the titles, the group-by box and the rows: the titles and the
// box's chips are the sources; the box (group), the titles and the rows (ungroup) the targets.
#include <QtGlobal>

class QDropEvent;
class QPixmap;
class QPoint;
class QWidget;

// Mime type of a column being dragged; its data is the column's number.
extern const char *const kGridColumnMime;

// Drags a column from source as a move.
void startGridColumnDrag(QWidget *source, int column, const QPixmap &pixmap, const QPoint &hotSpot);

// Answers a drag enter, move or drop at a target: accepted as a move when it carries a column
// and sourceOk says the target takes drags from where this one came. Returns the column, or
// -1 when refused (the event is then ignored).
int acceptGridColumnDrag(QDropEvent *e, bool sourceOk);
