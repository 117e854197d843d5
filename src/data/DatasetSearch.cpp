#include "DatasetSearch.h"
#include "Dataset.h"
#include "DatasetModel.h"

DatasetSearch::DatasetSearch(Dataset *ds, std::function<QStringList()> fields, QObject *parent)
    : QObject(parent), ds_(ds), fieldNames_(std::move(fields))
{
}

DatasetSearch::~DatasetSearch()
{
    if (ds_ && search_.isActive())
        ds_->setRowFilter({});
}

void DatasetSearch::setText(const QString &text)
{
    const TextSearch::Change change = search_.setNeedle(text);
    if (change == TextSearch::Same)
        return;
    fields_.clear();
    for (const QString &name : fieldNames_())
        if (const int f = ds_->fieldIndex(name); f >= 0)
            fields_.push_back(f);
    if (!search_.isActive()) {
        ds_->setRowFilter({});
        ds_->refilter();
        return;
    }
    ds_->setRowFilter([this](int h) {
        for (const int f : fields_)
            if (search_.matches(f, ds_->cell(h, f)))
                return true;
        return false;
    });
    ds_->refilter(change == TextSearch::Narrower);
}

QStringList DatasetSearch::fieldsFor(const DatasetModel &model, const QStringList &preferred)
{
    const Dataset *ds = model.dataset();
    QStringList out;
    for (const QString &p : preferred)
        if (!p.isEmpty() && ds->fieldIndex(p) >= 0 && !out.contains(p, Qt::CaseInsensitive))
            out << p;
    if (!out.isEmpty())
        return out;
    for (int c = 0; c < model.columnCount(); ++c) {
        const int f = model.fieldOfColumn(c);
        const bool hidden = c < model.columns().size() && model.columns()[c].hidden;
        if (f >= 0 && !hidden && ds->fieldType(f) == FieldType::Text)
            out << ds->fieldName(f);
    }
    return out;
}
