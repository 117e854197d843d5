#pragma once
#include <QStyledItemDelegate>

class GridView;

// One editor per field type: dates dd/mm/yyyy, numbers in the locale, texts limited to the
// column's width. An empty editor writes NULL; what is not a valid value is refused with a
// message and the cell keeps its value.
class GridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit GridDelegate(GridView *grid);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    GridView *grid_;
};
