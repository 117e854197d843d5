/*
 * Turns typed text into a Dataset's row filter. setText() updates the search, resolves field names
 * to indexes, installs the filter and then refilters. The Dataset's signals come back here
 * meanwhile, so that remembered row texts are dropped before they go stale.
 */
#include "DatasetSearch.h"
#include "Dataset.h"
#include "DatasetModel.h"
#include <QScopeGuard>

DatasetSearch::DatasetSearch(Dataset *ds, std::function<QStringList()> fields, QObject *parent)
    : QObject(parent), ds_(ds), fieldNames_(std::move(fields))
{
    // Every pass of the Dataset over its rows begins with a reset; looked-up texts may have
    // changed since the last one.
    connect(ds, &Dataset::aboutToReset, this, [this] { search_.beginPass(narrowing_); });
    connect(ds, &Dataset::rowInserted, this, [this](int, int h) { search_.forgetRow(h); });
    connect(ds, &Dataset::rowChanged, this, [this](int, int h) { search_.forgetRow(h); });
}

DatasetSearch::~DatasetSearch()
{
    // The filter captures this object, so it must not outlive it; ds_ is null if the Dataset died
    // first.
    if (ds_ && search_.isActive())
        ds_->setRowFilter({});
}

void DatasetSearch::setText(const QString &text)
{
    const TextSearch::Change change = search_.setNeedle(text);
    // Fields are not asked again for an unchanged text.
    if (change == TextSearch::Same)
        return;
    std::vector<int> fields;
    for (const QString &name : fieldNames_())
        if (const int f = ds_->fieldIndex(name); f >= 0)
            fields.push_back(f);
    search_.setFields(ds_, fields);
    applying_ = true;
    const auto done = qScopeGuard([this] { applying_ = false; });
    if (!search_.isActive()) {
        ds_->setRowFilter({});
        ds_->refilter();
        return;
    }
    ds_->setRowFilter([this](int h) { return search_.matchesRow(h); });
    // Set before refilter(), because the aboutToReset handler reads it; cleared afterwards so that
    // other resets begin a full pass.
    narrowing_ = change == TextSearch::Narrower;
    ds_->refilter(narrowing_);
    narrowing_ = false;
}

QStringList DatasetSearch::fieldsFor(const DatasetModel &model, const QStringList &preferred)
{
    const Dataset *ds = model.dataset();
    QStringList out;
    // Keeps the preferred order; "Nome" followed by "nome" yields only "Nome".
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
