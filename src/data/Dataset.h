#pragma once
// Dataset: the rows of one query ("select * from <table>") held in memory, typed and
// columnar, with what the forms use: current row, locate, a row filter, client-side ordering,
// append/edit/set/post/cancel/remove, lookup fields (through another open Dataset) and calculated fields.
//
// Rows have two numberings:
//  - a *row* is a position in what the Dataset shows (after its filter and ordering);
//  - a *handle* is where a row is stored; it is stable while the Dataset is open (a removed
//    row leaves its handle dead, an appended row gets the next handle). Grids that keep
//    their own ordering work with handles.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Database;

enum class FieldKind { Column, Lookup, Calculated };
// The type a table column declares (INTEGER, REAL, DATE, TEXT/VARCHAR/CHAR).
enum class FieldType { Integer, Real, Date, Text };
enum class CellType : quint8 { Null, Integer, Real, Date, Text };

// One cell without allocation, a plain value. A text points into storage the Dataset keeps
// while it is open: the field's interned pool for a column or a lookup, or the texts a
// calculated field has produced. Equal texts of one field share one
// textId.
struct CellRef {
    CellType type = CellType::Null;
    qint64 i = 0;               // Integer; Date as a Julian day (QDate::toJulianDay)
    double d = 0;               // Real
    const QString *s = nullptr; // Text
    quint32 textId = 0;         // Text: index of the text within the field
    bool isNull() const { return type == CellType::Null; }
};
// Total order used for sorting and grouping: NULL first, then numbers and dates by value,
// then texts by QString::compare (case-sensitive, code-unit order, like SQLite's BINARY).
int compareCells(const CellRef &a, const CellRef &b);
// A cell as a QVariant: invalid for NULL, qlonglong, double, QDate or QString.
QVariant cellToVariant(const CellRef &c);

class Dataset : public QObject
{
    Q_OBJECT
public:
    enum State { Inactive, Browse, Edit, Insert };

    Dataset(Database &db, const QString &sql, QObject *parent = nullptr);
    ~Dataset() override;

    Database &database() const;
    QString sql() const;
    QString tableName() const; // the table named after "from", as written

    // Reads every row (throws DbError; the Dataset then stays closed). Keeps the lookup and
    // calculated fields, the filter and the ordering that were set.
    void open();
    // The same with the rows read on a worker thread, through a connection of its own: the
    // Dataset is open at once, without rows, and they follow in batches (rowsAppended), the
    // first at once, with loadProgress, then loadFinished. A failed read is reported
    // (reportError) and leaves the Dataset closed. A write waits for the rest of the rows.
    // Where another connection could not see the same rows (a transaction open, a database
    // in memory) this is open(). giveWay: the worker yields to the program's other threads
    // (the rows a form waits for, the window), for a query whose rows only fill in others',
    // such as a lookup's source.
    void openInBackground(bool giveWay = false);
    bool isLoading() const;
    void finishLoading(); // waits for the rest of the rows, if any
    void close();
    bool isOpen() const;
    State state() const;

    // The columns of the query this Dataset holds, as a form's persistent fields: the rest
    // are not read. Empty (the default): every column. Takes effect at the next open.
    void setFields(const QStringList &names);

    // ---- fields: table columns in table order, then lookup and calculated fields
    int fieldCount() const;
    int fieldIndex(const QString &name) const; // case-insensitive; -1 when missing
    QString fieldName(int field) const;
    FieldKind fieldKind(int field) const;
    FieldType fieldType(int field) const; // lookup: the source field's type; calculated: Text

    // name := source.resultField of the source row whose sourceKey equals this row's keyField.
    // Resolved through a hash index on the source (never a scan per row).
    void addLookupField(const QString &name, const QString &keyField, Dataset *source, const QString &sourceKey,
                        const QString &resultField);
    void addCalcField(const QString &name, std::function<QString(const Dataset &, int handle)> calc);
    // A lookup field's key field in this Dataset (-1 for other fields, or while the lookup
    // cannot resolve), and what the lookup shows for a row whose key field holds key: a
    // sort or a grouping resolves each distinct key once instead of once per row.
    int lookupKeyField(int field) const;
    // The Datasets the lookup fields take their values from; whether this one or one of them
    // is still reading rows; and f called, in receiver's thread, whenever none is left
    // reading after one of them finished.
    QList<Dataset *> lookupSources() const;
    bool isLoadingWithSources() const;
    void whenLoadedWithSources(QObject *receiver, const std::function<void()> &f);
    CellRef lookupByKey(int field, const CellRef &key) const;
    // The sort rank of each text a field's cells can hold, by textId (compareCells' order
    // among texts), kept until the field gets a new text; nullptr for a calculated field.
    const std::vector<quint32> *textRanks(int field) const;
    // The distinct texts a field's cells hold (a lookup field: those of the field it shows),
    // and each by its textId (1 to textCount), its address fixed while the Dataset keeps it;
    // 0 and nullptr for a calculated field.
    quint32 textCount(int field) const;
    const QString *fieldText(int field, quint32 id) const;
    // Sort keys of a field's cells for the handles given, read straight from the storage:
    // cats[i] 0 NULL, 1 number or date, 2 text; within a category keys[i] orders as
    // compareCells does and is equal exactly for equal cells (SortKey.h; texts by rank; keys
    // of one call compare with each other only: reals may come as hundredths). A
    // lookup field looks each distinct key up once. False (the caller goes cell by cell) for
    // a calculated field, a column holding a cell of another type than its own, or a lookup
    // whose keys are not ids over a narrow range.
    bool sortKeys(int field, const int32_t *handles, size_t n, uint64_t *keys, uint8_t *cats) const;

    // ---- rows as shown
    int rowCount() const;
    bool isEmpty() const { return rowCount() == 0; }
    int recNo() const; // current row, -1 when there is none
    void setRecNo(int row);
    QVariant value(int row, int field) const;
    QVariant value(const QString &field) const; // current row; in Edit/Insert the edited values
    QVariant value(int row, const QString &field) const;
    bool isNull(const QString &field) const;

    // Exact, case-sensitive search among the rows shown, from the first; the value is taken
    // as the field's type (the text "12" finds the integer 12). Found: it becomes the
    // current row.
    bool locate(const QString &field, const QVariant &value);
    bool locate(const QString &field1, const QVariant &value1, const QString &field2, const QVariant &value2);

    // Row filter: only rows whose field equals value (exact). Served by a hash index on the
    // field, built once, so switching the filter costs the size of the result.
    void setFilter(const QString &field, const QVariant &value);
    // The same written as text: " id_inv = 7"; an empty text removes the filter.
    void setFilterText(const QString &expr);
    void clearFilter();
    QString filterText() const;
    // A further filter kept by its owner (the search box), on top of the one above: only rows
    // it accepts are shown. It is asked again at refilter(), open and every filter or order
    // change; a row written meanwhile stays in view until then. `narrower`: it now accepts no
    // row it refused before, so only the rows shown are asked. Empty: no such filter.
    void setRowFilter(std::function<bool(int handle)> accept);
    void refilter(bool narrower = false);

    // Client-side ordering by one field, ascending (compareCells: texts in binary collation,
    // code-unit order, letter case significant); ties keep database order; empty: database
    // order. Posted rows take their sorted place.
    void setOrderBy(const QString &field);
    QString orderBy() const;

    // ---- writing (one row at a time, by id; the data module's transaction is joined
    // when open, otherwise each write commits on its own)
    void append();                                          // Insert state, every value NULL
    void edit();                                            // Edit state on the current row
    void setValue(const QString &field, const QVariant &v); // invalid QVariant = NULL; QDate
    // Writes the row. After an append the row holds the id the database gave it and is the
    // current row. An edit writes only the columns whose values changed (none: nothing is
    // written). On failure throws DbError and the Dataset is back in Browse exactly as it
    // was before append()/edit(). A table without a usable key (Database::hasRowKey) is
    // never written: DbError naming it.
    //
    // An edit or a remove changes the row only as it was read (its id and every value
    // read): when another connection changed or removed it meanwhile, nothing is written,
    // the Dataset reads that row again (or drops it when it is gone), with the usual row
    // signals, and throws DbConflict.
    void post();
    void cancel();
    void remove(); // deletes the current row; on failure throws and keeps it

    // ---- handles (for grids with their own ordering)
    int handleCount() const;       // handles ever given while open
    bool isLive(int handle) const; // false for a removed row
    int handleOfRow(int row) const;
    // The handles of rows first to last (valid rows), appended to out: one call for a grid's
    // million rows rather than one per row.
    void appendHandles(int first, int last, std::vector<int32_t> &out) const;
    int rowOfHandle(int handle) const; // -1 when filtered out or removed
    CellRef cell(int handle, int field) const;
    QVariant valueAt(int handle, int field) const;
    void setCurrentHandle(int handle); // makes that row current (must be shown)
    // Bytes held by the rows (storage, pools, indexes), for the benchmarks.
    qint64 memoryUsage() const;

    // Rows written while the data module's transaction is open are logged; when it is
    // rolled back (or SQLite undoes it after an error) this Dataset reverts them in memory
    // and shows the rows as they were when it began (a reset); a commit forgets the log.

    // The row of that id is being edited outside the Dataset (a form's fields): another
    // clerk's change to it is not applied, so the save meets the row as it was read and is
    // refused with DbConflict. -1 releases it.
    void holdRow(qint64 id);

signals:
    void aboutToReset();
    void resetDone();                   // open, close, filter or ordering changed
    void rowAboutToBeInserted(int row); // a posted append will show at row
    void rowInserted(int row, int handle);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row, int handle);
    void rowChanged(int row, int handle); // a posted edit
    void currentChanged(int row);
    // Rows read on the worker thread, shown at the end of the rows.
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended(int first, int last);
    void loadProgress(qint64 rows, qint64 expected);
    void loadFinished();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
