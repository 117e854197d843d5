/*
 * Ties a combo box to a Dataset by row number: the current index is used directly as a Dataset
 * row, and value() and setValue() translate between that row and its key. setSource() comes first,
 * as it builds the model and the list view that showPopup() measures.
 */
#include "LookupCombo.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>

LookupCombo::LookupCombo(QWidget *parent) : QComboBox(parent) {}

void LookupCombo::setSource(Dataset *ds, const QString &keyField, const QStringList &listFields,
                            const QString &displayField)
{
    ds_ = ds;
    keyField_ = keyField;
    model_ = new DatasetModel(ds, this);
    QList<ColumnSpec> cols;
    for (const QString &f : listFields) {
        ColumnSpec c;
        c.field = f;
        cols.append(c);
    }
    model_->setColumns(cols);
    setModel(model_);
    // indexOf gives -1 for a display field that is not listed; the first column is shown then.
    setModelColumn(std::max(0, int(listFields.indexOf(displayField))));

    view_ = new QTableView(this);
    view_->horizontalHeader()->hide();
    view_->verticalHeader()->hide();
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setShowGrid(false);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    setView(view_);
}

void LookupCombo::showPopup()
{
    // The list is as wide as its columns' contents, and never narrower than the box.
    if (view_) {
        view_->resizeColumnsToContents();
        int w = 0;
        for (int c = 0; c < model_->columnCount(); ++c) {
            // Each column gets 12 pixels of air: contents of 40 and 100 make 52 and 112, so w is
            // 164 before the scroll bar and frame.
            view_->setColumnWidth(c, view_->columnWidth(c) + 12);
            w += view_->columnWidth(c);
        }
        w += view_->verticalScrollBar()->sizeHint().width() + 2 * view_->frameWidth();
        view_->setMinimumWidth(std::max(w, width()));
        // Takes up the remainder when the box is wider than the columns.
        view_->horizontalHeader()->setStretchLastSection(true);
    }
    QComboBox::showPopup();
}

QVariant LookupCombo::value() const
{
    const int row = currentIndex();
    if (!ds_ || row < 0 || row >= ds_->rowCount())
        return {};
    return ds_->value(row, keyField_);
}

void LookupCombo::setValue(const QVariant &key)
{
    if (ds_ && key.isValid()) {
        bool ok = false;
        const qlonglong k = key.toLongLong(&ok);
        const int field = ds_->fieldIndex(keyField_);
        // Keys compare as integers; one that does not convert skips the loop and ends with no row
        // chosen.
        for (int row = 0; ok && field >= 0 && row < ds_->rowCount(); ++row) {
            bool rowOk = false;
            // A failed conversion yields 0, so without rowOk such a row would match key 0.
            if (ds_->value(row, field).toLongLong(&rowOk) == k && rowOk) {
                setCurrentIndex(row);
                return;
            }
        }
    }
    setCurrentIndex(-1);
}

void LookupCombo::keyPressEvent(QKeyEvent *e)
{
    const QString t = e->text();
    if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Keys typed within the input interval extend the prefix: "a" then "b" looks for "ab", but
        // after a pause just for "b".
        if (!searchTime_.isValid() || searchTime_.elapsed() > QApplication::keyboardInputInterval())
            search_.clear();
        searchTime_.start();
        search_ += t;
        // Searches from row 0 each time, ignoring case, so the first matching row wins; without a
        // match the choice stays.
        const QModelIndexList found =
            model()->match(model()->index(0, modelColumn()), Qt::DisplayRole, search_, 1, Qt::MatchStartsWith);
        if (!found.isEmpty() && found.first().row() != currentIndex())
            setCurrentIndex(found.first().row());
        e->accept();
        return;
    }
    QComboBox::keyPressEvent(e);
}
