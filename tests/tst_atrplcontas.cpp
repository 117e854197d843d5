// The assignment of accounts to units driven as a user would, through the main window.
#include "app/fMain.h"
#include "data/Dataset.h"
#include "data/DtMod.h"
#include "registries/RecordForm.h"
#include "support/formharness.h"
#include "ui/WorkForm.h"
#include "widgets/LookupCombo.h"
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

namespace
{

QString today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

// Units and accounts with ids out of step with their positions; unit 7 has no location
// text; assignment 3 points to a unit that is gone.
const char *kSeed = R"(
INSERT INTO tbLocal (id, cod, descr, local) VALUES (5, 'L5', 'Diretoria', 'Predio A'), (2, 'L2', 'Almoxarifado', 'Galpao'),
    (7, 'L7', 'Sala 7', NULL);
INSERT INTO tbPlContas (id, cod, descr, ativo) VALUES (8, '3.1', 'Energia', 0), (4, '1.1', 'Agua', 1), (6, '2.1', 'Limpeza', 4);
INSERT INTO atrPlContas (id, id_loc, id_plc, compt, vl_bas) VALUES (1, 5, 8, 0, 1234.5), (2, 7, 4, 2, 10),
    (3, 99, 6, -1, 0), (4, 2, 6, NULL, -3.25);
)";

struct Harness : FormHarness {
    explicit Harness(const QString &seed = kSeed) : FormHarness(7, seed) {}

    Dataset *qyRec() const { return w<Dataset>("QYREC"); }
    QTableView *grid() const { return w<QTableView>("GDREC"); }
    LookupCombo *unit() const { return w<LookupCombo>("cbIDLOC"); }
    LookupCombo *account() const { return w<LookupCombo>("cbIDPLC"); }
    QComboBox *compt() const { return w<QComboBox>("cbCOMPT"); }
    QDoubleSpinBox *value() const { return w<QDoubleSpinBox>("edVLBAS"); }
    QString id() const { return w<QLineEdit>("edID")->text(); }
    int modoInc() const { return static_cast<RecordForm *>(form)->modoInc(); }
    void pick(QComboBox *c, const QString &entry) const { QCOMPARE(FormHarness::pick(c, entry), entry); }
    void typeValue(const QString &t) const
    {
        value()->setFocus();
        value()->selectAll();
        QTest::keyClicks(value(), t);
    }
    // The controls as shown.
    QString shown() const
    {
        return QStringList{unit()->currentText(), account()->currentText(), compt()->currentText(),
                           QLocale().toString(value()->value(), 'f', 2), id()}
            .join('|');
    }
    int rowOfId(qint64 id) const
    {
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            if (grid()->model()->index(r, 0).data().toLongLong() == id)
                return r;
        return -1;
    }
    void clickRow(qint64 id, bool twice = false) const
    {
        if (!FormHarness::clickRow(grid(), 0, QString::number(id), twice))
            qFatal("assignment %lld not in the grid", id);
    }
    QString cell(qint64 id, int column) const { return grid()->model()->index(rowOfId(id), column).data().toString(); }
    int count() const { return env.scalar("select count(*) from atrPlContas").toInt(); }
};

} // namespace

class TstAtrPlContas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensReady();
    void gridShowsNamesAndCompetence();
    void includeKeepsLastValues();
    void pairRefusedOnIncludeOnly();
    void samePairFromTwoCopies();
    void requiredBoxes();
    void alterAndDelete();
    void ctrlDeleteAsksFirst();
    void refusedWrite_data();
    void refusedWrite();
    void closeClosesQueries();
};

void TstAtrPlContas::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void TstAtrPlContas::opensReady()
{
    Harness h;
    QCOMPARE(h.form->caption(), QString("Atribuição de Plano de Contas"));
    QCOMPARE(nModo, 1);
    QCOMPARE(h.modoInc(), 1);
    QCOMPARE(h.id(), QString("(AUTOM)"));
    QCOMPARE(h.unit()->currentIndex(), -1);
    QCOMPARE(h.account()->currentIndex(), -1);
    QCOMPARE(h.compt()->currentIndex(), -1);
    QCOMPARE(h.compt()->count(), 3);
    QCOMPARE(h.compt()->itemText(2), QString("Próximo Mês"));
    QCOMPARE(h.value()->value(), 0.0);
    QCOMPARE(h.value()->text(), QString("0,00"));

    // The lists: every row in the database's order; two columns in the list, no header;
    // the box shows the name, the value is the id.
    QCOMPARE(h.unit()->count(), 3);
    auto *list = qobject_cast<QTableView *>(h.unit()->view());
    QVERIFY(list);
    QVERIFY(list->horizontalHeader()->isHidden());
    QCOMPARE(list->model()->columnCount(), 2);
    QCOMPARE(list->model()->index(0, 0).data().toString(), QString("L2"));
    QCOMPARE(list->model()->index(0, 1).data().toString(), QString("Almoxarifado"));
    h.unit()->setFocus();
    QTest::keyClicks(h.unit(), "Alm"); // typing searches the names
    QCOMPARE(h.unit()->currentText(), QString("Almoxarifado"));
    QCOMPARE(h.unit()->value().toInt(), 2);
    h.pick(h.account(), "Limpeza");
    QCOMPARE(h.account()->value().toInt(), 6);
    QCOMPARE(h.account()->itemText(2), QString("Energia"));

    // Tab: unit, account, grid, competence, value; the ident is skipped. In the grid Tab
    // goes from cell to cell and leaves it after the last one.
    h.unit()->setFocus();
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 4; ++i) {
        if (h.grid()->hasFocus()) {
            auto *m = h.grid()->model();
            h.grid()->setCurrentIndex(m->index(m->rowCount() - 1, m->columnCount() - 1));
        }
        h.press(Qt::Key_Tab);
        QWidget *f = QApplication::focusWidget();
        while (f && f->objectName().isEmpty())
            f = f->parentWidget();
        walked << f->objectName();
    }
    QCOMPARE(walked, (QStringList{"cbIDLOC", "cbIDPLC", "GDREC", "cbCOMPT", "edVLBAS"}));

    // Mode messages move no focus.
    h.value()->setFocus();
    h.press(Qt::Key_F2);
    QVERIFY(h.value()->hasFocus());
}

void TstAtrPlContas::gridShowsNamesAndCompetence()
{
    Harness h;
    auto *m = h.grid()->model();
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"Ident.", "Localização", "Plano de Contas", "Valor Base", "Competência", "compt",
                                  "Unidade (Ident.)", "Conta (Ident.)", "Valor Efetivo", "Efetivado em", "St. Inicial",
                                  "St. Final", "Incluído em", "Incluído por", "Alterado em", "Alterado por"}));
    QVERIFY(h.grid()->isColumnHidden(5));
    // local is the unit's location text, not its name; a missing unit shows nothing.
    QCOMPARE(h.cell(1, 1), QString("Predio A"));
    QCOMPARE(h.cell(2, 1), QString());
    QCOMPARE(h.cell(3, 1), QString());
    QCOMPARE(h.cell(1, 2), QString("Energia"));
    QCOMPARE(h.cell(1, 3), QString("1.234,50"));
    QCOMPARE(h.cell(4, 3), QString("-3,25"));
    QCOMPARE(h.cell(1, 4), QString("Mês Anterior"));
    QCOMPARE(h.cell(2, 4), QString("Próximo Mês"));
    QCOMPARE(h.cell(3, 4), QString("Mês Atual"));
    QCOMPARE(h.cell(4, 4), QString("Mês Atual"));
}

void TstAtrPlContas::includeKeepsLastValues()
{
    Harness h;
    auto &p = h.env.presenter;
    h.pick(h.unit(), "Sala 7");
    h.pick(h.account(), "Energia");
    h.typeValue("1.500,125");
    h.press(Qt::Key_Return); // Enter in the value saves
    QCOMPARE(p.texts(), QStringList{"Confirmar Inclusão deste Registro?"});
    QCOMPARE(p.shown.first().caption, QString("Inclusão"));
    const auto r = h.env.rows("select id_loc, id_plc, compt, vl_bas, us_inc, dt_inc, us_alt, dt_alt, id"
                              " from atrPlContas where id > 4");
    QCOMPARE(r.size(), 1);
    QCOMPARE(r[0].mid(0, 8), (QVariantList{7, 8, -1, 1500.125, "ADMIN", today(), QVariant(), QVariant()}));
    QCOMPARE(h.cell(r[0][8].toLongLong(), 4), QString("Mês Atual"));
    QCOMPARE(h.cell(r[0][8].toLongLong(), 1), QString()); // Sala 7 has no location text
    // The last values stay for the next assignment; the form is back in include mode.
    const QString kept = "Sala 7|Energia||" + QLocale().toString(1500.125, 'f', 2) + "|(AUTOM)";
    QCOMPARE(h.shown(), kept);
    QCOMPARE(nModo, 1);
    QCOMPARE(h.modoInc(), 1);

    // A second F1 does not clear them either.
    h.press(Qt::Key_F1);
    QCOMPARE(h.shown(), kept);
    QCOMPARE(h.modoInc(), 0);
}

void TstAtrPlContas::pairRefusedOnIncludeOnly()
{
    Harness h;
    auto &p = h.env.presenter;
    // A double click in include mode loads the row but keeps "(AUTOM)": saving it
    // unchanged is refused, and the grid stands on the existing row.
    h.clickRow(2, true);
    QCOMPARE(h.shown(), QString("Sala 7|Agua|Próximo Mês|10,00|(AUTOM)"));
    h.clickRow(1);
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{"Este(a) \"Atribuição\" já está cadastrado."});
    QCOMPARE(h.qyRec()->value("id").toInt(), 2);
    QCOMPARE(h.grid()->currentIndex().row(), h.rowOfId(2));
    QCOMPARE(h.count(), 4);

    // Altering a row to another row's pair is accepted.
    p.clear();
    h.clickRow(1);
    h.press(Qt::Key_F2);
    QCOMPARE(h.id(), QString("1"));
    h.pick(h.unit(), "Sala 7");
    h.pick(h.account(), "Agua");
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{"Confirmar Alteração deste Registro?"});
    QCOMPARE(h.env.scalar("select count(*) from atrPlContas where id_loc = 7 and id_plc = 4").toInt(), 2);
}

// Two copies of the program on one file (here a second connection) assign the same account
// to the same unit: the second to write is refused, the file keeps the first one's row.
void TstAtrPlContas::samePairFromTwoCopies()
{
    Harness h;
    auto &p = h.env.presenter;
    h.pick(h.unit(), "Diretoria");
    h.pick(h.account(), "Agua");
    h.typeValue("50");
    h.env.execSql("INSERT INTO atrPlContas (id_loc, id_plc, compt, vl_bas) VALUES (5, 4, 1, 99);");
    const QString typed = h.shown();
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(),
             (QStringList{"Confirmar Inclusão deste Registro?", "Este(a) \"Atribuição\" já está cadastrado."}));
    QCOMPARE(h.env.rows("select vl_bas from atrPlContas where id_loc = 5 and id_plc = 4"),
             (QList<QVariantList>{{99.0}}));
    QCOMPARE(h.shown(), typed);
    QCOMPARE(h.count(), 5);
    QCOMPARE(h.grid()->model()->rowCount(), 5);
}

void TstAtrPlContas::requiredBoxes()
{
    Harness h;
    auto &p = h.env.presenter;
    const QString campo = "Você deve preencher o campo \"%1\" corretamente.";
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{campo.arg("Local")});
    QVERIFY(h.unit()->hasFocus());
    p.clear();
    h.pick(h.unit(), "Diretoria");
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{campo.arg("Plano de Contas")});
    QVERIFY(h.account()->hasFocus());
    QCOMPARE(h.count(), 4);

    // Delete mode validates too: a row whose unit is gone loads with no unit chosen.
    p.clear();
    h.clickRow(3);
    h.press(Qt::Key_F3);
    QCOMPARE(h.shown(), QString("|Limpeza||0,00|3"));
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{campo.arg("Local")});
    QCOMPARE(h.count(), 4);
}

void TstAtrPlContas::alterAndDelete()
{
    Harness h;
    auto &p = h.env.presenter;
    h.clickRow(4);
    h.press(Qt::Key_F2);
    QCOMPARE(h.shown(), QString("Almoxarifado|Limpeza||-3,25|4"));
    h.compt()->setFocus();
    h.press(Qt::Key_Down);
    QCOMPARE(h.compt()->currentText(), QString("Mês Anterior"));
    h.typeValue("0");
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(), QStringList{"Confirmar Alteração deste Registro?"});
    QCOMPARE(p.shown.first().caption, QString("Alteração"));
    QCOMPARE(h.env.rows("select id_loc, id_plc, compt, vl_bas, us_alt, dt_alt from atrPlContas where id = 4").first(),
             (QVariantList{2, 6, 0, 0.0, "ADMIN", today()}));
    QCOMPARE(h.cell(4, 4), QString("Mês Anterior"));
    QCOMPARE(h.shown(), QString("Almoxarifado|Limpeza|Mês Anterior|0,00|(AUTOM)"));
    QCOMPARE(nModo, 1);

    // Delete: two questions; a No keeps the row.
    p.clear();
    h.clickRow(2);
    h.press(Qt::Key_F3);
    p.answers = {IDYES, IDNO};
    h.press(Qt::Key_F4);
    QCOMPARE(h.count(), 4);
    QCOMPARE(nModo, 3);
    p.clear();
    h.press(Qt::Key_F4);
    QCOMPARE(p.texts(),
             (QStringList{"Confirmar EXCLUSÃO deste Registro?", "Tem CERTEZA que dejesa EXCLUIR este Registro?"}));
    QCOMPARE(p.shown.last().caption, QString("Exclusão"));
    QCOMPARE(h.count(), 3);
    QCOMPARE(h.env.scalar("select count(*) from atrPlContas where id = 2").toInt(), 0);
    QCOMPARE(nModo, 1);
    QCOMPARE(h.id(), QString("(AUTOM)"));

    // F2 on an empty table goes back to include mode.
    h.env.execSql("DELETE FROM atrPlContas");
    h.qyRec()->close();
    h.qyRec()->open();
    h.press(Qt::Key_F2);
    QCOMPARE(nModo, 1);
    QCOMPARE(h.modoInc(), 0);
}

// Ctrl+Delete in the grid asks first, then deletes the current row without the form's
// steps: the controls and the mode stay.
void TstAtrPlContas::ctrlDeleteAsksFirst()
{
    Harness h;
    auto &p = h.env.presenter;
    h.clickRow(4);
    h.press(Qt::Key_F2);
    h.clickRow(1);
    const QString before = h.shown();
    p.answers = {IDNO};
    h.press(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(p.texts(), QStringList{"Excluir o registro?"});
    QCOMPARE(p.shown.first().caption, QString("Ordavel"));
    QCOMPARE(p.shown.first().flags, MB_ICONQUESTION | MB_YESNO);
    QCOMPARE(h.count(), 4);

    p.clear();
    h.press(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(p.shown.size(), 1);
    QCOMPARE(h.env.scalar("select count(*) from atrPlContas where id = 1").toInt(), 0);
    QCOMPARE(h.count(), 3);
    QCOMPARE(h.grid()->model()->rowCount(), 3);
    QCOMPARE(h.shown(), before);
    QCOMPARE(nModo, 2);
    // Delete without Ctrl does nothing.
    p.clear();
    h.press(Qt::Key_Delete);
    QVERIFY(p.shown.isEmpty());
    QCOMPARE(h.count(), 3);
}

void TstAtrPlContas::refusedWrite_data()
{
    QTest::addColumn<QString>("op");
    QTest::newRow("include") << "INSERT";
    QTest::newRow("alter") << "UPDATE";
    QTest::newRow("Ctrl+Delete") << "DELETE";
}

void TstAtrPlContas::refusedWrite()
{
    QFETCH(QString, op);
    Harness h;
    auto &p = h.env.presenter;
    h.env.refuse("atrPlContas", op, {}, "gravacao recusada");
    if (op == "INSERT") {
        h.pick(h.unit(), "Diretoria");
        h.pick(h.account(), "Agua");
    } else {
        h.clickRow(2);
        h.press(Qt::Key_F2);
        h.typeValue("77");
    }
    const auto before = h.env.rows("select * from atrPlContas order by id");
    const QString shown = h.shown();
    const int mode = nModo;
    p.clear();
    if (op == "DELETE") {
        h.grid()->setFocus();
        h.press(Qt::Key_Delete, Qt::ControlModifier);
    } else
        h.press(Qt::Key_F4);
    QCOMPARE(p.shown.size(), 2);
    QVERIFY(p.shown.last().text.contains("gravacao recusada"));
    QCOMPARE(p.shown.last().caption, QString("Ordavel"));
    QCOMPARE(h.env.rows("select * from atrPlContas order by id"), before);
    QCOMPARE(h.shown(), shown);
    QCOMPARE(nModo, mode);
    QCOMPARE(h.qyRec()->state(), Dataset::Browse);
    QCOMPARE(h.qyRec()->rowCount(), 4);
    QCOMPARE(h.cell(2, 3), QString("10,00"));
}

void TstAtrPlContas::closeClosesQueries()
{
    Harness h;
    QVERIFY(DM->qyLoc->isOpen() && DM->qyPLC->isOpen());
    QVERIFY(h.w<Dataset>("TBLOC")->isOpen() && h.w<Dataset>("TBPLC")->isOpen() && h.qyRec()->isOpen());
    h.clickNav(7); // the same button again closes the form
    QVERIFY(!h.main->hostedForm());
    QVERIFY(!DM->qyLoc->isOpen());
    QVERIFY(!DM->qyPLC->isOpen());
}

QTEST_MAIN(TstAtrPlContas)
#include "tst_atrplcontas.moc"
