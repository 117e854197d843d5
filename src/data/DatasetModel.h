#pragma once
// A Dataset shown in a Qt view. Formats on demand; follows single-row changes of the
// Dataset with row signals (no model reset), and a reset when the Dataset reopens,
// filters or orders.
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

class Dataset;

struct ColumnSpec {
    QString field;  // field name in the Dataset
    QString title;  // empty: the field name
    int width = -1; // pixels; -1: the view's default
    bool hidden = false;
    QString format; // ",0.00" for numbers with thousands and two decimals; empty: as is
    // Texts of a stored code by its number (0, 1, ...): shown instead of the code, while
    // sorting, filtering and editing keep working on the stored value. NULL shows the first.
    QStringList choices = {};
};

class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DatasetModel(Dataset *ds, QObject *parent = nullptr);
    ~DatasetModel() override;
    Dataset *dataset() const;

    // The columns shown, in order; empty: every field of the Dataset.
    void setColumns(const QList<ColumnSpec> &cols);
    const QList<ColumnSpec> &columns() const;
    int fieldOfColumn(int column) const;

    // Editable cells write through the Dataset (edit, set, post); a refused write shows the
    // database's message in the general error box and the cell keeps its old value.
    void setEditable(bool on, const QStringList &readOnlyFields = {});
    // Display: dates dd/MM/yyyy, numbers with the locale's separators where a format is set,
    // everything else as stored ("raw").
    QString displayText(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    struct Impl;
    Impl *d;
};
