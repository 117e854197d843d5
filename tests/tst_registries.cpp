// The five registries (categories, units, personnel, users, chart of accounts) driven as a
// user would: the main window's navigation button, F1-F4, Enter, typing, clicks on the
// grid, answers to the dialogs; results read back through a separate connection.
#include "app/fMain.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "registries/RecordForm.h"
#include "support/formharness.h"
#include "ui/WorkForm.h"
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <sodium.h>

namespace
{

// The text form in which the tests expect dt_inc and dt_alt to be stored, such as 2024-01-05.
QString today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

// libsodium's own check of a stored password hash.
bool verifica(const QString &hash, const char *password)
{
    // libsodium expects a NUL-terminated string in a buffer of this size. Zeroing the whole array
    // supplies the terminator after whatever length is copied in.
    char str[crypto_pwhash_STRBYTES] = {};
    const QByteArray h = hash.toUtf8();
    // A text that fills the buffer would leave no room for the terminator, so it counts as not
    // matching.
    if (h.size() >= int(sizeof str))
        return false;
    memcpy(str, h.constData(), size_t(h.size()));
    // The library returns 0 for a match and -1 otherwise, hence the comparison.
    return crypto_pwhash_str_verify(str, password, strlen(password)) == 0;
}

// The placeholder takes the label part of an entry in Form::required, not the object name of the
// edit.
const QString kCampo = "Você deve preencher o campo \"%1\" corretamente.";

// What the five forms differ in.
struct Form {
    // Number of the navigation button and key for formOf. Tag 5, the users, takes its own branch
    // in many tests because it has a password and neither state nor notes.
    int tag;
    QString table;
    QString caption;
    QString record;       // record name in the messages
    QString codeEdit;     // edCod / edCDUSU
    QString codeColumn;   // cod / cd_usu
    // The order is the order in which the form complains: units ask for the name before the code.
    // Users list the name alone; their password has a different message, tested in usersPassword.
    QStringList required; // "edit=label" in test order
    // The one edit in which Enter confirms the record, as F4 does; enterEdit checks that the
    // others ignore it.
    QString enterEdit;
};

// The list is built on the first call and lives until the program ends, so the references that
// formOf hands out stay valid.
const QList<Form> &forms()
{
    static const QList<Form> f = {
        {2,
         "tbCateg",
         "Cadastro de Categorias",
         "Categoria",
         "edCod",
         "cod",
         {"edCod=Código", "edDESCR=Nome Completo"},
         "edCod"},
        {3,
         "tbLocal",
         "Cadastro de Unidades",
         "Texto",
         "edCod",
         "cod",
         {"edDESCR=Nome da Unidade", "edCod=Código"},
         "edLocal"},
        {4,
         "tbPessoal",
         "Cadastro de Pessoal",
         "Pessoal",
         "edCod",
         "cod",
         {"edCod=Código", "edDESCR=Nome Completo"},
         "edCod"},
        {5, "tbUsuario", "Cadastro de Usuários", "Usuário", "edCDUSU", "cd_usu", {"edDESCR=Nome"}, "edPASS"},
        {6,
         "tbPlContas",
         "Cadastro de Plano de Contas",
         "Plano de Contas",
         "edCod",
         "cod",
         {"edCod=Código", "edDESCR=Descrição"},
         "edCod"},
    };
    return f;
}

const Form &formOf(int tag)
{
    for (const Form &f : forms())
        if (f.tag == tag)
            return f;
    // qFatal ends the whole run, so an unknown tag cannot go on with a wrong form, and no return
    // is needed after the loop.
    qFatal("no form %d", tag);
}

// The main window with one registry opened from its navigation button.
struct Harness : FormHarness {
    // Set after the base class has opened the form, so it is not available to the base
    // constructor.
    Form def;

    explicit Harness(int tag, const QString &seed = {}) : FormHarness(tag, seed), def(formOf(tag)) {}

    // The forms differ in their edits; snapshot and enterEdit ask this first and skip the names a
    // form lacks.
    bool has(const QString &name) const { return form->findChild<QWidget *>(name) != nullptr; }
    Dataset *qyRec() const { return form->findChild<Dataset *>("qyRec"); }
    QTableView *grid() const { return w<QTableView>("gdRec"); }
    QString text(const QString &name) const { return w<QLineEdit>(name)->text(); }
    // The cast is unchecked, so it holds only while form points at one of the registry forms.
    int modoInc() const { return static_cast<RecordForm *>(form)->modoInc(); }

    void pick(const QString &name, const QString &entry) const
    {
        // A failed QCOMPARE returns from this helper alone: the failure is recorded, but the
        // calling test carries on.
        QCOMPARE(FormHarness::pick(w<QComboBox>(name), entry), entry);
    }
    // Everything a user fills in for a new row of this form.
    void fill(const QString &code, const QString &name) const
    {
        // The values are chosen to be accepted and recognised later: the password has five
        // characters where four are needed, and "Afastado" is entry 3 of the list, which
        // includeAlterDelete reads back from the ativo column as 3.
        type("edDESCR", name);
        type(def.codeEdit, code);
        if (def.tag == 5) {
            type("edPASS", "s3nh@");
            return;
        }
        if (def.tag == 3)
            type("edLocal", "Bloco B");
        pick("cbAtivo", "Afastado");
        type("edObs", "linha um");
    }
    bool cleared() const
    {
        // True when the edit area is as for a new record. The mode is not part of it, so tests
        // compare nModo and modoInc separately. Users are judged by their password edit, the
        // others by state and notes, and units by the place as well.
        bool ok = text("edDESCR").isEmpty() && text(def.codeEdit).isEmpty() && text("edID") == "(AUTOM)";
        if (def.tag == 5)
            return ok && text("edPASS").isEmpty();
        ok = ok && w<QComboBox>("cbAtivo")->currentIndex() == 0 && w<QPlainTextEdit>("edObs")->toPlainText().isEmpty();
        return def.tag == 3 ? ok && text("edLocal").isEmpty() : ok;
    }
    // The shown values of the edit area, to compare before and after.
    QStringList snapshot() const
    {
        // Edits are written as name=text, the state as its index in the list. Comparing two
        // snapshots shows whether a refused action left the user's input alone; both must come
        // from the same kind of form.
        QStringList out;
        for (const QString &n : QStringList{"edDESCR", "edID", "edCod", "edCDUSU", "edPASS", "edLocal"})
            if (has(n))
                out << n + "=" + text(n);
        if (has("cbAtivo"))
            out << QString::number(w<QComboBox>("cbAtivo")->currentIndex());
        if (has("edObs"))
            out << w<QPlainTextEdit>("edObs")->toPlainText();
        return out;
    }
    int gridRowOf(const QString &code) const
    {
        // The users' rows begin with id, name and login, so their code is in column 2; the other
        // four have it in column 1, right after the id.
        const int col = def.tag == 5 ? 2 : 1;
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            if (grid()->model()->index(r, col).data().toString() == code)
                return r;
        // Callers use the result as a row number, so a code that is absent gives no valid row.
        return -1;
    }
    void clickRow(const QString &code, bool twice = false) const
    {
        // Stops the run when the code is absent, because the keys pressed next would act on some
        // other record.
        if (!FormHarness::clickRow(grid(), def.tag == 5 ? 2 : 1, code, twice))
            qFatal("%s not in the grid", qPrintable(code));
    }
    // Reads the current row of the dataset, which moves with the grid, and not the text in the
    // edit area.
    QString currentCode() const { return qyRec()->value(def.codeColumn).toString(); }
    int count() const { return env.scalar("select count(*) from " + def.table).toInt(); }
    QString rowsText() const
    {
        // One line per row with every column, ordered by id so that the sorting of the grid has no
        // influence. NULL and empty text look the same in it.
        QStringList out;
        for (const auto &r : env.rows("select * from " + def.table + " order by id")) {
            QStringList cells;
            for (const auto &v : r)
                cells << v.toString();
            out << cells.join('|');
        }
        return out.join('\n');
    }
};

// Two rows per table: codes "B1" and "C1".
QString seedOf(int tag)
{
    // Tests rely on the details: ids 4 and 9, B1 with state 2 ("Suspenso") and a note, C1 with
    // state 0 ("Sim") and NULL notes. The users' "x" and "y" are plain marks, not hashes, so an
    // untouched password is easy to recognise.
    const Form &f = formOf(tag);
    if (tag == 5)
        return "INSERT INTO tbUsuario (id, descr, cd_usu, pass) VALUES (4, 'Bia', 'B1', 'x'), (9, 'Caio', 'C1', 'y');";
    return QString("INSERT INTO %1 (id, cod, descr, ativo, obs) VALUES (4, 'B1', 'Bia', 2, 'nota'),"
                   " (9, 'C1', 'Caio', 0, NULL);")
        .arg(f.table);
}

void addFormRows()
{
    // Gives one data row per registry, named after its table, so a test that uses it runs five
    // times, each time with its own window and database.
    QTest::addColumn<int>("tag");
    for (const Form &f : forms())
        QTest::newRow(qPrintable(f.table)) << f.tag;
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each row
// defined there. Nearly every test builds its own harness, so none depends on rows left by
// another.
class TstRegistries : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensReady_data() { addFormRows(); }
    void opensReady();
    void view_data();
    void view();
    void includeAlterDelete_data() { addFormRows(); }
    void includeAlterDelete();
    void requiredInOrder_data() { addFormRows(); }
    void requiredInOrder();
    void duplicateOnlyOnInclude_data() { addFormRows(); }
    void duplicateOnlyOnInclude();
    void enterEdit_data() { addFormRows(); }
    void enterEdit();
    void modeMessagesAndGrid_data() { addFormRows(); }
    void modeMessagesAndGrid();
    void emptyTableBackToInclude();
    void deleteNeedsTwoYes();
    void refusedWrite_data();
    void refusedWrite();
    void codeOrder_data();
    void codeOrder();
    void memoAndLengthLimits();
    void unsavedTypingAsks();
    void gridShowsStoredValues_data();
    void gridShowsStoredValues();
    void usersLogin();
    void usersPassword();
    void usersHash();
    void inUseNotDeleted_data();
    void inUseNotDeleted();
    void roundTripKeepsStored_data();
    void roundTripKeepsStored();
    void sameCodeFromTwoCopies_data() { addFormRows(); }
    void sameCodeFromTwoCopies();
    void rowGoneMeanwhile_data();
    void rowGoneMeanwhile();
    void rowChangedWhileTyping();
    void wholeCharacters();
};

void TstRegistries::initTestCase()
{
    // Set before any form is built, so that the results do not depend on the locale of the
    // machine.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // sodium_init gives 0 the first time, 1 when the library is already set up and -1 on failure,
    // so both 0 and 1 are accepted.
    QVERIFY(sodium_init() >= 0);
}

void TstRegistries::opensReady()
{
    QFETCH(int, tag);
    Harness h(tag, seedOf(tag));
    QCOMPARE(h.form->caption(), h.def.caption);
    QCOMPARE(nModo, 1);
    QVERIFY(h.cleared());
    // It is 1 on opening and after a save, and drops to 0 when a row is loaded;
    // modeMessagesAndGrid follows it through the keys.
    QCOMPARE(h.modoInc(), 1);
    QCOMPARE(QApplication::focusWidget(), h.w("edDESCR"));
    auto *id = h.w<QLineEdit>("edID");
    QVERIFY(id->isReadOnly());
    // Without this the walk with Tab in view would stop at edID, which its lists do not contain.
    QVERIFY(!(id->focusPolicy() & Qt::TabFocus));
    QVERIFY(id->alignment() & Qt::AlignRight);
    QCOMPARE(h.grid()->model()->rowCount(), 2);
    QCOMPARE(h.grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    if (tag != 5)
        QCOMPARE(h.w<QComboBox>("cbAtivo")->count(), 5);
}

// Labels, hints, limits, tab order and grid columns of each form.
void TstRegistries::view_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QStringList>("labels"); // name=text
    QTest::addColumn<QStringList>("edits");  // name=hint=maxLength
    QTest::addColumn<QStringList>("tabOrder");
    QTest::addColumn<QStringList>("titles"); // of the shown columns
    const QStringList common{"Label2=Código", "Label3=Em atividade:", "Label4=Observações:", "Label5=Ident.:"};
    const QStringList audit{"Incluído em", "Incluído por", "Alterado em", "Alterado por"};
    // Seven titles shared by the forms that have a state and notes. The audit titles are kept
    // apart because users show them without the first two.
    const QStringList tail = QStringList{"Em atividade", "Observações"} + audit + QStringList{"Registro de alteração"};
    const QStringList plain{"edCod", "cbAtivo", "edObs", "gdRec"};
    QTest::newRow("categories") << 2 << (QStringList{"Label1=Categoria:"} + common)
                                << QStringList{"edDESCR=(Nome Completo)=50", "edCod=(Código)=20"}
                                << (QStringList{"edDESCR"} + plain)
                                << (QStringList{"Ident.", "Código", "Categoria"} + tail);
    // Units write out their tab order because edLocal stands between the code and the state, where
    // the shared list has nothing.
    QTest::newRow("units") << 3 << (QStringList{"Label1=Nome da Unidade:", "Label6=Localização:"} + common)
                           << QStringList{"edDESCR=(Descrição)=50", "edCod=(Código)=8", "edLocal=(Local da Unidade)=50"}
                           << QStringList{"edDESCR", "edCod", "edLocal", "cbAtivo", "edObs", "gdRec"}
                           << (QStringList{"Ident.", "Código", "Nome da Unidade", "Localização"} + tail);
    QTest::newRow("personnel") << 4 << (QStringList{"Label1=Nome Completo:"} + common)
                               << QStringList{"edDESCR=(Nome Completo)=50", "edCod=(Código)=8"}
                               << (QStringList{"edDESCR"} + plain)
                               << (QStringList{"Ident.", "Código", "Nome Completo", "Unidade (Ident.)"} + tail);
    // "edPASS==8" has an empty middle part: the password edit must have no hint, but a limit of 8.
    QTest::newRow("users") << 5
                           << QStringList{"Label1=Nome Completo:", "Label5=Ident.:", "Label2=Usuário:", "Label3=Senha:"}
                           << QStringList{"edDESCR=(Nome do Usuário)=50", "edCDUSU=(Login)=8", "edPASS==8"}
                           << QStringList{"edDESCR", "edCDUSU", "edPASS", "gdRec"}
                           << (QStringList{"Ident.", "Nome Completo", "Usuário"} + audit +
                               QStringList{"Registro de alteração"});
    // The last of the seven titles in tail is cut off here: mid(0, 6) ends with "Alterado por", so
    // this grid must not show "Registro de alteração".
    QTest::newRow("chart of accounts") << 6 << (QStringList{"Label1=Descrição:"} + common)
                                       << QStringList{"edDESCR=(Descrição)=50", "edCod=(Código)=20"}
                                       << (QStringList{"edDESCR"} + plain)
                                       << (QStringList{"Ident.", "Código", "Descrição"} + tail.mid(0, 6));
}

void TstRegistries::view()
{
    QFETCH(int, tag);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, tabOrder);
    QFETCH(QStringList, titles);
    Harness h(tag, seedOf(tag));
    for (const QString &l : labels) {
        const QString name = l.section('=', 0, 0);
        // Everything after the first "=" is the expected text, so a label may itself contain that
        // sign.
        QCOMPARE(h.w<QLabel>(name)->text(), l.section('=', 1));
    }
    for (const QString &e : edits) {
        auto *edit = h.w<QLineEdit>(e.section('=', 0, 0));
        QCOMPARE(edit->placeholderText(), e.section('=', 1, 1));
        QCOMPARE(edit->maxLength(), e.section('=', 2, 2).toInt());
    }
    if (tag == 6)
        QVERIFY(h.w<QLabel>("Label1")->alignment() & Qt::AlignRight);

    // Tab from the first control walks the given order.
    h.w(tabOrder.first())->setFocus();
    // The name is read from the widget that has the focus, so a first control that refuses it
    // shows up as well. A list of five names takes four presses of Tab. The step after edObs also
    // proves that Tab leaves the notes instead of being typed into them.
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < tabOrder.size(); ++i) {
        h.press(Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(walked, tabOrder);

    // Shown columns have their captions in full and fit their content, within a maximum;
    // the password hash is never among them.
    auto *m = h.grid()->model();
    // Titles are measured in the header's own font, since that is the one they are drawn in.
    const QFontMetrics fm(h.grid()->horizontalHeader()->font());
    QStringList shown;
    for (int c = 0; c < m->columnCount(); ++c) {
        // Hidden columns are left out: Qt reports their width as 0, which would fail the checks
        // below.
        if (h.grid()->isColumnHidden(c))
            continue;
        const QString title = m->headerData(c, Qt::Horizontal).toString();
        shown << title;
        QVERIFY2(h.grid()->columnWidth(c) >= fm.horizontalAdvance(title), qPrintable(title));
        QVERIFY2(h.grid()->columnWidth(c) <= 300, qPrintable(title));
    }
    QCOMPARE(shown, titles);
}

void TstRegistries::includeAlterDelete()
{
    // Follows one record through its whole life: included as N1, altered to N2, then deleted. The
    // two seeded rows must still be there at the end.
    QFETCH(int, tag);
    Harness h(tag, seedOf(tag));
    auto &p = h.env.presenter;

    // Include.
    h.fill("N1", "Nome Novo");
    // No answers are set in this test and the row is written, so an unanswered question counts as
    // Yes.
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{"Confirmar Inclusão deste Registro?"});
    QCOMPARE(p.shown.first().caption, QString("Inclusão"));
    QCOMPARE(p.shown.first().flags, MB_ICONQUESTION | MB_YESNO);
    // Starts with a space because it is appended directly to the column list of each query.
    const QString where = QString(" from %1 where %2 = 'N1'").arg(h.def.table, h.def.codeColumn);
    QCOMPARE(h.env.scalar("select count(*)" + where).toInt(), 1);
    const qint64 id = h.env.scalar("select id" + where).toLongLong();
    // An include fills the user and date of inclusion and leaves those of alteration NULL.
    QCOMPARE(h.env.rows("select descr, us_inc, dt_inc, us_alt, dt_alt" + where).first(),
             (QVariantList{"Nome Novo", "ADMIN", today(), QVariant(), QVariant()}));
    if (tag == 5) {
        QVERIFY(h.env.scalar("select pass" + where).toString().startsWith("$argon2id$"));
    } else {
        // The state is stored as the position of the entry, so "Afastado" is 3.
        QCOMPARE(h.env.rows("select ativo, obs" + where).first(), (QVariantList{3, "linha um"}));
    }
    if (tag == 3)
        QCOMPARE(h.env.scalar("select local" + where).toString(), QString("Bloco B"));
    QVERIFY(h.cleared());
    QCOMPARE(nModo, 1);
    QCOMPARE(h.modoInc(), 1);
    QCOMPARE(h.grid()->model()->rowCount(), 3);

    // Alter: the row clicked is loaded by F2 with its id; the code may change.
    p.clear();
    h.clickRow("N1");
    h.press(Qt::Key_F2);
    QCOMPARE(h.text("edID"), QString::number(id));
    QCOMPARE(h.text("edDESCR"), QString("Nome Novo"));
    QCOMPARE(h.text(h.def.codeEdit), QString("N1"));
    // The password edit stays empty after F2, and a new one has to be typed before the alteration
    // is accepted.
    if (tag == 5) {
        QVERIFY(h.text("edPASS").isEmpty()); // never loaded back
        h.type("edPASS", "nova");
    } else {
        QCOMPARE(h.w<QComboBox>("cbAtivo")->currentIndex(), 3);
        QCOMPARE(h.w<QPlainTextEdit>("edObs")->toPlainText(), QString("linha um"));
    }
    h.type("edDESCR", "Nome Alterado");
    h.type(h.def.codeEdit, "N2");
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{"Confirmar Alteração deste Registro?"});
    QCOMPARE(p.shown.first().caption, QString("Alteração"));
    // The row is found by id from here on, since its code has just changed from N1 to N2 and the
    // earlier condition would match nothing.
    const QString byId = QString(" from %1 where id = %2").arg(h.def.table).arg(id);
    // The marks of inclusion must survive the alteration, which adds its own next to them.
    QCOMPARE(h.env.rows("select descr, " + h.def.codeColumn + ", us_inc, dt_inc, us_alt, dt_alt" + byId).first(),
             (QVariantList{"Nome Alterado", "N2", "ADMIN", today(), "ADMIN", today()}));
    QVERIFY(h.cleared());
    QCOMPARE(nModo, 1);
    QCOMPARE(h.modoInc(), 1);

    // Delete: two questions captioned with the mode; no password needed for a user.
    p.clear();
    h.clickRow("N2");
    h.press(Qt::Key_F3);
    QCOMPARE(h.text("edID"), QString::number(id));
    // A single F4 brings both questions, one after the other.
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(),
             (QStringList{"Confirmar EXCLUSÃO deste Registro?", "Tem CERTEZA que dejesa EXCLUIR este Registro?"}));
    QCOMPARE(p.shown[1].caption, QString("Exclusão"));
    QCOMPARE(h.env.scalar("select count(*)" + byId).toInt(), 0);
    QCOMPARE(h.count(), 2);
    QVERIFY(h.cleared());
    QCOMPARE(nModo, 1);
    QCOMPARE(h.modoInc(), 1);
    QCOMPARE(h.grid()->model()->rowCount(), 2);
}

void TstRegistries::requiredInOrder()
{
    QFETCH(int, tag);
    Harness h(tag);
    auto &p = h.env.presenter;
    // The length of the password is checked before the name, so without this the first message
    // would be about the password.
    if (tag == 5)
        h.type("edPASS", "1234");
    // Each required edit in turn is the first empty one; blanks count as content.
    for (int i = 0; i < h.def.required.size(); ++i) {
        p.clear();
        const QString edit = h.def.required[i].section('=', 0, 0);
        h.press(Qt::Key_F4);
        QCOMPARE(p.texts(), QStringList{kCampo.arg(h.def.required[i].section('=', 1))});
        QCOMPARE(p.shown.first().caption, QString("Atenção"));
        QCOMPARE(p.shown.first().flags, MB_ICONEXCLAMATION);
        QCOMPARE(QApplication::focusWidget(), h.w(edit));
        QCOMPARE(h.count(), 0);
        // A single blank is enough to satisfy the check, so the next F4 moves on to the next
        // required edit. For units the messages are "Nome da Unidade", then "Código", and the
        // third F4 asks to confirm.
        h.type(edit, " ");
    }
    p.clear();
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{"Confirmar Inclusão deste Registro?"});
    // The table began empty, so this reads the one row just included, with the blank kept as
    // typed.
    QCOMPARE(h.env.scalar("select descr from " + h.def.table).toString(), QString(" "));
}

void TstRegistries::duplicateOnlyOnInclude()
{
    QFETCH(int, tag);
    Harness h(tag, seedOf(tag));
    auto &p = h.env.presenter;
    // Starts on B1 so that the later move of the grid to C1 can be seen.
    h.clickRow("B1");
    QCOMPARE(h.currentCode(), QString("B1"));
    h.fill("C1", "Outro");
    const QStringList typed = h.snapshot();
    h.press(Qt::Key_F4);
    // The message is the only dialog: the duplicate is found before the question is asked. Compare
    // sameCodeFromTwoCopies, where the question comes first.
    QCOMPARE(p.texts(), QStringList{QString("Este(a) \"%1\" já está cadastrado.").arg(h.def.record)});
    QCOMPARE(h.count(), 2);
    QCOMPARE(h.snapshot(), typed);
    QCOMPARE(nModo, 1);
    // The grid moved to the row that holds the code.
    QCOMPARE(h.currentCode(), QString("C1"));
    QCOMPARE(h.grid()->currentIndex().row(), h.gridRowOf("C1"));

    // Codes compare exactly: a prefix or (where letters are free) another case is new.
    p.clear();
    // "C" is the beginning of the existing "C1" and must still count as a new code.
    h.type(h.def.codeEdit, "C");
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{"Confirmar Inclusão deste Registro?"});
    // Logins are turned into upper case, so "c1" would become the existing "C1"; this part applies
    // to the other forms.
    if (tag != 5) {
        p.clear();
        h.fill("c1", "Minusculo");
        h.press(Qt::Key_F4);
        QCOMPARE(p.texts(), QStringList{"Confirmar Inclusão deste Registro?"});
    }

    // An alteration may give a row the code of another.
    p.clear();
    h.clickRow("B1");
    h.press(Qt::Key_F2);
    if (tag == 5)
        h.type("edPASS", "abcd");
    h.type(h.def.codeEdit, "C1");
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{"Confirmar Alteração deste Registro?"});
    // Two rows hold C1 now: the original and the former B1. The count also shows that the earlier
    // "c1" is a different code.
    QCOMPARE(
        h.env.scalar(QString("select count(*) from %1 where %2 = 'C1'").arg(h.def.table, h.def.codeColumn)).toInt(), 2);
}

void TstRegistries::enterEdit()
{
    QFETCH(int, tag);
    Harness h(tag);
    auto &p = h.env.presenter;
    h.fill("E1", "Enter");
    // Enter anywhere else does nothing.
    for (const QString &n : QStringList{"edDESCR", "edCod", "edCDUSU", "edLocal"}) {
        // Skips the edits this form lacks and the one where Enter does confirm, which is tried
        // last.
        if (!h.has(n) || n == h.def.enterEdit)
            continue;
        h.w(n)->setFocus();
        h.press(Qt::Key_Return);
        QVERIFY2(p.shown.isEmpty(), qPrintable(n));
    }
    h.w(h.def.enterEdit)->setFocus();
    // This is the Enter of the numeric keypad; usersPassword and memoAndLengthLimits confirm with
    // the main Return key.
    h.press(Qt::Key_Enter);
    QCOMPARE(p.texts(), QStringList{"Confirmar Inclusão deste Registro?"});
    QCOMPARE(h.count(), 1);
    QVERIFY(h.cleared());
}

void TstRegistries::modeMessagesAndGrid()
{
    QFETCH(int, tag);
    Harness h(tag, seedOf(tag));
    auto &p = h.env.presenter;
    // Taken before any key is pressed, as the picture of an untouched edit area.
    const QStringList fresh = h.snapshot();

    // Moving through the grid changes the current row, never the edit area.
    h.clickRow("C1");
    // The rows are in order of code, so one step up from C1 is B1.
    h.press(Qt::Key_Up);
    QCOMPARE(h.currentCode(), QString("B1"));
    QCOMPARE(h.snapshot(), fresh);

    // F2 loads the current row; F1 keeps the values with "(AUTOM)"; a second F1 clears.
    h.press(Qt::Key_F2);
    QCOMPARE(h.text("edID"), QString("4"));
    QCOMPARE(h.text("edDESCR"), QString("Bia"));
    // The value runs 0 after F2, 1 after the first F1 and 0 after the second. The F1 that raises
    // it to 1 keeps the texts as a model for a new record; the next one clears them.
    QCOMPARE(h.modoInc(), 0);
    QCOMPARE(QApplication::focusWidget(), h.w("edDESCR"));
    if (tag != 5)
        QCOMPARE(h.w<QComboBox>("cbAtivo")->currentText(), QString("Suspenso"));
    h.press(Qt::Key_F1);
    QCOMPARE(h.text("edID"), QString("(AUTOM)"));
    QCOMPARE(h.text("edDESCR"), QString("Bia"));
    QCOMPARE(h.modoInc(), 1);
    h.press(Qt::Key_F1);
    QVERIFY(h.cleared());
    QCOMPARE(h.modoInc(), 0);

    // A double click in include mode loads the row as the model of a new one.
    h.clickRow("C1", true);
    QCOMPARE(h.text("edDESCR"), QString("Caio"));
    QCOMPARE(h.text("edID"), QString("(AUTOM)"));
    QCOMPARE(h.modoInc(), 0);
    if (tag == 5)
        h.type("edPASS", "abcd");
    // The loaded row still carries C1, which would be refused as a duplicate, so the copy gets a
    // code of its own.
    h.type(h.def.codeEdit, "D1");
    p.clear();
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{"Confirmar Inclusão deste Registro?"});
    QCOMPARE(h.count(), 3);

    // In delete mode a double click loads the row with its id.
    h.press(Qt::Key_F3);
    h.clickRow("C1", true);
    // The same double click gave "(AUTOM)" in include mode; here the id is needed because it names
    // the row to delete.
    QCOMPARE(h.text("edID"), QString("9"));
}

void TstRegistries::emptyTableBackToInclude()
{
    // No seed is given, so there is no row for F2 or F3 to load. The form falls back to include
    // mode by itself and shows no message.
    Harness h(4);
    for (Qt::Key k : {Qt::Key_F2, Qt::Key_F3}) {
        h.press(k);
        QCOMPARE(nModo, 1);
        QCOMPARE(h.main->lbCap->text(), QString(" *** Modo de Inclusão *** "));
        QCOMPARE(h.text("edID"), QString("(AUTOM)"));
        QCOMPARE(h.modoInc(), 0);
    }
    QVERIFY(h.env.presenter.shown.isEmpty());
}

void TstRegistries::deleteNeedsTwoYes()
{
    Harness h(2, seedOf(2));
    auto &p = h.env.presenter;
    h.clickRow("C1");
    h.press(Qt::Key_F3);
    const QStringList loaded = h.snapshot();
    // The first list refuses the first question, so one dialog appears; the second accepts it and
    // refuses the next, so two appear. In both cases the row, the loaded values and delete mode
    // must remain.
    for (const QList<int> &answers : {QList<int>{IDNO}, QList<int>{IDYES, IDNO}}) {
        p.clear();
        p.answers = answers;
        h.press(Qt::Key_F4);
        QCOMPARE(p.shown.size(), answers.size());
        QCOMPARE(h.count(), 2);
        QCOMPARE(h.snapshot(), loaded);
        QCOMPARE(nModo, 3);
    }
    // A No to the include question keeps everything too.
    h.press(Qt::Key_F1);
    // F1 keeps the texts of C1, so only the code has to change to make a new record of them.
    h.type("edCod", "Z9");
    const QStringList typed = h.snapshot();
    p.answers = {IDNO};
    h.press(Qt::Key_F4);
    QCOMPARE(h.count(), 2);
    QCOMPARE(h.snapshot(), typed);

    // An id that no longer names a row.
    h.clickRow("B1");
    h.press(Qt::Key_F3);
    h.env.execSql("DELETE FROM tbCateg WHERE id = 4");
    // Reopening makes the dataset lose row 4 while edID still shows 4. The confirmation then finds
    // no such row and gives its message without a question. In rowGoneMeanwhile the dataset is not
    // reopened, and the loss is noticed later.
    h.qyRec()->close();
    h.qyRec()->open();
    p.clear();
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{"Este(a) \"Categoria\" não foi localizado."});
}

// The database refuses the write: its message in the error box, nothing half-done, the
// form as it was; once the cause is gone the same confirmation succeeds.
void TstRegistries::refusedWrite_data()
{
    QTest::addColumn<int>("tag");
    // Uses the same numbers as nModo: 1 include, 2 alter, 3 delete.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("locked"); // by another connection, instead of a refusing trigger
    for (const Form &f : forms())
        QTest::newRow(qPrintable(f.table + " include")) << f.tag << 1 << false;
    QTest::newRow("tbLocal alter") << 3 << 2 << false;
    QTest::newRow("tbUsuario alter") << 5 << 2 << false;
    QTest::newRow("tbCateg delete") << 2 << 3 << false;
    QTest::newRow("tbPessoal include, file locked") << 4 << 1 << true;
    QTest::newRow("tbPlContas alter, file locked") << 6 << 2 << true;
}

void TstRegistries::refusedWrite()
{
    QFETCH(int, tag);
    QFETCH(int, mode);
    QFETCH(bool, locked);
    Harness h(tag, seedOf(tag));
    auto &p = h.env.presenter;
    const char *op = mode == 1 ? "INSERT" : mode == 2 ? "UPDATE" : "DELETE";
    // Declared here because the lock lasts as long as this connection keeps its transaction open,
    // which must cover the F4 below.
    Database other;
    // Makes the database refuse just the kind of statement that this mode will send to the table.
    if (!locked)
        h.env.refuse(h.def.table, QString::fromLatin1(op), {}, "gravacao recusada");
    if (mode == 1) {
        h.fill("N1", "Novo");
    } else {
        h.clickRow("B1");
        h.press(mode == 2 ? Qt::Key_F2 : Qt::Key_F3);
        if (mode == 2) {
            h.type("edDESCR", "Mudado");
            if (tag == 5)
                h.type("edPASS", "abcd");
        }
    }
    // These are read before the lock is taken, as a reader could be kept waiting by it.
    const QString before = h.rowsText();
    const QStringList shown = h.snapshot();
    const int rows = h.qyRec()->rowCount();
    if (locked) {
        other.open(h.env.dbPath());
        // On a server the lock covers one table and keeps out readers as well as writers; in a
        // file database the transaction locks the whole file.
        other.execScript(other.isServer() ? QString("BEGIN; LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE;").arg(h.def.table)
                                          : QString("BEGIN EXCLUSIVE;"));
    }
    p.clear();
    h.press(Qt::Key_F4);
    // Closing ends the open transaction and frees the lock, so the comparisons below can read the
    // table.
    if (locked)
        other.close();
    // The error box is counted with the questions: deleting gives two questions and the error, the
    // other modes one question and the error.
    QCOMPARE(p.shown.size(), mode == 3 ? 3 : 2);
    const QString error = !locked ? "gravacao recusada" : testOnServer() ? "lock timeout" : "locked";
    QVERIFY2(p.shown.last().text.contains(error), qPrintable(p.shown.last().text));
    QCOMPARE(p.shown.last().caption, QString("Ordavel"));
    QCOMPARE(h.rowsText(), before);
    QCOMPARE(h.snapshot(), shown);
    QCOMPARE(nModo, mode);
    // The dataset must have left its editing state with the same number of rows; a row still half
    // inserted would show up here.
    QCOMPARE(h.qyRec()->state(), Dataset::Browse);
    QCOMPARE(h.qyRec()->rowCount(), rows);
    QCOMPARE(h.grid()->model()->rowCount(), rows);
    // The typed "Mudado" stays in the edit, but the row in the dataset must be back to the stored
    // name.
    if (mode == 2)
        QCOMPARE(h.qyRec()->value("descr").toString(), QString("Bia"));

    if (!locked)
        h.env.allow(h.def.table);
    p.clear();
    h.press(Qt::Key_F4);
    // Nothing is typed again: the second F4 writes what the form kept, and only the questions
    // remain, two for a delete and one otherwise.
    QCOMPARE(p.shown.size(), mode == 3 ? 2 : 1);
    QVERIFY(h.rowsText() != before);
    QVERIFY(h.cleared());
    QCOMPARE(nModo, 1);
}

void TstRegistries::codeOrder_data()
{
    QTest::addColumn<int>("tag");
    QTest::newRow("categories") << 2;
    QTest::newRow("chart of accounts") << 6;
}

void TstRegistries::codeOrder()
{
    QFETCH(int, tag);
    // The rows are inserted out of order, so the sorting cannot come from the order of insertion.
    Harness h(tag, QString("INSERT INTO %1 (cod, descr) VALUES ('M', 'm'), ('B', 'b'), ('a', 'minusculo'), ('K', 'k');")
                       .arg(formOf(tag).table));
    auto codes = [&] {
        QStringList out;
        for (int r = 0; r < h.grid()->model()->rowCount(); ++r)
            out << h.grid()->model()->index(r, 1).data().toString();
        return out;
    };
    // Codes sort by character value: digits come before capitals, and capitals before small
    // letters. That puts "a" after "M", and "0" before "A" further down.
    QCOMPARE(codes(), (QStringList{"B", "K", "M", "a"}));
    h.fill("A", "primeiro");
    h.press(Qt::Key_F4);
    QCOMPARE(codes(), (QStringList{"A", "B", "K", "M", "a"}));
    h.clickRow("M");
    h.press(Qt::Key_F2);
    // Changing M to 0 must move the row from near the end to the top, so an alteration sorts the
    // grid again.
    h.type("edCod", "0");
    h.press(Qt::Key_F4);
    QCOMPARE(codes(), (QStringList{"0", "A", "B", "K", "a"}));
}

void TstRegistries::memoAndLengthLimits()
{
    Harness h(3);
    auto *obs = h.w<QPlainTextEdit>("edObs");
    h.type("edObs", QString(250, 'x'));
    // With 250 characters in place there is room for five more. Of the ten letters typed at the
    // start, "abcde" goes in and the rest is refused, and nothing is pushed off the end.
    obs->moveCursor(QTextCursor::Start);
    QTest::keyClicks(obs, "abcdefghij");
    QCOMPARE(obs->toPlainText().size(), 255);
    QVERIFY(obs->toPlainText().startsWith("abcdexxx"));
    QApplication::clipboard()->setText(QString(20, 'y'));
    obs->moveCursor(QTextCursor::End);
    // The notes are full, so a paste of twenty characters must add nothing.
    QTest::keyClick(obs, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(obs->toPlainText().size(), 255);
    h.type("edCod", "123456789");
    QCOMPARE(h.text("edCod"), QString("12345678"));
    // A full edit says why it takes no more; one with room says nothing.
    QCOMPARE(h.w("edCod")->toolTip(), QString("Limite de 8 caracteres atingido."));
    QCOMPARE(obs->toolTip(), QString("Limite de 255 caracteres atingido."));
    // The focus is still in edCod, so this removes its eighth character, and the hint about the
    // limit must go with it.
    h.press(Qt::Key_Backspace);
    QVERIFY(h.w("edCod")->toolTip().isEmpty());
    h.type("edDESCR", QString(60, 'd'));
    QCOMPARE(h.text("edDESCR").size(), 50);
    h.type("edLocal", QString(60, 'l'));
    QCOMPARE(h.text("edLocal").size(), 50);
    // The focus is in edLocal, the edit where Enter confirms a unit, so this saves the record.
    h.press(Qt::Key_Return);
    QCOMPARE(h.env.scalar("select length(obs) from tbLocal").toInt(), 255);
}

void TstRegistries::gridShowsStoredValues_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("texts"); // rows B1, C1
    // Users have no state column, so they get a row of their own below.
    for (const Form &f : forms())
        if (f.tag != 5)
            QTest::newRow(qPrintable(f.table)) << f.tag << "Em atividade" << QStringList{"Suspenso", "Sim"};
    // An empty list of texts means the opposite check: no visible column may have this title.
    QTest::newRow("users: no hash") << 5 << "pass" << QStringList{};
}

void TstRegistries::gridShowsStoredValues()
{
    // Codes show as their texts while the rows keep the stored codes.
    QFETCH(int, tag);
    QFETCH(QString, title);
    QFETCH(QStringList, texts);
    Harness h(tag, seedOf(tag));
    auto *m = h.grid()->model();
    // Stays -1 when no visible column carries the title, which is what the users' row expects.
    int col = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (!h.grid()->isColumnHidden(c) && m->headerData(c, Qt::Horizontal).toString() == title)
            col = c;
    if (texts.isEmpty()) {
        QCOMPARE(col, -1);
        return;
    }
    QVERIFY(col >= 0);
    QStringList shown;
    for (const char *code : {"B1", "C1"})
        shown << m->index(h.gridRowOf(code), col).data().toString();
    QCOMPARE(shown, texts);
    // The model gives "Suspenso" for display and the stored 2 for editing, so the translation
    // happens on the way to the screen and not in the data.
    QCOMPARE(m->index(h.gridRowOf("B1"), col).data(Qt::EditRole).toString(), QString("2"));
}

void TstRegistries::unsavedTypingAsks()
{
    Harness h(4, seedOf(4));
    auto &p = h.env.presenter;
    const QString caption = h.form->caption();
    // Nothing typed: another button leaves without a question; back again.
    h.clickNav(2);
    QVERIFY(p.texts().isEmpty());
    QVERIFY(h.main->hostedForm()->caption() != caption);
    h.clickNav(4);
    // The form has been replaced by the navigation, so h.form must point at the one now shown
    // before the helpers look for widgets in it.
    h.form = h.main->hostedForm();
    // A loaded row, then typing: Não keeps the form with the typing intact.
    h.clickRow("B1");
    h.press(Qt::Key_F2);
    QCOMPARE(h.text("edDESCR"), QString("Bia"));
    // Values put there by loading a row do not count as changes; typing does.
    QVERIFY(!h.form->temAlteracoes());
    h.type("edDESCR", "Beatriz");
    h.type("edObs", "nova nota");
    p.answers = {IDNO};
    h.clickNav(2);
    // Two edits were changed, yet there is one question for the whole form.
    QCOMPARE(p.texts(), QStringList{"Descartar as alterações?"});
    QCOMPARE(h.main->hostedForm()->caption(), caption);
    QCOMPARE(h.text("edDESCR"), QString("Beatriz"));
    QCOMPARE(h.w<QPlainTextEdit>("edObs")->toPlainText(), QString("nova nota"));
    // Saved: nothing to ask.
    h.press(Qt::Key_F4);
    QVERIFY(!h.form->temAlteracoes());
    h.type("edDESCR", "Outra");
    QVERIFY(h.form->temAlteracoes());
    // Sim: the form goes.
    p.clear();
    p.answers = {IDYES};
    h.clickNav(2);
    QCOMPARE(p.texts(), QStringList{"Descartar as alterações?"});
    QVERIFY(h.main->hostedForm()->caption() != caption);
    // Keeps the harness pointing at the form that is open when the test ends.
    h.form = h.main->hostedForm();
}

void TstRegistries::usersLogin()
{
    Harness h(5);
    auto *login = h.w<QLineEdit>("edCDUSU");
    // Typed in small letters so that the change to upper case can be seen.
    h.type("edCDUSU", "ab1c");
    QCOMPARE(login->text(), QString("AB1C"));
    QApplication::clipboard()->setText("xyzwv");
    login->setFocus();
    // The caret goes to the end, so the paste is added after "AB1C". Four places are left, and of
    // "xyzwv" the first four letters go in.
    login->end(false);
    QTest::keyClick(login, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(login->text(), QString("AB1CXYZW")); // pasted, upper case, cut at 8
    QCOMPARE(h.w<QLineEdit>("edPASS")->echoMode(), QLineEdit::Password);
    h.type("edPASS", "123456789");
    QCOMPARE(h.text("edPASS"), QString("12345678"));
    h.type("edDESCR", "Ana");
    h.press(Qt::Key_F4);
    // The login is stored as shown in the edit, in upper case and cut at eight.
    QCOMPARE(h.env.scalar("select cd_usu from tbUsuario").toString(), QString("AB1CXYZW"));
}

void TstRegistries::usersPassword()
{
    Harness h(5, seedOf(5));
    auto &p = h.env.presenter;
    const QString curta = "Senha precisa ter 4 dígitos ou mais.";
    // Password first, before the name; three characters are too few; four blanks do.
    h.type("edPASS", "abc");
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{curta});
    QCOMPARE(QApplication::focusWidget(), h.w("edPASS"));
    p.clear();
    // The rule is about length alone: four blanks pass, and the next complaint is about the
    // missing name.
    h.type("edPASS", "    ");
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{kCampo.arg("Nome")});
    // An empty login passes and is stored as typed.
    p.clear();
    h.type("edDESCR", "Sem login");
    // For users the password edit is where Enter confirms.
    h.w("edPASS")->setFocus();
    h.press(Qt::Key_Return);
    QCOMPARE(p.texts(), QStringList{"Confirmar Inclusão deste Registro?"});
    QCOMPARE(h.count(), 3);

    // After F2 the password is empty and must be typed anew.
    p.clear();
    h.clickRow("B1");
    h.press(Qt::Key_F2);
    QVERIFY(h.text("edPASS").isEmpty());
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{curta});
    // The seeded "x" proves that the refused alteration did not touch the stored password.
    QCOMPARE(h.env.scalar("select pass from tbUsuario where id = 4").toString(), QString("x"));

    // Deleting asks for no password.
    p.clear();
    h.press(Qt::Key_F3);
    // The password edit is empty here too, but deleting goes straight to its two questions.
    h.press(Qt::Key_F4);
    QCOMPARE(p.shown.size(), 2);
    QCOMPARE(h.env.scalar("select count(*) from tbUsuario where id = 4").toInt(), 0);
}

void TstRegistries::usersHash()
{
    Harness h(5);
    // Both users get the same password. The form is cleared after each save, so the three edits
    // are typed anew each time.
    for (const QString &login : QStringList{"ANA", "BETO"}) {
        h.type("edDESCR", login.toLower());
        h.type("edCDUSU", login);
        h.type("edPASS", "mesma12");
        h.press(Qt::Key_F4);
    }
    const auto rows = h.env.rows("select pass from tbUsuario order by id");
    QCOMPARE(rows.size(), 2);
    const QString a = rows[0][0].toString(), b = rows[1][0].toString();
    QVERIFY(a != b); // salted
    // This prefix names the hashing method; the salt is part of the text, which is why equal
    // passwords give different hashes.
    QVERIFY(a.startsWith("$argon2id$"));
    QVERIFY(verifica(a, "mesma12"));
    QVERIFY(verifica(b, "mesma12"));
    // One different digit must be enough to fail the check.
    QVERIFY(!verifica(a, "mesma13"));
    // The grid shows what is stored.
    QCOMPARE(h.grid()->model()->index(0, 3).data().toString(), rows[0][0].toString());

    // Altering with a new password replaces the hash.
    h.clickRow("ANA");
    h.press(Qt::Key_F2);
    h.type("edPASS", "outra1");
    h.press(Qt::Key_F4);
    QVERIFY(verifica(h.env.scalar("select pass from tbUsuario where cd_usu = 'ANA'").toString(), "outra1"));
}

// A row that another table still points at stays, with a message counting its uses.
void TstRegistries::inUseNotDeleted_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("uses"); // SQL adding rows that name row 4
    QTest::addColumn<QString>("message");
    // Three items that all name row 4, which is B1 in seedOf; the argument picks the column
    // through which they name it.
    const QString inv = "INSERT INTO tbInvent (cod, %1) VALUES ('I1', 4), ('I2', 4), ('I3', 4);";
    QTest::newRow("category, three items")
        << 2 << inv.arg("id_cat") << "Esta categoria está em uso por 3 itens do inventário e não pode ser excluída.";
    // A single use must give the singular "1 item".
    QTest::newRow("unit, one item") << 3 << "INSERT INTO tbInvent (cod, id_local) VALUES ('I1', 4);"
                                    << "Esta unidade está em uso por 1 item do inventário e não pode ser excluída.";
    // Adds up to three items, two movements, one assignment and two people. The message lists them
    // in that order, with commas between them and "e" before the last, each in its own singular or
    // plural.
    QTest::newRow("unit, every use")
        << 3
        << inv.arg("id_local") + "INSERT INTO plMovimento (id_inv, id_loc) VALUES (1, 4), (1, 4);"
                                 "INSERT INTO atrPlContas (id_loc, id_plc) VALUES (4, 1);"
                                 "INSERT INTO tbPessoal (cod, id_loc) VALUES ('P1', 4), ('P2', 4);"
        << "Esta unidade está em uso por 3 itens do inventário, 2 movimentos, 1 atribuição de conta e 2 pessoas do "
           "pessoal e não pode ser excluída.";
    // The same table of assignments is worded differently from the other side: here it is an
    // assignment to a unit, above it was one of an account.
    QTest::newRow("account")
        << 6
        << "INSERT INTO plMovimento (id_plc) VALUES (4), (4); INSERT INTO atrPlContas (id_loc, id_plc) VALUES (1, 4);"
        << "Esta conta está em uso por 2 movimentos e 1 atribuição a unidade e não pode ser excluída.";
    // A kind of use with a count of zero is left out of the message altogether.
    QTest::newRow("account, only its movements") << 6 << "INSERT INTO plMovimento (id_plc) VALUES (4);"
                                                 << "Esta conta está em uso por 1 movimento e não pode ser excluída.";
}

void TstRegistries::inUseNotDeleted()
{
    QFETCH(int, tag);
    QFETCH(QString, uses);
    QFETCH(QString, message);
    Harness h(tag, seedOf(tag));
    auto &p = h.env.presenter;
    h.clickRow("B1");
    h.press(Qt::Key_F3);
    // Delete mode has loaded the row by now, so the refusal can be shown to leave the edit area as
    // it was.
    const QStringList loaded = h.snapshot();
    // A use that appears after the form read its rows counts too: the file is asked.
    h.env.execSql(uses);
    h.press(Qt::Key_F4);
    // The refusal comes instead of the two questions, not after them.
    QCOMPARE(p.texts(), QStringList{message});
    QCOMPARE(p.shown.first().caption, QString("Atenção"));
    QCOMPARE(h.count(), 2);
    QCOMPARE(h.snapshot(), loaded);
    QCOMPARE(nModo, 3);
    // The row that nothing uses is deleted as before.
    p.clear();
    h.clickRow("C1");
    h.press(Qt::Key_F3);
    h.press(Qt::Key_F4);
    // C1 is named by none of the added rows, so it gets the usual two questions and goes.
    QCOMPARE(p.shown.size(), 2);
    QCOMPARE(h.count(), 1);
}

// A stored value that a control cannot show exactly survives opening the row (F2) and
// confirming it (F4) unchanged: only the audit columns of the alteration change.
void TstRegistries::roundTripKeepsStored_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QString>("columns"); // compared before and after
    // Each is longer than the control it goes into: names take 50 characters, notes 255 and the
    // longest code edit 20.
    const QString x60 = QString(60, 'd'), x300 = QString(300, 'o'), c24 = QString(24, 'C');
    // The last placeholder has no quotes, so it can take a number or NULL.
    const QString simple = "INSERT INTO %1 (id, cod, descr, obs, ativo) VALUES (4, '%2', '%3', '%4', %5);";
    // typeof is included because a state written back as text could look equal and yet be stored
    // as another type.
    const QString cols = "id, cod, descr, obs, ativo, typeof(ativo), dt_inc, us_inc";
    QTest::newRow("category: long code, name and notes, state out of the list")
        << 2 << "tbCateg" << simple.arg("tbCateg", c24, x60, x300, "7") << cols;
    // The emoji takes two UTF-16 units, so after 49 letters it occupies places 50 and 51 and the
    // limit of 50 falls in its middle.
    QTest::newRow("category: a character across the name's limit")
        << 2 << "tbCateg" << simple.arg("tbCateg", "C1", QString(49, 'a') + QString::fromUtf8("\U0001F600b"), "n", "-1")
        << cols;
    // 254 letters, an "e" and its combining accent make 256 units, so the limit of 255 would
    // separate the accent from its letter.
    QTest::newRow("category: accent across the notes' limit")
        << 2 << "tbCateg"
        << simple.arg("tbCateg", "C1", "nome", QString(254, 'o') + QString::fromUtf8("e\u0301"), "NULL") << cols;
    // The code has ten characters where the edit takes eight, and the place has 60 where it takes
    // 50.
    QTest::newRow("unit: long code and place")
        << 3 << "tbLocal"
        << "INSERT INTO tbLocal (id, cod, descr, local, ativo) VALUES (4, 'ABCDEFGHIJ', 'u', '" + x60 + "', 5);"
        << "id, cod, descr, local, obs, ativo";
    // Twelve characters of code against a limit of eight, with NULL as the state: it must stay
    // NULL and not become the first entry of the list.
    QTest::newRow("personnel: long code, no state")
        << 4 << "tbPessoal" << simple.arg("tbPessoal", "123456789012", "p", "", "NULL") << cols;
    QTest::newRow("account: long code and name")
        << 6 << "tbPlContas" << simple.arg("tbPlContas", c24, x60, x300, "2") << cols;
    // Rows with id 1 for the item and the assignment below to refer to.
    const QString refs = "INSERT INTO tbCateg (id, cod, descr) VALUES (1, 'C', 'Cat');"
                         "INSERT INTO tbLocal (id, cod, descr, local) VALUES (1, 'L', 'Loc', 'Loc');"
                         "INSERT INTO tbPlContas (id, cod, descr) VALUES (1, 'P', 'Conta');";
    // The placeholders are, in order, code, name, purchase value, useful life and notes; the
    // references and the odd codes 9, 8 and 6 are fixed.
    const QString item = refs + "INSERT INTO tbInvent (id, cod, descr, id_cat, id_local, vl_comp, vid_util, obs,"
                                " situa, ativo, dt_incor, tp_incor) VALUES (4, '%1', '%2', 1, 1, %3, %4, '%5', 9,"
                                " 8, '2024-01-01', 6);";
    const QString itemCols = "cod, descr, id_cat, id_local, vl_comp, vid_util, typeof(vid_util), obs, situa, ativo,"
                             " dt_incor, tp_incor, dt_comp, dt_man";
    // A signed 32-bit number ends at 2147483647, so 3000000000 would not survive passing through
    // one.
    QTest::newRow("item: finer value, life beyond 32 bits, codes out of the lists")
        << 1 << "tbInvent" << item.arg(c24, x60, "1234.567", "3000000000", x300) << itemCols;
    QTest::newRow("item: value beyond the box")
        << 1 << "tbInvent" << item.arg("I1", "d", "1e15", "-5", "o") << itemCols;
    // A base value with eleven decimals, which must come back with none of them rounded away.
    QTest::newRow("assignment: finer base value, competence out of the list")
        << 7 << "atrPlContas"
        << refs + "INSERT INTO atrPlContas (id, id_loc, id_plc, compt, vl_bas) VALUES (4, 1, 1, 5, 1234.56789012345);"
        << "id_loc, id_plc, compt, vl_bas, us_inc, dt_inc";
}

void TstRegistries::roundTripKeepsStored()
{
    if (testOnServer())
        QSKIP("values longer than their columns or of other types exist only in a file; the server refuses them");
    QFETCH(int, tag);
    QFETCH(QString, table);
    QFETCH(QString, seed);
    QFETCH(QString, columns);
    // Uses the plain FormHarness because tags 1 and 7 are not in forms(), and formOf would stop
    // the run for them.
    FormHarness h(tag, seed);
    const QString sql = QString("select %1 from %2 where id = 4").arg(columns, table);
    const auto before = h.env.rows(sql);
    QCOMPARE(before.size(), 1);
    // No row has to be clicked: each seed puts a single row, with id 4, into the table under test.
    h.press(Qt::Key_F2);
    QCOMPARE(h.w<QLineEdit>("edID")->text(), QString("4"));
    // Confirmed without typing anything, so whatever differs afterwards was changed by the form
    // itself.
    h.press(Qt::Key_F4);
    QCOMPARE(h.env.presenter.texts(), QStringList{"Confirmar Alteração deste Registro?"});
    // The lists that include us_inc and dt_inc also prove that these are left alone by an
    // alteration.
    QCOMPARE(h.env.rows(sql), before);
    QCOMPARE(h.env.rows(QString("select us_alt, dt_alt from %1 where id = 4").arg(table)).first(),
             (QVariantList{"ADMIN", today()}));
}

// Two copies of the program on one file (here a second connection) include the same code:
// the one that writes second is refused and the file keeps the first one's row alone.
void TstRegistries::sameCodeFromTwoCopies()
{
    QFETCH(int, tag);
    Harness h(tag, seedOf(tag));
    auto &p = h.env.presenter;
    h.fill("N1", "Segunda copia");
    // Added after the form has read its rows, so its own dataset does not know N1 yet.
    h.env.execSql(
        QString("INSERT INTO %1 (%2, descr) VALUES ('N1', 'Primeira copia');").arg(h.def.table, h.def.codeColumn));
    const QString before = h.rowsText();
    const QStringList typed = h.snapshot();
    h.press(Qt::Key_F4);
    // The question comes first because the code looks new to the form; the duplicate comes to
    // light when the row is written.
    QCOMPARE(p.texts(), (QStringList{"Confirmar Inclusão deste Registro?",
                                     QString("Este(a) \"%1\" já está cadastrado.").arg(h.def.record)}));
    QCOMPARE(h.rowsText(), before);
    QCOMPARE(h.snapshot(), typed);
    QCOMPARE(nModo, 1);
    // The grid shows the other copy's row and stands on it.
    QCOMPARE(h.grid()->model()->rowCount(), 3);
    QCOMPARE(h.currentCode(), QString("N1"));
}

// Another copy deleted the row this one is altering or deleting: nothing is written, the
// user is told, and the form goes back to a new record with the grid as the file is.
void TstRegistries::rowGoneMeanwhile_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("modeKey");
    QTest::newRow("category altered") << 2 << int(Qt::Key_F2);
    QTest::newRow("user altered") << 5 << int(Qt::Key_F2);
    QTest::newRow("unit deleted") << 3 << int(Qt::Key_F3);
}

void TstRegistries::rowGoneMeanwhile()
{
    QFETCH(int, tag);
    QFETCH(int, modeKey);
    Harness h(tag, seedOf(tag));
    h.clickRow("B1");
    h.press(Qt::Key(modeKey));
    h.type("edDESCR", "Mudado");
    // Without a password the form would stop at the length check and never try to write.
    if (tag == 5)
        h.type("edPASS", "abcd");
    h.env.execSql("DELETE FROM " + h.def.table + " WHERE id = 4");
    // Taken after the other copy's delete, so equality means that this one wrote nothing and did
    // not bring the row back.
    const QString before = h.rowsText();
    h.press(Qt::Key_F4);
    // The last message is compared because the number of questions before it depends on the mode:
    // one for an alteration, two for a delete.
    QCOMPARE(h.env.presenter.texts().last(),
             QString("Este registro foi alterado ou excluído por outro usuário. Os dados foram recarregados."));
    QCOMPARE(h.rowsText(), before);
    QVERIFY(h.cleared());
    QCOMPARE(nModo, 1);
    QCOMPARE(h.grid()->model()->rowCount(), 1);
}

// Another clerk saves the row this one is altering while the program waits for the user (on a
// server its notice arrives then): what the user typed stays on screen, and the save is
// refused instead of overwriting the other clerk's change.
void TstRegistries::rowChangedWhileTyping()
{
    Harness h(2, seedOf(2));
    h.clickRow("B1");
    h.press(Qt::Key_F2);
    h.type("edDESCR", "Mudado");
    // The other clerk changes the code while this form changes the name: a different column of the
    // same row is still a conflict.
    h.env.execSql("UPDATE tbCateg SET cod = 'B2' WHERE cod = 'B1'");
    // Keeps the event loop running, so that a notice from the server can arrive and be handled
    // before the typed text is checked.
    QTest::qWait(300);
    QCOMPARE(h.text("edDESCR"), QString("Mudado"));
    h.env.presenter.clear();
    h.press(Qt::Key_F4);
    QCOMPARE(h.env.presenter.texts().last(),
             QString("Este registro foi alterado ou excluído por outro usuário. Os dados foram recarregados."));
    // One row must remain under the new code B2, and the line below makes sure that it did not
    // receive the name typed here.
    QCOMPARE(h.env.rows("select cod, descr from tbCateg where cod like 'B%'").size(), 1);
    QCOMPARE(h.env.scalar("select count(*) from tbCateg where cod = 'B2' and descr = 'Mudado'").toInt(), 0);
}

// Limits cut at whole characters: typing or pasting an emoji or a letter with its accent
// into the last free place never leaves half of it; a huge paste keeps what fits.
void TstRegistries::wholeCharacters()
{
    Harness h(2);
    // Each looks like one character but takes two UTF-16 units, the unit in which the limits
    // count.
    const QString smile = QString::fromUtf8("\U0001F600"), accented = QString::fromUtf8("e\u0301");
    auto *descr = h.w<QLineEdit>("edDESCR");
    h.type("edDESCR", QString(49, 'a'));
    QApplication::clipboard()->setText(smile + "zz");
    descr->end(false);
    QTest::keyClick(descr, Qt::Key_V, Qt::ControlModifier);
    // One place is free and the emoji needs two. The paste ends at the first character that does
    // not fit, so a "z" is not put there in its stead.
    QCOMPARE(descr->text(), QString(49, 'a'));
    QApplication::clipboard()->setText("b" + smile);
    QTest::keyClick(descr, Qt::Key_V, Qt::ControlModifier);
    // Here "b" comes first and takes the last place; the emoji behind it is dropped whole.
    QCOMPARE(descr->text(), QString(49, 'a') + "b");

    auto *obs = h.w<QPlainTextEdit>("edObs");
    h.type("edObs", QString(253, 'o'));
    obs->moveCursor(QTextCursor::End);
    // After 253 letters the "x" makes 254. The accented letter would make 256, so it stays out,
    // and with it the "yy" that follows.
    QApplication::clipboard()->setText("x" + accented + "yy");
    QTest::keyClick(obs, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(obs->toPlainText(), QString(253, 'o') + "x"); // the accented e does not fit whole
    obs->clear();
    // Over a million characters, of which the first 255 are kept.
    QApplication::clipboard()->setText(QString(1 << 20, 'm'));
    QTest::keyClick(obs, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(obs->toPlainText(), QString(255, 'm'));
    // Typed into the last free place: an emoji does not fit in one unit.
    obs->clear();
    h.type("edObs", QString(254, 'o'));
    obs->moveCursor(QTextCursor::End);
    // The emoji has no key of its own, so the event is built by hand with the emoji as its text.
    // It is reused for the line edit further down.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, smile);
    QApplication::sendEvent(obs, &key);
    QCOMPARE(obs->toPlainText(), QString(254, 'o'));
    // The same in a line edit.
    h.type("edDESCR", QString(49, 'a'));
    QApplication::sendEvent(descr, &key);
    QCOMPARE(descr->text(), QString(49, 'a'));
    // The context menu's Paste cuts as Ctrl+V does (Qt's own would keep half the emoji).
    QApplication::clipboard()->setText(smile + "zz");
    descr->end(false);
    // Sent directly to the edit, which is how the menu gets opened without a real mouse.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), descr->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(descr, &menuEvent);
    QMenu *menu = nullptr;
    // Checks repeatedly until the menu exists as a child of the edit, and fails if it does not
    // appear in time.
    QTRY_VERIFY((menu = descr->findChild<QMenu *>()));
    QAction *pasteAction = nullptr;
    // The entry is recognised by the shortcut at the end of its text, written as the platform
    // writes it, so the language of the menu does not matter.
    for (QAction *a : menu->actions())
        if (a->text().endsWith(QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText)))
            pasteAction = a;
    QVERIFY(pasteAction);
    // Runs the entry without clicking it, so the menu is still open and has to be closed
    // afterwards.
    pasteAction->trigger();
    menu->close();
    QCOMPARE(descr->text(), QString(49, 'a'));
}

// Supplies main() with the QApplication that the widgets, the clipboard and the focus checks need.
QTEST_MAIN(TstRegistries)
#include "tst_registries.moc"
