// The inventory registry driven as a user would: the main window's navigation button,
// F1-F4, typing into the controls, answers to the dialogs; results read back from the
// database file through a separate connection.
#include "app/fMain.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "data/DtMod.h"
#include "registries/LongSpinBox.h"
#include "registries/MyComboBox2022.h"
#include "registries/cadInvent.h"
#include "support/formharness.h"
#include "widgets/DateEdit.h"
#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace
{

QString iso(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

QString today()
{
    return iso(QDate::currentDate());
}

// Categories and units with ids out of step with their positions, three items (7 with a
// history written in an order the form must put right, 3 with NULL dates and a category
// that no longer exists).
const char *kSeed = R"(
INSERT INTO tbCateg (id, cod, descr, ativo) VALUES (1, 'C1', 'Moveis', 0), (2, 'C2', 'Informatica', 1),
    (5, 'C5', 'Veiculos', 0);
INSERT INTO tbLocal (id, cod, descr, ativo) VALUES (1, 'L1', 'Almoxarifado', 0), (2, 'L2', 'Diretoria', 0),
    (7, 'L7', 'Sala 7', 1);
INSERT INTO tbInvent (id, cod, descr, id_cat, id_local, dt_comp, vl_comp, vid_util, obs, situa, dt_man, ativo,
    dt_incor, tp_incor) VALUES
    (1, 'MESA01', 'Mesa de reuniao', 1, 1, '2023-01-10', 1200, 5, 'Sala grande', 1, '2024-05-06', 2, '2023-01-15', 1),
    (3, 'CAD03', 'Cadeira', 99, 1, NULL, 80, 2, NULL, 0, '1899-12-30', 0, NULL, 0),
    (7, 'NOTE07', 'Notebook', 2, 2, '2024-01-20', 5000, 4, NULL, 0, NULL, 0, '2024-02-01', 1);
INSERT INTO plMovimento (id_inv, id_loc, tp_reg, nt_reg, st_ini, st_fim, data) VALUES
    (1, 1, '1', 'C', 'N', 'N', '2023-01-15'),
    (7, 2, '3', 'C', 'N', 'N', '2024-03-01'),
    (7, 1, '2', 'D', 'N', 'N', '2024-03-01'),
    (7, 1, '1', 'C', 'N', 'N', '2024-02-01'),
    (7, 9, '9', 'X', 'N', 'N', '2024-01-01');
)";

// The main window with the inventory form opened from its navigation button.
struct Harness : FormHarness {
    TfcadInvent *form = nullptr;

    explicit Harness(const QString &seed = kSeed)
        : FormHarness(1, seed, {1100, 720}), form(qobject_cast<TfcadInvent *>(FormHarness::form))
    {
        if (form)
            qyMov()->finishLoading(); // the history's rows come from a worker thread
    }

    Dataset *qyRec() const { return w<Dataset>("qyRec"); }
    Dataset *qyMov() const { return w<Dataset>("qyMov"); }
    QString text(const QString &name) const { return w<QLineEdit>(name)->text(); }

    // Picks an entry of a drop-down list by typing its first letters (a space would open
    // the list, so only the first word is typed).
    void pick(const QString &name, const QString &entry) const
    {
        QCOMPARE(FormHarness::pick(w<QComboBox>(name), entry.section(' ', 0, 0)), entry);
    }
    // Clicks the item's row in the grid.
    void clickItem(qint64 id, bool twice = false) const
    {
        if (!FormHarness::clickRow(w<QTableView>("gdRec"), 0, QString::number(id), twice))
            qFatal("item %lld not in the grid", id);
    }
    // F2/F3 on an item: click its row, then the mode key.
    void load(qint64 id, Qt::Key modeKey = Qt::Key_F2) const
    {
        clickItem(id);
        press(modeKey);
    }
    // The fields of a new item, as typed.
    void fillNew(const QString &cod, const QString &unit, const QString &incor = "15/03/2024") const
    {
        type("edDESCR", "Armario de aco");
        type("edCod", cod);
        pick("cbIDCAT", "Veiculos");
        type("edDTCOM", "10/03/2024");
        type("edVLCOM", "2500,5");
        pick("cbSITUA", "Regular");
        type("edVIDUTIL", "10");
        pick("cbAtivo", "Obsoleto");
        pick("cbIDLOC", unit);
        type("edDTINCOR", incor);
        pick("cbTPINCOR", "PERMUTA");
        type("edOBS", "Comprado em lote");
    }
    int count(const QString &sql) const { return env.scalar(sql).toInt(); }
    // A column of a grid by its field, top to bottom: the stored values (role EditRole) or
    // the shown texts.
    static QStringList gridColumn(const QTableView *grid, const QString &field, int role)
    {
        const auto *m = grid->model();
        auto *proxy = qobject_cast<const QAbstractProxyModel *>(m);
        auto *dm = qobject_cast<const DatasetModel *>(proxy ? proxy->sourceModel() : m);
        int col = 0;
        while (col < dm->columns().size() && dm->columns()[col].field != field)
            ++col;
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, col).data(role).toString();
        return out;
    }
    QStringList historyColumn(const QString &field, int role = Qt::EditRole) const
    {
        return gridColumn(w<QTableView>("DBGrid1"), field, role);
    }
    bool fieldsCleared() const
    {
        return text("edDESCR").isEmpty() && text("edCod").isEmpty() && text("edID") == "(AUTOM)" &&
               w<QComboBox>("cbIDCAT")->currentIndex() == -1 && w<QComboBox>("cbIDLOC")->currentIndex() == -1 &&
               w<DateEdit>("edDTINCOR")->isEmpty() && w<QDoubleSpinBox>("edVLCOM")->value() == 0 &&
               w<LongSpinBox>("edVIDUTIL")->value() == 0 && text("edVLDEP").isEmpty() &&
               w<QComboBox>("cbAtivo")->currentIndex() == 0 && w<QComboBox>("cbSITUA")->currentIndex() == 0 &&
               w<QComboBox>("cbTPINCOR")->currentIndex() == 0 && qyMov()->rowCount() == 0;
    }
};

} // namespace

class TstInventory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensReady();
    void includeWritesItemAndAcquisition();
    void includeRefusals_data();
    void includeRefusals();
    void alterUnit_data();
    void alterUnit();
    void sameItemMovedTwice();
    void deleteGuard();
    void depreciation_data();
    void depreciation();
    void loadsNullsAndMissingCodes();
    void historyOfOneItem();
    void enterSavesOnlyInItsControls_data();
    void enterSavesOnlyInItsControls();
    void failedMovementRollsBackItem_data();
    void failedMovementRollsBackItem();
    void doubleClickMakesTemplate();
};

void TstInventory::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void TstInventory::opensReady()
{
    Harness h;
    QVERIFY(h.form);
    QCOMPARE(h.form->caption(), QString("Cadastro de Bens e Materiais"));
    QCOMPARE(nModo, 1);
    // The edit area stays compact, the rest of the window is the item grid's.
    auto *pc = h.w<QTabWidget>("pcInv");
    QVERIFY(h.w<QWidget>("Panel1")->height() <= 41);
    QVERIFY2(pc->height() <= 240, qPrintable(QString::number(pc->height())));
    QCOMPARE(pc->currentWidget()->objectName(), QString("tsCad"));
    QCOMPARE(pc->tabText(0), QString("Dados do Cadastro"));
    QCOMPARE(pc->tabText(1), QString("Histórico"));
    QVERIFY(h.fieldsCleared());
    QCOMPARE(QApplication::focusWidget(), h.w("edDESCR"));
    QVERIFY(h.w<QLineEdit>("edID")->isReadOnly());
    QCOMPARE(h.w<QLineEdit>("edCod")->maxLength(), 8);
    QCOMPARE(h.w<QLineEdit>("edCod")->placeholderText(), QString("(Código)"));
    QCOMPARE(h.w<QLineEdit>("edDESCR")->placeholderText(), QString("(Descrição)"));

    // The lists: every row in the query's order, the id as the code.
    auto *cat = h.w<TMyComboBox>("cbIDCAT");
    QCOMPARE(cat->Codigos(), (QStringList{"1", "2", "5"}));
    QCOMPARE(cat->itemText(2), QString("Veiculos"));
    QCOMPARE(h.w<TMyComboBox>("cbIDLOC")->Codigos(), (QStringList{"1", "2", "7"}));
    QCOMPARE(h.w<QComboBox>("cbAtivo")->count(), 5);
    QCOMPARE(h.w<QComboBox>("cbTPINCOR")->itemText(3), QString("TRANSFERÊNCIA"));
    QCOMPARE(h.w<LongSpinBox>("edVIDUTIL")->minimum(), std::numeric_limits<qint64>::min());
    QCOMPARE(h.w<LongSpinBox>("edVIDUTIL")->maximum(), std::numeric_limits<qint64>::max());
    QVERIFY(h.w<DateEdit>("edDTMAN")->hasTodayButton());
    QVERIFY(!h.w<DateEdit>("edDTCOM")->hasTodayButton());

    // Tab walks the controls of the first tab in their order; the read-only ones (Valor
    // Depreciado, Ident.) are passed by, and look read-only.
    for (const char *name : {"edVLDEP", "edID"}) {
        auto *ro = h.w<QLineEdit>(name);
        QVERIFY2(ro->isReadOnly() && !(ro->focusPolicy() & Qt::TabFocus), name);
        QCOMPARE(ro->palette().color(QPalette::Base), ro->palette().color(QPalette::Window));
    }
    const QStringList order{"cbIDCAT", "edDTCOM", "edVLCOM",   "cbSITUA",   "edVIDUTIL", "cbAtivo",
                            "edDTMAN", "cbIDLOC", "edDTINCOR", "cbTPINCOR", "edOBS"};
    h.w("cbIDCAT")->setFocus();
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < order.size(); ++i) {
        h.press(Qt::Key_Tab);
        QWidget *f = QApplication::focusWidget();
        while (f && f->objectName().isEmpty() && f->parentWidget())
            f = f->parentWidget(); // a spin box's inner edit
        walked << (f ? f->objectName() : QString());
    }
    QCOMPARE(walked, order);

    // The grids: captions in words, hidden columns hidden.
    auto *grid = h.w<QTableView>("gdRec");
    QCOMPARE(grid->model()->columnCount(), 22);
    QCOMPARE(grid->model()->headerData(4, Qt::Horizontal).toString(), QString("Categoria"));
    QVERIFY(grid->isColumnHidden(3) && grid->isColumnHidden(5));
    QCOMPARE(grid->model()->rowCount(), 3);
    auto *hist = h.w<QTableView>("DBGrid1");
    QCOMPARE(hist->model()->columnCount(), 15);
    for (int c : {0, 1, 4, 7, 8, 13, 14})
        QVERIFY2(hist->isColumnHidden(c), qPrintable(QString::number(c)));
    QCOMPARE(hist->model()->headerData(2, Qt::Horizontal).toString(), QString("Movimento"));
    QCOMPARE(hist->model()->rowCount(), 0); // include mode: no history

    // The description stops at its column's width and says so.
    h.type("edDESCR", QString(77, 'd'));
    QCOMPARE(h.text("edDESCR").size(), 50);
    QCOMPARE(h.w("edDESCR")->toolTip(), QString("Limite de 50 caracteres atingido."));
    h.w<QLineEdit>("edDESCR")->clear();
}

void TstInventory::includeWritesItemAndAcquisition()
{
    Harness h;
    h.fillNew("ARM-1", "Sala 7");
    h.press(Qt::Key_F4);

    QCOMPARE(h.env.presenter.texts(), QStringList{"Confirmar Inclusão deste Registro?"});
    QCOMPARE(h.env.presenter.shown.first().caption, QString("Inclusão"));
    const auto item = h.env.rows("select descr, cod, id_cat, id_local, dt_comp, vl_comp, vid_util, situa, ativo,"
                                 " dt_man, dt_incor, tp_incor, obs, us_inc, dt_inc, us_alt, id from tbInvent"
                                 " where cod = 'ARM-1'");
    QCOMPARE(item.size(), 1);
    const QVariantList r = item.first();
    QCOMPARE(r[0].toString(), QString("Armario de aco"));
    QCOMPARE(r[2].toInt(), 5);
    QCOMPARE(r[3].toInt(), 7);
    QCOMPARE(r[4].toString(), QString("2024-03-10"));
    QCOMPARE(r[5].toDouble(), 2500.5);
    QCOMPARE(r[6].toInt(), 10);
    QCOMPARE(r[7].toInt(), 1);
    QCOMPARE(r[8].toInt(), 3);
    QVERIFY(r[9].isNull()); // no maintenance date
    QCOMPARE(r[10].toString(), QString("2024-03-15"));
    QCOMPARE(r[11].toInt(), 2);
    QCOMPARE(r[12].toString(), QString("Comprado em lote"));
    QCOMPARE(r[13].toString(), QString("ADMIN"));
    QCOMPARE(r[14].toString(), today());
    QVERIFY(r[15].isNull());

    // Exactly one movement row: the acquisition, dated with the incorporation date.
    const auto mov = h.env.rows("select id_inv, id_loc, tp_reg, nt_reg, st_ini, st_fim, data, dt_inc, us_inc,"
                                " cd_mov, valor, obs from plMovimento where id > 5");
    QCOMPARE(mov.size(), 1);
    QCOMPARE(mov[0][0].toLongLong(), r[16].toLongLong());
    QCOMPARE(mov[0].mid(1, 8), (QVariantList{7, "1", "C", "N", "N", "2024-03-15", today(), "ADMIN"}));
    QVERIFY(mov[0][9].isNull() && mov[0][10].isNull() && mov[0][11].isNull());

    // Back in include mode with cleared fields; the grid shows the new item.
    QCOMPARE(nModo, 1);
    QVERIFY(h.fieldsCleared());
    QCOMPARE(h.form->modoInc(), 1);
    QCOMPARE(h.w<QTableView>("gdRec")->model()->rowCount(), 4);
    // Its history is there at once, without a new read of the table.
    h.load(r[16].toLongLong());
    QCOMPARE(h.historyColumn("ds_reg"), QStringList{"ADQUIRIDO POR (EM USO)"});
    QCOMPARE(h.historyColumn("ds_loc"), QStringList{"Sala 7"});
}

void TstInventory::includeRefusals_data()
{
    QTest::addColumn<QString>("cod");
    QTest::addColumn<QStringList>("blank"); // controls left empty
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    const QString campo = "Você deve preencher o campo \"%1\" corretamente.";
    QTest::newRow("code taken") << "NOTE07" << QStringList{} << "Este(a) \"Inventário\" já está cadastrado."
                                << "";
    QTest::newRow("no code") << "" << QStringList{} << campo.arg("Código") << "edCod";
    QTest::newRow("no description") << "X1" << QStringList{"edDESCR"} << campo.arg("Descrição do Inventário (Bem)")
                                    << "edDESCR";
    QTest::newRow("no category") << "X1" << QStringList{"cbIDCAT"} << campo.arg("Categoria") << "cbIDCAT";
    QTest::newRow("no unit") << "X1" << QStringList{"cbIDLOC"} << campo.arg("Local") << "cbIDLOC";
    QTest::newRow("no incorporation date")
        << "X1" << QStringList{"edDTINCOR"} << campo.arg("Data da Incorporação") << "edDTINCOR";
    QTest::newRow("incorporation date not a date")
        << "X1" << QStringList{"badDate"} << campo.arg("Data da Incorporação") << "edDTINCOR";
    QTest::newRow("answered No") << "X1" << QStringList{"no"} << "Confirmar Inclusão deste Registro?"
                                 << "";
}

void TstInventory::includeRefusals()
{
    QFETCH(QString, cod);
    QFETCH(QStringList, blank);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    Harness h;
    h.fillNew(cod.isEmpty() ? "tmp" : cod, "Diretoria");
    if (cod.isEmpty())
        h.w<QLineEdit>("edCod")->clear();
    for (const QString &b : blank) {
        if (b == "edDESCR")
            h.w<QLineEdit>(b)->clear();
        else if (b.startsWith("cb"))
            h.w<QComboBox>(b)->setCurrentIndex(-1);
        else if (b == "edDTINCOR")
            h.w<DateEdit>(b)->clearDate();
        else if (b == "badDate")
            h.type("edDTINCOR", "31022024");
        else if (b == "no")
            h.env.presenter.answers << IDNO;
    }
    const auto before = h.env.rows("select * from tbInvent order by id");
    const QString typedDescr = h.text("edDESCR");
    h.press(Qt::Key_F4);

    QCOMPARE(h.env.presenter.texts(), QStringList{message});
    if (!focus.isEmpty())
        QCOMPARE(QApplication::focusWidget(), h.w(focus));
    QCOMPARE(h.env.rows("select * from tbInvent order by id"), before);
    QCOMPARE(h.count("select count(*) from plMovimento"), 5);
    QCOMPARE(h.text("edDESCR"), typedDescr); // nothing lost
    QCOMPARE(nModo, 1);

    if (cod == "NOTE07") { // the same code in another letter case is another code
        h.env.presenter.clear();
        h.type("edCod", "note07");
        h.press(Qt::Key_F4);
        QCOMPARE(h.count("select count(*) from tbInvent where cod = 'note07'"), 1);
    }
}

void TstInventory::alterUnit_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("answer");  // to the unit question
    QTest::addColumn<QDate>("moved"); // answer to the transfer date (null: cancelled)
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("rows"); // new movement rows: "id_loc tp nt data"
    const QString alter = "Confirmar Alteração deste Registro?", move = "Mudar o Local atual do item sleceionado?",
                  when = "Data da transferência:";
    QTest::newRow("same unit") << "Almoxarifado" << int(IDYES) << QDate() << QStringList{alter} << QStringList{};
    QTest::newRow("new unit, Yes") << "Diretoria" << int(IDYES) << QDate(2024, 6, 30) << QStringList{alter, move, when}
                                   << QStringList{"1 2 D 2024-06-30", "2 3 C 2024-06-30"};
    QTest::newRow("moved the day it came")
        << "Diretoria" << int(IDYES) << QDate(2023, 1, 10) << QStringList{alter, move, when}
        << QStringList{"1 2 D 2023-01-10", "2 3 C 2023-01-10"};
    QTest::newRow("new unit, No") << "Diretoria" << int(IDNO) << QDate() << QStringList{alter, move} << QStringList{};
    QTest::newRow("date cancelled") << "Diretoria" << int(IDYES) << QDate() << QStringList{alter, move, when}
                                    << QStringList{};
    const QString range = QString("A data da transferência deve estar entre 10/01/2023 e %1.")
                              .arg(QDate::currentDate().toString("dd/MM/yyyy"));
    QTest::newRow("before the incorporation")
        << "Diretoria" << int(IDYES) << QDate(2023, 1, 9) << QStringList{alter, move, when, range} << QStringList{};
    QTest::newRow("after today") << "Diretoria" << int(IDYES) << QDate::currentDate().addDays(1)
                                 << QStringList{alter, move, when, range} << QStringList{};
}

void TstInventory::alterUnit()
{
    QFETCH(QString, unit);
    QFETCH(int, answer);
    QFETCH(QDate, moved);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, rows);
    Harness h;
    h.load(1);
    QCOMPARE(nModo, 2);
    QCOMPARE(h.text("edID"), QString("1"));
    QCOMPARE(h.historyColumn("tp_reg"), QStringList{"1"});
    h.type("edDESCR", "Mesa redonda");
    h.type("edCod", "NOTE07"); // another item's code: accepted when altering
    h.pick("cbIDLOC", unit);
    h.type("edDTINCOR", "10/01/2023"); // the transfer may not be dated before this
    h.env.presenter.answers << IDYES << answer;
    h.env.presenter.dates << moved;
    h.press(Qt::Key_F4);

    QCOMPARE(h.env.presenter.texts(), questions);
    if (questions.size() > 1)
        QCOMPARE(h.env.presenter.shown[1].caption, QString("Mudança de Local"));
    QStringList written;
    for (const auto &r : h.env.rows("select id_loc, tp_reg, nt_reg, data, id_inv, st_ini, st_fim, dt_inc, us_inc"
                                    " from plMovimento where id > 5 order by id")) {
        written << QString("%1 %2 %3 %4").arg(r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString());
        QCOMPARE(r.mid(4), (QVariantList{1, "N", "N", today(), "ADMIN"}));
    }
    QCOMPARE(written, rows);

    const auto item = h.env.rows("select descr, cod, id_local, us_alt, dt_alt from tbInvent where id = 1").first();
    if (unit != "Almoxarifado" && rows.isEmpty()) {
        // Nothing written, the form as it was: still altering item 1 with what was typed.
        QCOMPARE(item, (QVariantList{"Mesa de reuniao", "MESA01", 1, QVariant(), QVariant()}));
        QCOMPARE(nModo, 2);
        QCOMPARE(h.text("edDESCR"), QString("Mesa redonda"));
        QCOMPARE(h.text("edID"), QString("1"));
        QCOMPARE(h.w<QComboBox>("cbIDLOC")->currentText(), unit);
        return;
    }
    QCOMPARE(item, (QVariantList{"Mesa redonda", "NOTE07", unit == "Diretoria" ? 2 : 1, "ADMIN", today()}));
    QCOMPARE(nModo, 1);
    QVERIFY(h.fieldsCleared());
    // The new rows show in the item's history at once, after the ones read at the start.
    h.load(1);
    QCOMPARE(h.historyColumn("tp_reg").size(), 1 + rows.size());
    if (!rows.isEmpty())
        QCOMPARE(h.historyColumn("ds_reg").mid(1), (QStringList{"SAIU DE (ORIGEM)", "ENTROU EM (DESTINO)"}));
}

// Two copies of the program on one file (here a second connection): both loaded item 1 in
// unit 1; the other moved it to unit 7 first. This copy's move from unit 1 is refused, the
// file keeps the other's move alone, and the form shows the item as it now is.
void TstInventory::sameItemMovedTwice()
{
    Harness h;
    h.load(1);
    h.pick("cbIDLOC", "Diretoria");
    h.env.execSql("UPDATE tbInvent SET id_local = 7 WHERE id = 1;"
                  "INSERT INTO plMovimento (id_inv, id_loc, tp_reg, nt_reg, st_ini, st_fim, data) VALUES"
                  " (1, 1, '2', 'D', 'N', 'N', '2024-05-01'), (1, 7, '3', 'C', 'N', 'N', '2024-05-01');");
    const auto before = h.env.rows("select * from plMovimento order by id");
    h.press(Qt::Key_F4);
    QCOMPARE(h.env.presenter.texts().last(),
             QString("Este registro foi alterado ou excluído por outro usuário. Os dados foram recarregados."));
    QCOMPARE(h.env.rows("select * from plMovimento order by id"), before);
    QCOMPARE(h.env.scalar("select id_local from tbInvent where id = 1").toInt(), 7);
    QCOMPARE(nModo, 2);
    QCOMPARE(h.text("edID"), QString("1"));
    QCOMPARE(h.w<QComboBox>("cbIDLOC")->currentText(), QString("Sala 7"));
    QCOMPARE(h.historyColumn("tp_reg"), (QStringList{"1", "2", "3"}));

    // Moving it on from where it now stands is a plain move again.
    h.pick("cbIDLOC", "Diretoria");
    h.env.presenter.clear();
    h.press(Qt::Key_F4);
    QCOMPARE(h.env.rows("select id_loc, tp_reg from plMovimento where id > 7 order by id"),
             (QList<QVariantList>{{7, "2"}, {2, "3"}}));
}

void TstInventory::deleteGuard()
{
    Harness h;
    // With history: refused before any question.
    h.load(7, Qt::Key_F3);
    QCOMPARE(nModo, 3);
    h.press(Qt::Key_F4);
    QCOMPARE(h.env.presenter.texts(), QStringList{"Há histórico para este Item. Ele não poder ser excluído!"});
    QCOMPARE(h.count("select count(*) from tbInvent where id = 7"), 1);

    // Without history, but the required fields must be filled (item 3 has no incorporation date).
    h.env.presenter.clear();
    h.load(3, Qt::Key_F3);
    QCOMPARE(h.qyMov()->rowCount(), 0);
    h.press(Qt::Key_F4);
    QCOMPARE(h.env.presenter.texts(), QStringList{"Você deve preencher o campo \"Categoria\" corretamente."});
    h.pick("cbIDCAT", "Moveis");
    h.type("edDTINCOR", "01/01/2020");
    h.env.presenter.clear();
    h.env.presenter.answers << IDYES << IDNO;
    h.press(Qt::Key_F4);
    QCOMPARE(h.env.presenter.texts(),
             (QStringList{"Confirmar EXCLUSÃO deste Registro?", "Tem CERTEZA que dejesa EXCLUIR este Registro?"}));
    QCOMPARE(h.count("select count(*) from tbInvent where id = 3"), 1);
    h.env.presenter.clear();
    h.press(Qt::Key_F4); // Yes, Yes
    QCOMPARE(h.env.presenter.shown.size(), 2);
    QCOMPARE(h.env.presenter.shown[0].caption, QString("Exclusão"));
    QCOMPARE(h.count("select count(*) from tbInvent where id = 3"), 0);
    QCOMPARE(h.count("select count(*) from plMovimento"), 5);
    QCOMPARE(nModo, 1);
    QVERIFY(h.fieldsCleared());
}

void TstInventory::depreciation_data()
{
    QTest::addColumn<int>("daysAgo"); // INT_MIN: no purchase date
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("life");
    QTest::addColumn<QString>("shown");
    QTest::newRow("bought today") << 0 << 1200.0 << 1 << "1.200,00";
    QTest::newRow("30 days: no whole month") << 30 << 1200.0 << 1 << "1.200,00";
    QTest::newRow("31 days") << 31 << 1200.0 << 1 << "1.100,00";
    QTest::newRow("365 days") << 365 << 1200.0 << 1 << "100,00";
    QTest::newRow("366 days") << 366 << 1200.0 << 1 << "0,00";
    // Past its useful life an item keeps 0,00 (it once went on to -600,00), and a purchase
    // still to come depreciates nothing yet (it once counted like a past one).
    QTest::newRow("548 days: held at zero") << 548 << 1200.0 << 1 << "0,00";
    QTest::newRow("future date: nothing yet") << -31 << 1200.0 << 1 << "1.200,00";
    QTest::newRow("large value") << 0 << 1234567.5 << 10 << "1.234.567,50";
    QTest::newRow("life 0: nothing") << 31 << 1200.0 << 0 << "";
    QTest::newRow("no purchase date: nothing") << INT_MIN << 1200.0 << 1 << "";
}

void TstInventory::depreciation()
{
    QFETCH(int, daysAgo);
    QFETCH(double, value);
    QFETCH(int, life);
    QFETCH(QString, shown);
    const QString comp = daysAgo == INT_MIN ? "NULL" : "'" + iso(QDate::currentDate().addDays(-daysAgo)) + "'";
    Harness h(QString("INSERT INTO tbInvent (id, cod, descr, id_cat, id_local, dt_comp, vl_comp, vid_util, dt_incor)"
                      " VALUES (4, 'D4', 'Item', 1, 1, %1, %2, %3, '2020-01-01');")
                  .arg(comp)
                  .arg(value, 0, 'f', 2)
                  .arg(life));
    h.load(4);
    QCOMPARE(h.text("edVLDEP"), shown);
    QCOMPARE(h.text("edID"), QString("4")); // the steps after it still run
    // Not recomputed while editing; emptied by the next include.
    h.type("edVLCOM", "10");
    QCOMPARE(h.text("edVLDEP"), shown);
    h.press(Qt::Key_F1);
    h.press(Qt::Key_F1);
    QCOMPARE(h.text("edVLDEP"), QString());
}

void TstInventory::loadsNullsAndMissingCodes()
{
    Harness h;
    h.load(3);
    QVERIFY(h.w<DateEdit>("edDTCOM")->isEmpty());
    QVERIFY(h.w<DateEdit>("edDTINCOR")->isEmpty());
    QCOMPARE(h.text("edDTMAN"), QString());                  // a stored 30/12/1899 too
    QCOMPARE(h.w<QComboBox>("cbIDCAT")->currentIndex(), -1); // category 99 has no entry
    QCOMPARE(h.w<QComboBox>("cbIDLOC")->currentText(), QString("Almoxarifado"));
    QCOMPARE(h.text("edVLDEP"), QString());
    QCOMPARE(h.w<QTableView>("gdRec")->model()->index(1, 4).data().toString(), QString()); // categ of item 3

    h.load(1);
    QCOMPARE(h.text("edDESCR"), QString("Mesa de reuniao"));
    QCOMPARE(h.text("edDTCOM"), QString("10/01/2023"));
    QCOMPARE(h.text("edDTMAN"), QString("06/05/2024"));
    QCOMPARE(h.text("edDTINCOR"), QString("15/01/2023"));
    QCOMPARE(h.w<QDoubleSpinBox>("edVLCOM")->text(), QString("1.200,00"));
    QCOMPARE(h.w<QComboBox>("cbSITUA")->currentText(), QString("Regular"));
    QCOMPARE(h.w<QComboBox>("cbAtivo")->currentText(), QString("Em Desuso"));
    QCOMPARE(h.w<QComboBox>("cbTPINCOR")->currentText(), QString("AQUISIÇÃO"));
    QCOMPARE(h.w<QPlainTextEdit>("edOBS")->toPlainText(), QString("Sala grande"));
    QCOMPARE(h.w<LongSpinBox>("edVIDUTIL")->value(), 5);
    QCOMPARE(h.w<QComboBox>("cbIDCAT")->currentText(), QString("Moveis"));
    // The item grid shows the same texts for the stored codes.
    auto *g = h.w<QTableView>("gdRec");
    QCOMPARE((QStringList{Harness::gridColumn(g, "situa", Qt::DisplayRole).value(0),
                          Harness::gridColumn(g, "ativo", Qt::DisplayRole).value(0),
                          Harness::gridColumn(g, "tp_incor", Qt::DisplayRole).value(0)}),
             (QStringList{"Regular", "Em Desuso", "AQUISIÇÃO"}));
    QCOMPARE(Harness::gridColumn(g, "situa", Qt::EditRole).value(0), QString("1"));
}

void TstInventory::historyOfOneItem()
{
    Harness h;
    h.load(7);
    QCOMPARE(h.qyMov()->filterText(), QString(" id_inv = 7"));
    QCOMPARE(h.historyColumn("id_inv"), QStringList(4, "7"));
    QCOMPARE(h.historyColumn("tp_reg"), (QStringList{"9", "1", "2", "3"})); // by date, then kind
    // Known kinds show as words; an unknown code as it is stored.
    QCOMPARE(h.historyColumn("tp_reg", Qt::DisplayRole),
             (QStringList{"9", "ADQUIRIDO POR (EM USO)", "SAIU DE (ORIGEM)", "ENTROU EM (DESTINO)"}));
    QCOMPARE(h.historyColumn("ds_reg"),
             (QStringList{"", "ADQUIRIDO POR (EM USO)", "SAIU DE (ORIGEM)", "ENTROU EM (DESTINO)"}));
    QCOMPARE(h.historyColumn("ds_loc"), (QStringList{"", "Almoxarifado", "Almoxarifado", "Diretoria"}));
    auto *grid = h.w<QTableView>("DBGrid1");
    QCOMPARE(grid->model()->rowCount(), 4);
    QCOMPARE(grid->model()->index(1, 3).data().toString(), QString("01/02/2024"));

    // Include mode empties it; F2 on another item shows that one's.
    h.press(Qt::Key_F1);
    QCOMPARE(h.qyMov()->filterText(), QString(" id_inv = -1"));
    QCOMPARE(grid->model()->rowCount(), 0);
    h.load(1);
    QCOMPARE(h.historyColumn("tp_reg"), QStringList{"1"});
}

void TstInventory::enterSavesOnlyInItsControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("saves");
    for (const char *c : {"edCod", "cbIDLOC", "edDTINCOR", "cbTPINCOR"})
        QTest::newRow(c) << QString(c) << true;
    for (const char *c : {"edDESCR", "cbIDCAT", "edDTCOM", "edVLCOM", "edVIDUTIL", "cbAtivo", "edDTMAN"})
        QTest::newRow(c) << QString(c) << false;
}

void TstInventory::enterSavesOnlyInItsControls()
{
    QFETCH(QString, control);
    QFETCH(bool, saves);
    Harness h;
    h.fillNew("ENTER1", "Diretoria");
    QWidget *c = h.w(control);
    c->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(h.count("select count(*) from tbInvent where cod = 'ENTER1'"), saves ? 1 : 0);
    QCOMPARE(h.env.presenter.texts(), saves ? QStringList{"Confirmar Inclusão deste Registro?"} : QStringList{});
}

void TstInventory::failedMovementRollsBackItem_data()
{
    QTest::addColumn<bool>("include");
    QTest::newRow("include") << true;
    QTest::newRow("alter with a new unit") << false;
}

void TstInventory::failedMovementRollsBackItem()
{
    QFETCH(bool, include);
    Harness h;
    h.env.refuse("plMovimento", "insert", {}, "movimento recusado");
    const auto before = h.env.rows("select * from tbInvent order by id");
    if (include) {
        h.fillNew("ARM-2", "Diretoria");
    } else {
        h.load(1);
        h.type("edDESCR", "Mesa alterada");
        h.pick("cbIDLOC", "Sala 7");
    }
    const int mode = nModo;
    const int items = h.qyRec()->rowCount();
    const int history = h.qyMov()->rowCount();
    h.press(Qt::Key_F4);

    // SQLite's message in the general error box; the item row went with the failed movement.
    const ShownDialog last = h.env.presenter.shown.last();
    QCOMPARE(last.caption, QString("Ordavel"));
    QVERIFY2(last.text.contains("movimento recusado"), qPrintable(last.text));
    QCOMPARE(h.env.rows("select * from tbInvent order by id"), before);
    QCOMPARE(h.count("select count(*) from plMovimento"), 5);
    QVERIFY(!DM->DBTRANS.Active());
    // The form as it was: mode, fields, rows held in memory.
    QCOMPARE(nModo, mode);
    QCOMPARE(h.qyRec()->rowCount(), items);
    QCOMPARE(h.qyMov()->rowCount(), history);
    QCOMPARE(h.text("edID"), include ? QString("(AUTOM)") : QString("1"));
    QCOMPARE(h.text("edDESCR"), include ? QString("Armario de aco") : QString("Mesa alterada"));
    if (!include) {
        QVERIFY(h.qyRec()->locate("id", 1));
        QCOMPARE(h.qyRec()->value("id_local").toInt(), 1);
        QCOMPARE(h.qyRec()->value("descr").toString(), QString("Mesa de reuniao"));
    }

    // Once the database accepts the rows again, the same confirmation goes through.
    h.env.allow("plMovimento");
    h.env.presenter.clear();
    h.press(Qt::Key_F4);
    QCOMPARE(h.count("select count(*) from plMovimento"), include ? 6 : 7);
    QCOMPARE(nModo, 1);
}

void TstInventory::doubleClickMakesTemplate()
{
    Harness h;
    h.clickItem(7, true);
    QCOMPARE(h.text("edDESCR"), QString("Notebook"));
    QCOMPARE(h.text("edID"), QString("(AUTOM)"));
    QCOMPARE(h.qyMov()->rowCount(), 0);
    QCOMPARE(h.form->modoInc(), 0);
    h.type("edCod", "NOTE08");
    h.press(Qt::Key_F4);
    QCOMPARE(h.count("select count(*) from tbInvent where cod = 'NOTE08' and descr = 'Notebook'"), 1);

    // A first F1 after a load keeps the values, a second one clears them.
    h.clickItem(1, true);
    h.press(Qt::Key_F1);
    QCOMPARE(h.text("edDESCR"), QString("Mesa de reuniao"));
    h.press(Qt::Key_F1);
    QVERIFY(h.fieldsCleared());

    // In alter mode a double click loads another item with its id and history.
    h.load(1);
    h.clickItem(7, true);
    QCOMPARE(h.text("edID"), QString("7"));
    QCOMPARE(h.qyMov()->rowCount(), 4);
}

QTEST_MAIN(TstInventory)
#include "tst_inventory.moc"
