/*
 * Shows a Dataset's rows in a Qt table view and writes edits back to it. Rows are the Dataset's
 * own row numbers, while columns go through a list of field numbers resolved from the column
 * specs, which display, headers, flags and editing share. The Dataset's "about to" signals open a
 * model change and their partners close it, so the two must come in pairs. An edit runs the other
 * way: it goes through the Dataset, and the rowChanged signal is what makes the views repaint.
 */
#include "DatasetModel.h"
#include "Conversion.h"
#include "Database.h"
#include "Dataset.h"
#include "core/ErrorSink.h"
#include <QDate>
#include <vector>

// With specs empty the model shows the Dataset's fields as they are; otherwise fields runs
// parallel to specs, so one column number indexes both.
struct DatasetModel::Impl {
    Dataset *ds;
    QList<ColumnSpec> specs;
    std::vector<int> fields; // field of each shown column
    bool editable = false;
    QStringList readOnly;

    // Turns the specs' names into field numbers once, so that painting a cell needs no lookup by
    // name. It must run again whenever the specs or the Dataset's fields change: for a Dataset
    // with fields A and B, the specs B, A give {1, 0}.
    void resolve()
    {
        fields.clear();
        if (specs.isEmpty()) {
            for (int f = 0; f < ds->fieldCount(); ++f)
                fields.push_back(f);
        } else {
            for (const ColumnSpec &c : specs)
                fields.push_back(ds->fieldIndex(c.field));
        }
    }
    // Null means no title, format or choices for the column, either because no specs were set or
    // because the number is out of range; callers test for it.
    const ColumnSpec *columnSpec(int column) const
    {
        return specs.isEmpty() || column < 0 || column >= specs.size() ? nullptr : &specs[column];
    }
};

// The Dataset is not owned and must outlive the model, which asks it for each cell. Giving this as
// the context of the connections ends them when the model is destroyed.
DatasetModel::DatasetModel(Dataset *ds, QObject *parent)
    : QAbstractTableModel(parent), d(new Impl{ds, {}, {}, false, {}})
{
    d->resolve();
    connect(ds, &Dataset::aboutToReset, this, [this] { beginResetModel(); });
    // A reopened Dataset may have other fields, so they are resolved before endResetModel(), after
    // which the views ask for the new column count.
    connect(ds, &Dataset::resetDone, this, [this] {
        d->resolve();
        endResetModel();
    });
    connect(ds, &Dataset::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(ds, &Dataset::rowInserted, this, [this](int, int) { endInsertRows(); });
    connect(ds, &Dataset::rowsAboutToBeAppended, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(ds, &Dataset::rowsAppended, this, [this] { endInsertRows(); });
    connect(ds, &Dataset::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(ds, &Dataset::rowRemoved, this, [this](int, int) { endRemoveRows(); });
    // Without columns the right-hand index would be for column -1, hence the test; otherwise the
    // signal spans the whole row.
    connect(ds, &Dataset::rowChanged, this, [this](int row, int) {
        if (!d->fields.empty())
            emit dataChanged(index(row, 0), index(row, int(d->fields.size()) - 1));
    });
}

DatasetModel::~DatasetModel()
{
    delete d;
}

Dataset *DatasetModel::dataset() const
{
    return d->ds;
}

// Column count, titles and texts may all change at once, so it is announced as a reset; the fields
// must be resolved before it ends.
void DatasetModel::setColumns(const QList<ColumnSpec> &cols)
{
    beginResetModel();
    d->specs = cols;
    d->resolve();
    endResetModel();
}

const QList<ColumnSpec> &DatasetModel::columns() const
{
    return d->specs;
}

// Gives -1 for a column that is not shown. The sign is tested before the cast, which would turn a
// negative number into a huge one.
int DatasetModel::fieldOfColumn(int column) const
{
    return column >= 0 && size_t(column) < d->fields.size() ? d->fields[size_t(column)] : -1;
}

void DatasetModel::setEditable(bool on, const QStringList &readOnlyFields)
{
    d->editable = on;
    d->readOnly = readOnlyFields;
}

// The order of the cases decides the text: an integer with a number format, then a NULL with
// choices, then a code with choices, then the plain text. With the choices {"Open", "Closed"}, a
// stored 1 shows "Closed", while 2 is past the list and shows as plain text.
QString DatasetModel::displayText(int row, int column) const
{
    const int f = fieldOfColumn(column);
    const int h = d->ds->handleOfRow(row);
    if (f < 0 || h < 0)
        return {};
    const CellRef c = d->ds->cell(h, f);
    const ColumnSpec *s = d->columnSpec(column);
    // formatCell() gets the cell without the column's format, so a whole number that needs
    // decimals goes through formatReal() here.
    if (c.type == CellType::Integer && s && s->format == QLatin1String(",0.00"))
        return conv::formatReal(double(c.i));
    const QString text = conv::formatCell(c);
    if (s && !s->choices.isEmpty() && c.type == CellType::Null)
        return s->choices.first(); // the forms read a missing code as the list's first entry
    if (s && !s->choices.isEmpty()) {
        bool ok = false;
        // ok stays false for an integer cell, which is never parsed, so the next line tests the
        // type as well. A code stored as text, such as "1", is parsed and looked up too.
        const qint64 code = c.type == CellType::Integer ? c.i : text.toLongLong(&ok);
        if ((ok || c.type == CellType::Integer) && code >= 0 && code < s->choices.size())
            return s->choices[int(code)];
    }
    return text;
}

// A valid parent is a cell, and cells of a table have no children; columnCount() follows the same
// rule.
int DatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->ds->rowCount();
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(d->fields.size());
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.row(), index.column());
    // What an editor starts from: a real number in its editing form, a coded column's code instead
    // of its choice text, and otherwise the text displayed.
    case Qt::EditRole: {
        const int f = fieldOfColumn(index.column());
        const CellRef c = d->ds->cell(d->ds->handleOfRow(index.row()), f);
        if (c.type == CellType::Real)
            return conv::editText(c);
        if (const ColumnSpec *s = d->columnSpec(index.column()); s && !s->choices.isEmpty())
            return conv::formatCell(c); // the stored code is what an edit changes
        return displayText(index.row(), index.column());
    }
    case Qt::TextAlignmentRole: {
        const int f = fieldOfColumn(index.column());
        const FieldType t = d->ds->fieldType(f);
        if (t == FieldType::Integer || t == FieldType::Real)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    }
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Vertical)
        return section + 1;
    if (const ColumnSpec *s = d->columnSpec(section); s && !s->title.isEmpty())
        return s->title;
    if (const ColumnSpec *s = d->columnSpec(section))
        return s->field;
    return d->ds->fieldName(fieldOfColumn(section));
}

// A cell can be edited when editing is on and its field is a column of the Dataset other than id
// and those listed as read-only. Names are compared without regard to case, so "ID" is protected
// like "id".
Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int f = fieldOfColumn(index.column());
    if (d->editable && f >= 0 && d->ds->fieldKind(f) == FieldKind::Column) {
        const QString name = d->ds->fieldName(f);
        if (name.compare(QLatin1String("id"), Qt::CaseInsensitive) != 0 &&
            !d->readOnly.contains(name, Qt::CaseInsensitive))
            fl |= Qt::ItemIsEditable;
    }
    return fl;
}

// True is returned only after post() succeeded. The test of flags() also turns away an invalid
// index, which has no flags.
bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int f = fieldOfColumn(index.column());
    const QString name = d->ds->fieldName(f);
    QVariant v = value;
    if (value.typeId() == QMetaType::QString) {
        // Typed text in the user's format; an empty cell of a number or a date is NULL.
        const FieldType type = d->ds->fieldType(f);
        const auto parsed = conv::parseValue(value.toString(), type);
        // No result means the text could not be read as the type. That differs from a result
        // holding NULL, which is written.
        if (!parsed) {
            reportError(conv::invalidMessage(value.toString(), type));
            return false;
        }
        v = *parsed;
    }
    Dataset *ds = d->ds;
    try {
        // edit() and setValue() take no row number: they work on the current record, so the
        // Dataset is moved to the edited row first and stays there.
        ds->setRecNo(index.row());
        ds->edit();
        ds->setValue(name, v);
        ds->post();
    } catch (const DbError &e) {
        // Leaves the edit before the error is reported, so the Dataset is not still editing while
        // the message shows.
        ds->cancel();
        reportError(e.message());
        return false;
    }
    return true;
}
