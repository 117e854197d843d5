#pragma once
// The search of a registry grid: keeps the rows of a Dataset whose text in any of some
// fields contains what was typed (TextSearch), as the Dataset's row filter, on top of its
// own filter.
#include "Dataset.h"
#include "TextSearch.h"
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class DatasetModel;

class DatasetSearch : public QObject
{
    Q_OBJECT
public:
    // `fields` is asked at every search, so a form may name them after building its grid.
    DatasetSearch(Dataset *ds, std::function<QStringList()> fields, QObject *parent = nullptr);
    ~DatasetSearch() override;

    void setText(const QString &text);
    QString text() const { return search_.needle(); }
    // True while a new text is being applied: the Dataset's reset then only narrowed or
    // widened its rows, and a grid keeps its column widths.
    bool isApplying() const { return applying_; }

    // Of `preferred`, the fields the model's Dataset has; when it has none of them, every
    // text column the model shows.
    static QStringList fieldsFor(const DatasetModel &model, const QStringList &preferred);

private:
    QPointer<Dataset> ds_;
    std::function<QStringList()> fieldNames_;
    TextSearch search_;
    bool applying_ = false;
    bool narrowing_ = false; // while the Dataset asks only the rows it shows
};
