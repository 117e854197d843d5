#include "DatasetModel.h"
#include "Database.h"
#include "Dataset.h"
#include "common/funcoes.h"
#include <QDate>
#include <QHeaderView>
#include <QLocale>
#include <QTableView>
#include <vector>

struct DatasetModel::Impl {
    Dataset *ds;
    QList<ColumnSpec> specs;
    std::vector<int> fields; // field of each shown column
    bool editable = false;
    QStringList readOnly;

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
    const ColumnSpec *columnSpec(int column) const
    {
        return specs.isEmpty() || column < 0 || column >= specs.size() ? nullptr : &specs[column];
    }
};

DatasetModel::DatasetModel(Dataset *ds, QObject *parent)
    : QAbstractTableModel(parent), d(new Impl{ds, {}, {}, false, {}})
{
    d->resolve();
    connect(ds, &Dataset::aboutToReset, this, [this] { beginResetModel(); });
    connect(ds, &Dataset::resetDone, this, [this] {
        d->resolve();
        endResetModel();
    });
    connect(ds, &Dataset::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(ds, &Dataset::rowInserted, this, [this](int, int) { endInsertRows(); });
    connect(ds, &Dataset::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(ds, &Dataset::rowRemoved, this, [this](int, int) { endRemoveRows(); });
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

int DatasetModel::fieldOfColumn(int column) const
{
    return column >= 0 && size_t(column) < d->fields.size() ? d->fields[size_t(column)] : -1;
}

void DatasetModel::applyLayout(QTableView *view) const
{
    for (int c = 0; c < d->specs.size(); ++c) {
        const ColumnSpec &s = d->specs[c];
        if (s.width >= 0)
            view->setColumnWidth(c, s.width);
        view->setColumnHidden(c, s.hidden);
    }
}

void DatasetModel::setEditable(bool on, const QStringList &readOnlyFields)
{
    d->editable = on;
    d->readOnly = readOnlyFields;
}

QString DatasetModel::displayText(int row, int column) const
{
    const int f = fieldOfColumn(column);
    const int h = d->ds->handleOfRow(row);
    if (f < 0 || h < 0)
        return {};
    const CellRef c = d->ds->cell(h, f);
    const ColumnSpec *s = d->columnSpec(column);
    const bool grouped = s && s->format == QLatin1String(",0.00");
    switch (c.type) {
    case CellType::Null:
        return {};
    case CellType::Integer:
        return grouped ? QLocale().toString(double(c.i), 'f', 2) : QString::number(c.i);
    case CellType::Real:
        return grouped ? QLocale().toString(c.d, 'f', 2) : QString::number(c.d, 'g', 15);
    case CellType::Date:
        return QDate::fromJulianDay(c.i).toString(QStringLiteral("dd/MM/yyyy"));
    case CellType::Text:
        return c.s ? *c.s : QString();
    }
    return {};
}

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
    case Qt::EditRole: {
        const int f = fieldOfColumn(index.column());
        const CellRef c = d->ds->cell(d->ds->handleOfRow(index.row()), f);
        if (c.type == CellType::Real)
            return QLocale().toString(c.d, 'g', 15);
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

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int f = fieldOfColumn(index.column());
    const QString name = d->ds->fieldName(f);
    QVariant v = value;
    if (value.typeId() == QMetaType::QString) {
        // Typed text in the user's format; an empty cell of a number or a date is NULL.
        const QString t = value.toString();
        const FieldType type = d->ds->fieldType(f);
        bool ok = true;
        if (type != FieldType::Text && t.trimmed().isEmpty()) {
            v = QVariant();
        } else if (type == FieldType::Integer) {
            const qlonglong i = QLocale().toLongLong(t.trimmed(), &ok);
            v = ok ? QVariant(i) : QVariant(QLocale().toDouble(t.trimmed(), &ok));
        } else if (type == FieldType::Real) {
            double x = QLocale().toDouble(t.trimmed(), &ok);
            if (!ok)
                x = t.trimmed().toDouble(&ok);
            v = x;
        } else if (type == FieldType::Date) {
            QDate dt = QDate::fromString(t.trimmed(), QStringLiteral("dd/MM/yyyy"));
            if (!dt.isValid())
                dt = QDate::fromString(t.trimmed(), Qt::ISODate);
            ok = dt.isValid();
            v = dt;
        }
        if (!ok) {
            MostraErro(QStringLiteral("\"%1\" não é um valor válido para o campo %2.").arg(t, name));
            return false;
        }
    }
    Dataset *ds = d->ds;
    try {
        ds->setRecNo(index.row());
        ds->edit();
        ds->setValue(name, v);
        ds->post();
    } catch (const DbError &e) {
        ds->cancel();
        MostraErro(e.message());
        return false;
    }
    return true;
}
