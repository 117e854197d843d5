#pragma once
// The "Localizar" box above a grid: what is typed narrows the grid's rows as it is typed
// (letter case and accents aside); Esc empties it; Ctrl+F while its form is in sight puts
// the cursor in it. The same box serves the registry grids (through a DatasetSearch) and the
// spreadsheet (through its GridModel).
#include <QWidget>

class DatasetSearch;
class GridModel;
class QLineEdit;

class SearchBox : public QWidget
{
    Q_OBJECT
public:
    // `scope`: the widget (its form) whose being in sight lets Ctrl+F reach the box.
    explicit SearchBox(QWidget *scope, QWidget *parent = nullptr);
    void attach(DatasetSearch *search);
    void attach(GridModel *model);
    QLineEdit *edit() const { return edit_; }
    QString text() const;
    void clear();

signals:
    void textChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *edit_;
};
