/*
 * Lets the user tick which values of one grid column stay visible and turns the ticks into a
 * GridFilter. FilterListModel takes a snapshot of the column's distinct values and of what the
 * current filter passes; searching, ticking and display all work on that snapshot by index. The
 * first two rows are not values, so valueOfRow() converts between list rows and value indexes. The
 * GridModel's filter stays as it is until accept() passes result() to setFilter().
 */
#include "GridFilterPopup.h"
#include "GridModel.h"
#include "GridText.h"
#include "data/Conversion.h"
#include "data/DatasetModel.h"
#include <QAbstractListModel>
#include <QBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

// The entries of the pop-up over the column's distinct values. A million values list
// without a widget per entry; texts are made on demand.
class FilterListModel : public QAbstractListModel
{
public:
    FilterListModel(GridModel *model, int column, QObject *parent)
        : QAbstractListModel(parent), values_(model->distinct(column))
    {
        // NULL has its own entry, whether or not the column holds one.
        checked_ = model->passes(column, values_);
        nullChecked_ = model->passesNull(column);
        setSearch({});
    }

    // Lists the values whose displayed text contains the search, ignoring case. Ticks are kept by
    // value, not by row, so they survive a change of the search.
    void setSearch(const QString &text)
    {
        beginResetModel();
        search_ = text;
        shown_.clear();
        // An empty search leaves shown_ empty and valueOfRow() maps rows directly, sparing an
        // index per value.
        if (!text.isEmpty()) {
            for (size_t i = 0; i < values_.size(); ++i)
                if (conv::formatCell(values_.at(i)).contains(text, Qt::CaseInsensitive))
                    shown_.push_back(int(i));
        }
        endResetModel();
    }
    // Index into values_ for a list row, -1 for the two fixed rows. Without a search row 5 is
    // value 3; with shown_ holding 4 and 9, row 3 is value 9 and row 4 gives -1.
    int valueOfRow(int row) const
    {
        const int i = row - 2;
        if (i < 0)
            return -1;
        return search_.isEmpty() ? i : (size_t(i) < shown_.size() ? shown_[size_t(i)] : -1);
    }
    int shownValues() const { return search_.isEmpty() ? int(values_.size()) : int(shown_.size()); }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2 + shownValues(); }

    // Worked out from the listed entries at each call, so it costs a walk over them all.
    Qt::CheckState allState() const
    {
        bool any = false, all = true;
        auto see = [&](bool on) {
            any |= on;
            all &= on;
        };
        // Under a search the NULL entry stays out, since result() then drops NULLs whatever its
        // tick.
        if (search_.isEmpty())
            see(nullChecked_);
        for (int r = 2; r < rowCount(); ++r)
            see(checked_[size_t(valueOfRow(r))]);
        return all ? Qt::Checked : any ? Qt::PartiallyChecked : Qt::Unchecked;
    }
    bool isChecked(int row) const
    {
        if (row == 0)
            return allState() == Qt::Checked;
        if (row == 1)
            return nullChecked_;
        const int v = valueOfRow(row);
        return v >= 0 && checked_[size_t(v)];
    }
    void setChecked(int row, bool on)
    {
        if (row == 0) {
            // "(Todos)" checks or clears every entry listed now.
            if (search_.isEmpty())
                nullChecked_ = on;
            for (int r = 2; r < rowCount(); ++r)
                checked_[size_t(valueOfRow(r))] = on;
            emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
            return;
        }
        if (row == 1)
            nullChecked_ = on;
        else if (const int v = valueOfRow(row); v >= 0)
            checked_[size_t(v)] = on;
        emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
        // Row 0 shows a state computed from the others, so a single change may alter it.
        emit dataChanged(index(0), index(0), {Qt::CheckStateRole});
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const int row = index.row();
        if (role == Qt::DisplayRole) {
            if (row == 0)
                return gridText("FilterAll");
            if (row == 1)
                return gridText("FilterEmpty");
            const int v = valueOfRow(row);
            return v < 0 ? QVariant() : QVariant(conv::formatCell(values_.at(size_t(v))));
        }
        if (role == Qt::CheckStateRole)
            return row == 0 ? int(allState()) : int(isChecked(row) ? Qt::Checked : Qt::Unchecked);
        if (role == Qt::FontRole && row < 2) {
            QFont f;
            f.setItalic(true);
            return f;
        }
        return {};
    }
    // Not user-checkable for the view: the pop-up toggles an entry on a click anywhere on it.
    Qt::ItemFlags flags(const QModelIndex &) const override { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }

    GridFilter result() const
    {
        if (!search_.isEmpty()) {
            // Searching narrows the list: OK keeps what is listed and checked, nothing else.
            GridFilter f;
            f.nulls = false;
            f.exclude = false;
            for (int v : shown_)
                if (checked_[size_t(v)])
                    f.values.append(cellToVariant(values_.at(size_t(v))));
            return f;
        }
        size_t on = 0;
        for (char c : checked_)
            on += c ? 1 : 0;
        GridFilter f;
        f.nulls = nullChecked_;
        // Keep the shorter list: the values kept, or the values hidden.
        f.exclude = on * 2 > checked_.size();
        // With 10 values and 7 checked, 14 > 10 sets exclude and the 3 unchecked ones are listed;
        // with 5 checked, the 5 kept are listed. All 10 checked and NULLs too leaves an empty
        // exclude list, which isPassAll() recognises, so setFilter() stores no filter.
        for (size_t i = 0; i < values_.size(); ++i)
            if (bool(checked_[i]) != f.exclude)
                f.values.append(cellToVariant(values_.at(i)));
        return f;
    }

private:
    GridDistinct values_;
    // checked_[i] belongs to values_.at(i); neither changes length once built.
    std::vector<char> checked_;
    bool nullChecked_ = true;
    QString search_;
    // Indexes into values_, ascending; consulted only while search_ is not empty.
    std::vector<int> shown_;
};

GridFilterPopup::GridFilterPopup(GridModel *model, int column, QWidget *parent)
    : QFrame(parent, Qt::Popup), model_(model), column_(column)
{
    // The entries point into the model's rows: the pop-up goes when the model goes or its
    // rows are read again.
    connect(model, &QObject::destroyed, this, &GridFilterPopup::dismiss);
    // The source model is watched here, not the GridModel: setFilter() resets the GridModel
    // itself, which would run dismiss() in the middle of accept().
    connect(model->sourceModel(), &QAbstractItemModel::modelAboutToBeReset, this, &GridFilterPopup::dismiss);
    setObjectName(QStringLiteral("gridFilterPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->setSpacing(4);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("edPesquisa"));
    search_->setPlaceholderText(gridText("FilterSearch"));
    search_->setClearButtonEnabled(true);
    lay->addWidget(search_);
    // A child of the pop-up and freed with it, as a view does not own its model.
    entries_ = new FilterListModel(model, column, this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("lvValores"));
    list_->setUniformItemSizes(true);
    list_->setModel(entries_);
    list_->setMinimumSize(200, 220);
    lay->addWidget(list_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(gridText("FilterOk"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(gridText("FilterCancel"), this);
    cancel->setObjectName(QStringLiteral("btCancelar"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);
    // FilterListModel has no Q_OBJECT; connecting by member pointer works without one.
    connect(search_, &QLineEdit::textChanged, entries_, &FilterListModel::setSearch);
    connect(ok, &QPushButton::clicked, this, &GridFilterPopup::accept);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    // A click anywhere on an entry toggles it, not only on its box; a partly checked "(Todos)" checks everything.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            setEntryChecked(i.row(), !isEntryChecked(i.row()));
    });
    search_->setFocus();
}

GridFilterPopup::~GridFilterPopup() = default;

int GridFilterPopup::entryCount() const
{
    return entries_->rowCount();
}
QString GridFilterPopup::entryText(int row) const
{
    return entries_->data(entries_->index(row), Qt::DisplayRole).toString();
}
bool GridFilterPopup::isEntryChecked(int row) const
{
    return entries_->isChecked(row);
}
void GridFilterPopup::setEntryChecked(int row, bool on)
{
    entries_->setChecked(row, on);
}

void GridFilterPopup::accept()
{
    // model_ is null after dismiss() or once the model is destroyed; then only the close is left.
    if (model_)
        model_->setFilter(column_, entries_->result());
    close();
}

void GridFilterPopup::dismiss()
{
    // Runs inside a signal of a model, so deletion is left to the event loop. Clearing model_
    // keeps a late accept() from setting a filter.
    model_ = nullptr;
    hide();
    deleteLater();
}
