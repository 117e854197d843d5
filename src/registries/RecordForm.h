#pragma once
// The shared steps of every record form: the mode message handler with its include counter,
// and the flow of Valida, Limpa, Carrega and Grava. Each form states only what makes it
// different: its table, record name, code key, required edits, bindings and hooks.
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "ui/WorkForm.h"
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTableView;
class QGridLayout;
class QLabel;
class QKeyEvent;

// A grid column: field, title (empty: the field's name), width (-1: default), format.
inline ColumnSpec gridColumn(const QString &field, const QString &title = {}, int width = -1,
                             const QString &format = {})
{
    ColumnSpec c;
    c.field = field;
    c.title = title;
    c.width = width;
    c.format = format;
    return c;
}

class RecordForm : public WorkForm
{
    Q_OBJECT
public:
    // sql: the form's "select * from ..." on DM->DBCON.
    RecordForm(const QString &caption, const QString &sql, QWidget *parent = nullptr);
    ~RecordForm() override;

    void FormCreate() override; // opens qyRec (subclasses open their other queries around it)
    void FormShow() override;   // Limpa
    void FormClose() override;  // closes qyRec

    int modoInc() const { return qtModoInc; }

    // A control and the column it stands for. read/write default by kind: QLineEdit text,
    // QPlainTextEdit plain text, QComboBox item index (NULL reads as 0); other kinds give
    // their own functions.
    struct Binding {
        QString column = {};
        QWidget *widget = nullptr;
        std::function<QVariant()> read = {};             // control -> column value
        std::function<void(const QVariant &)> load = {}; // column value -> control
    };
    // A control that must be filled before a save, with the label of its warning. filled:
    // the form's own test; by default a control is filled when it holds any text (blanks
    // count) or a chosen entry.
    struct Required {
        QWidget *widget = nullptr;
        QString label = {};
        std::function<bool()> filled = {};
    };
    // Which writes run inside the data module's transaction.
    enum class WriteTransaction {
        None,         // each write commits on its own
        IncludeAlter, // the row and what afterPost writes go together; a delete alone
    };
    // What makes one form different from the others, given once by its constructor.
    struct Settings {
        QString recordName = {};       // "Categoria", "Texto", ... in the messages
        QString codeColumn = "cod";    // the column a new row must not repeat
        QLineEdit *codeEdit = nullptr; // the edit holding that code
        QList<Required> required = {}; // in test order
        QList<Binding> write = {};     // columns written by Grava, in order
        QList<Binding> load = {};      // filled by Carrega, in order (empty: write)
        QList<QWidget *> clear = {};   // emptied by Limpa, in order (lists to item 0)
        QWidget *focus = nullptr;      // takes the focus after a mode message
        bool focusOnMode = true;       // the assignment form moves no focus
        WriteTransaction transaction = WriteTransaction::None;
    };

protected:
    bool handleModo(int wParam, int lParam) override;

    virtual bool Valida();  // the required controls in order (AvisoCampo, focus, false)
    virtual void Limpa();   // the clear list in order, edID "(AUTOM)", qtModoInc 0
    virtual void Carrega(); // the load list in order, then edID outside include mode
    virtual bool Grava();   // the record protocol, with the hooks below

    // ---- hooks of Grava
    virtual bool findCode();                     // step 2: locate the code (the assignment: its pair)
    virtual bool canDelete() { return true; }    // after "not found", before the questions
    virtual bool confirmExtra() { return true; } // after the mode question, before any write
    virtual void writeColumns();                 // the write list in order, from the controls
    virtual void afterPost() {}                  // inside the transaction, after the row is posted
    virtual void onIncludeMessage() {}           // the include-mode message, before the counter moves
    virtual void afterLimpa() {}                 // end of Limpa: extra controls
    virtual void afterWriteFailed() {}           // the database refused the write (already rolled back)

    // Double click on the grid: Carrega when there are rows.
    virtual void gdRecDblClick();
    // Enter in w is consumed and runs Grava (the form's Enter edit).
    void bindEnter(QWidget *w);
    // Key press in the Enter edit: true when the key was Enter, consumed, and Grava ran.
    bool edENTER_KeyPress(QKeyEvent *key);

    // Writing of one row that the database may refuse: SQLite's message in the general
    // error box, the dataset back as it was (no row left in edit state), result false.
    bool safeWrite(const std::function<void()> &write);

    // Takes the form's settings; called once, at the end of the form's constructor.
    void configure(Settings s);

    // ---- components
    Dataset *qyRec = nullptr;
    DatasetModel *dsRec = nullptr;
    QTableView *gdRec = nullptr;
    QLineEdit *edID = nullptr;
    int qtModoInc = 0;

    // ---- building the view
    // A line edit with a placeholder hint and a length limit (0: none).
    QLineEdit *makeEdit(const QString &name, const QString &hint, int maxLength = 0);
    QComboBox *makeAtivoCombo(const QStringList &items); // a drop-down list, item 0
    QPlainTextEdit *makeMemo(const QString &name, int maxLength = 0);
    QLabel *makeLabel(const QString &name, const QString &text, QWidget *buddy);
    // The read-only grid over qyRec with these columns, at the bottom of the form.
    void makeGrid(const QList<ColumnSpec> &cols);
    // edID: read-only, right-aligned, no tab stop, "(AUTOM)".
    QLineEdit *makeIdEdit();
    // The edit area above the grid (a grid layout the form fills in lines).
    QGridLayout *editArea();

    // Default reading and loading of a control by its kind.
    static QVariant readControl(QWidget *w);
    static void loadControl(QWidget *w, const QVariant &v);
    static bool controlEmpty(QWidget *w);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncViewToDataset();
    Settings settings_;
    QGridLayout *editArea_ = nullptr;
    QList<QObject *> enterWidgets_;
    bool syncing_ = false;
};
