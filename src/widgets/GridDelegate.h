#pragma once
#include "LaidOutTexts.h"
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class GridView;

// One editor per field type: dates dd/mm/yyyy, numbers in the locale, texts limited to the
// column's width. An empty editor writes NULL; what is not a valid value is refused with a
// message, the cell keeps its value and its editor opens again with the text to mend.
class GridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit GridDelegate(GridView *grid);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    GridView *grid_;
    // A refused entry, put back into the editor that opens again on its cell.
    mutable QPersistentModelIndex pendingIndex_;
    mutable QString pendingText_;
    mutable LaidOutTexts texts_;
};
