#pragma once
// The shared steps of every record form: the mode message handler with its include counter,
// and the flow of Valida, Limpa, Carrega and Grava. Each form states only what makes it
// different: its table, record name, code key, required edits, bindings and hooks.
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "ui/WorkForm.h"
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <stdexcept>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTableView;
class QGridLayout;
class QLabel;
class QKeyEvent;

// A grid column: field, title (empty: the field's name), widest width (-1: the default
// maximum; the column is sized to its content up to it), format, texts of a stored code.
inline ColumnSpec gridColumn(const QString &field, const QString &title = {}, int width = -1,
                             const QString &format = {}, const QStringList &choices = {})
{
    ColumnSpec c;
    c.field = field;
    c.title = title;
    c.width = width;
    c.format = format;
    c.choices = choices;
    return c;
}
// The same column, hidden (kept for the export's and the saved layout's column order).
inline ColumnSpec hiddenColumn(const QString &field)
{
    ColumnSpec c;
    c.field = field;
    c.hidden = true;
    return c;
}
// The columns every registry shows after its own: when and by whom a row was written.
QList<ColumnSpec> auditColumns(bool withReason = true);
// Hidden columns as their settings say; every shown column sized to its caption and
// content, at most the width set for it (or a default maximum when none is set).
void fitColumns(QTableView *view, const DatasetModel &model);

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
    // A control shows something else than after the last Limpa, Carrega or save.
    bool temAlteracoes() const override;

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
        None,  // each write commits on its own, checks run just before it
        Every, // the checks, the row and what afterPost writes go together
    };
    // A column of another table that holds this form's ids: a row it names is in use.
    // one/many: what such a row is, counted ("item do inventário", "itens do inventário").
    struct Reference {
        QString table = {};
        QString column = {};
        QString one = {};
        QString many = {};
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
        WriteTransaction transaction = WriteTransaction::Every;
        // Columns whose values together a new row must not repeat (empty: the code column).
        QStringList unique = {};
        // What uses a row; a row in use is not deleted, and inUseText (its %1 the counts,
        // "3 itens do inventário e 1 movimento") says why.
        QList<Reference> usedBy = {};
        QString inUseText = {};
    };

protected:
    bool handleModo(int wParam, int lParam) override;

    virtual bool Valida();  // the required controls in order (AvisoCampo, focus, false)
    virtual void Limpa();   // the clear list in order, edID "(AUTOM)", qtModoInc 0
    virtual void Carrega(); // the load list in order, then edID outside include mode
    virtual bool Grava();   // the record protocol, with the hooks below

    // ---- hooks of Grava
    virtual bool findCode();                     // step 2: locate the code (the assignment: its pair)
    virtual bool confirmExtra() { return true; } // after the mode question, before any write
    virtual void writeColumns();                 // the write list in order, from the controls
    // Inside the write transaction, before the row is posted, what another copy of the
    // program may have changed since the rows were read: throw Refusal or DbConflict.
    virtual void checkBeforePost(int modo);
    virtual void afterPost() {} // inside the transaction, after the row is posted
    // Reads the rows again after another copy changed them (the form's other queries too).
    virtual void reloadRows();
    virtual void onIncludeMessage() {} // the include-mode message, before the counter moves
    virtual void afterLimpa() {}       // end of Limpa: extra controls
    virtual void afterWriteFailed() {} // the database refused the write (already rolled back)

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
    // A field the user reads but never types into: looks read-only, takes no focus.
    static void showReadOnly(QLineEdit *e);
    // The edit area above the grid (a grid layout the form fills in lines).
    QGridLayout *editArea();

    // A write refused for a reason the user can act on: the text is shown as a warning.
    struct Refusal : std::runtime_error {
        explicit Refusal(const QString &text) : std::runtime_error(text.toStdString()), text(text) {}
        QString text;
    };
    // The counted uses of the row with this id, as inUseText words them; empty: none.
    QString inUseMessage(qint64 id) const;

    // Default reading and loading of a control by its kind.
    static QVariant readControl(QWidget *w);
    static void loadControl(QWidget *w, const QVariant &v);
    static bool controlEmpty(QWidget *w);
    // What a control shows, to tell whether the user changed it since it was loaded.
    static QVariant controlState(QWidget *w);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncViewToDataset();
    // What the user can type into, by control: what it shows now.
    QHash<QWidget *, QVariant> typedStates() const;
    void checkUnique();
    Settings settings_;
    // The row loaded for an alteration and what each written control showed then: a
    // control the user left as loaded keeps the stored value, even one it cannot show.
    qint64 loadedId_ = -1;
    QHash<QString, QVariant> loadedState_;
    QGridLayout *editArea_ = nullptr;
    QList<QObject *> enterWidgets_;
    bool syncing_ = false;
    QHash<QWidget *, QVariant> untypedStates_; // as Limpa or Carrega left the controls
};
