#pragma once
#include <QFrame>
#include <QPointer>

class GridModel;
class QLineEdit;
class QListView;
class FilterListModel;

// The value filter of one column: a search line, "(Todos)", "(Vazios)" and the column's
// distinct values with check boxes, OK and Cancelar.
class GridFilterPopup : public QFrame
{
    Q_OBJECT
public:
    GridFilterPopup(GridModel *model, int column, QWidget *parent = nullptr);
    ~GridFilterPopup() override;

    int column() const { return column_; }
    QLineEdit *searchEdit() const { return search_; }
    QListView *listView() const { return list_; }
    // The entries as listed now (row 0 "(Todos)", row 1 "(Vazios)", then the values that
    // match the search).
    int entryCount() const;
    QString entryText(int row) const;
    bool isEntryChecked(int row) const;
    void setEntryChecked(int row, bool on);
    void accept(); // OK: applies the checks as the column's filter and closes

private:
    void dismiss(); // the model went away or reloads: close without applying
    QPointer<GridModel> model_;
    int column_;
    QLineEdit *search_;
    QListView *list_;
    FilterListModel *entries_;
};
