// The movement spreadsheet: its queries opened and closed in order, the columns and looked-up
// names, edits through the grid, and the mode keys without effect while it is hosted.
#include "app/fMain.h"
#include "assignment/plMovimento.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "data/DtMod.h"
#include "support/testenv.h"
#include "widgets/GridFilterPopup.h"
#include "widgets/GridHeader.h"
#include "widgets/GridModel.h"
#include "widgets/GridView.h"
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace
{

// Movement 1 has every reference filled and an obs text. Movement 2 names item 99, which is not in
// tbInvent, and has a NULL account, so that one row covers both a dangling and an empty reference.
const char *kFixture = R"(
insert into tbLocal (id, cod, descr) values (1, 'ALM', 'Almoxarifado'), (2, 'S2', 'Sala 2');
insert into tbInvent (id, cod, descr) values (10, 'M1', 'Mesa');
insert into tbPlContas (id, cod, descr) values (5, '3.1', 'Energia');
insert into plMovimento (id, id_inv, id_loc, id_plc, data, tp_reg, nt_reg, st_ini, st_fim, dt_inc, us_inc, obs)
values (1, 10, 1, 5, '2024-01-05', '1', 'C', 'N', 'N', '2024-01-06', 'ADMIN', 'nota'),
       (2, 99, 2, NULL, '2024-02-01', '2', 'D', 'N', 'N', NULL, NULL, NULL);
)";

// The position in this list doubles as the column index in the grid, so the order must match the
// grid's columns one for one; columnsAndLookups compares the two. A name missing from the list
// would give -1 instead of a column.
const QStringList kColumns = {"id",     "des_loc", "des_inv", "des_plc", "id_loc", "id_inv", "dt_atr",
                              "id_plc", "compt",   "vl_bas",  "valor",   "data",   "cd_mov", "st_ini",
                              "st_fim", "tp_reg",  "nt_reg",  "dt_inc",  "us_inc"};

} // namespace

class TestPlMov : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    // Reads the cell as displayed, so dates come formatted and looked-up columns come as
    // descriptions. The row is a position in the grid, not an id: row 0 is movement 1 here.
    static QString cellText(TfplMov &f, int row, const QString &column)
    {
        GridModel *m = f.cxGrid1->gridModel();
        return m->index(row, kColumns.indexOf(column)).data().toString();
    }
    // Flattens the grid row by row, left to right, so that two calls can be compared as a whole.
    static QStringList gridTexts(TfplMov &f)
    {
        QStringList out;
        GridModel *m = f.cxGrid1->gridModel();
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                out << m->index(r, c).data().toString();
        return out;
    }

private slots:
    // Qt Test calls this before each test function, so the edit made in columnsAndLookups and the
    // rows added by screenshot never reach another test.
    void init()
    {
        env = std::make_unique<TestEnv>();
        env->execSql(kFixture);
    }
    // The forms are locals of the test functions and are therefore destroyed before the
    // environment they use.
    void cleanup() { env.reset(); }

    void createAndCloseInOrder()
    {
        TfplMov f;
        QList<const Dataset *> order;
        // Connected before FormCreate, because the resets to be recorded happen inside it.
        for (const Dataset *d : QList<const Dataset *>{DM->qyLoc, DM->qyInv, DM->qyPLC, f.QYMOV})
            connect(d, &Dataset::resetDone, this, [&order, d] { order << d; });
        f.FormCreate();
        QCOMPARE(order, (QList<const Dataset *>{DM->qyLoc, DM->qyInv, DM->qyPLC, f.QYMOV}));
        QVERIFY(f.QYMOV->isOpen());
        QCOMPARE(f.QYMOV->sql(), QString("select * from plMovimento"));
        // Emptied so that the second comparison holds the resets of closing alone: the movements
        // go first, then the three lookup sets in the order they were opened.
        order.clear();
        f.FormClose();
        QCOMPARE(order, (QList<const Dataset *>{f.QYMOV, DM->qyLoc, DM->qyInv, DM->qyPLC}));
        QVERIFY(!DM->qyLoc->isOpen() && !DM->qyInv->isOpen() && !DM->qyPLC->isOpen() && !f.QYMOV->isOpen());
    }

    void columnsAndLookups()
    {
        TfplMov f;
        f.FormCreate();
        // The row count and the looked-up names are compared right below, so loading has to be
        // finished first.
        f.QYMOV->finishLoading();
        DM->qyInv->finishLoading();
        QCOMPARE(f.caption(), QString("fplMov"));
        QVERIFY(f.findChild<GridView *>("cxGrid1"));
        QVERIFY(f.findChild<GridTree *>("cxGrid1DBTableView1"));
        GridModel *m = f.cxGrid1->gridModel();
        QStringList titles;
        for (int c = 0; c < m->columnCount(); ++c)
            titles << m->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, kColumns); // obs has no column
        QCOMPARE(m->rowCount(), 2);

        QCOMPARE(cellText(f, 0, "des_loc"), QString("Almoxarifado"));
        QCOMPARE(cellText(f, 0, "des_inv"), QString("Mesa"));
        QCOMPARE(cellText(f, 0, "des_plc"), QString("Energia"));
        // Missing or empty references show empty names; the row is there all the same.
        QCOMPARE(cellText(f, 1, "des_inv"), QString());
        QCOMPARE(cellText(f, 1, "des_plc"), QString());
        QCOMPARE(cellText(f, 1, "des_loc"), QString("Sala 2"));
        // Raw values: codes as letters and digits, dates as days.
        QCOMPARE(cellText(f, 1, "tp_reg"), QString("2"));
        QCOMPARE(cellText(f, 1, "nt_reg"), QString("D"));
        QCOMPARE(cellText(f, 0, "data"), QString("05/01/2024"));
        // The fixture gives no vl_bas, and the cell must then be empty rather than show a zero.
        QCOMPARE(cellText(f, 1, "vl_bas"), QString());

        // id and the descriptions are read-only; every column of the table is editable.
        for (const QString &c : kColumns) {
            // With id and the three des_ columns refused, fifteen of the nineteen columns must be
            // editable.
            const bool editable = m->flags(m->index(0, kColumns.indexOf(c))) & Qt::ItemIsEditable;
            QCOMPARE(editable, !(c == "id" || c.startsWith("des_")));
        }

        // A new key brings its description along, and reaches the file.
        QVERIFY(m->setData(m->index(0, kColumns.indexOf("id_loc")), qlonglong(2)));
        // Read back from the database straight after setData: the edit is written without a
        // separate save step.
        QCOMPARE(env->scalar("select id_loc from plMovimento where id = 1").toInt(), 2);
        QCOMPARE(cellText(f, 0, "des_loc"), QString("Sala 2"));
        f.FormClose();
    }

    // With ORDAVEL_SHOT=file.png: the form grouped by unit with a filter set, as a user sees it.
    void screenshot()
    {
        const QString out = qEnvironmentVariable("ORDAVEL_SHOT");
        if (out.isEmpty())
            QSKIP("ORDAVEL_SHOT not set");
        env->execSql(R"(
insert into tbLocal (id, cod, descr) values (3, 'TI', 'Informática');
insert into tbInvent (id, cod, descr) values (11, 'C1', 'Cadeira giratória'), (12, 'N1', 'Notebook 14 pol.');
insert into plMovimento (id_inv, id_loc, id_plc, data, tp_reg, nt_reg, st_ini, st_fim, valor, dt_inc, us_inc) values
 (11, 1, 5, '2024-03-01', '1', 'C', 'N', 'N', 350.0, '2024-03-01', 'ADMIN'),
 (11, 1, NULL, '2024-04-02', '2', 'D', 'N', 'N', NULL, '2024-04-02', 'ADMIN'),
 (11, 3, NULL, '2024-04-02', '3', 'C', 'N', 'N', NULL, '2024-04-02', 'ADMIN'),
 (12, 3, 5, '2024-05-10', '1', 'C', 'N', 'N', 4200.5, '2024-05-10', 'ADMIN'),
 (12, 2, NULL, '2024-06-11', '1', 'C', 'N', 'N', NULL, '2024-06-11', 'ADMIN');
)");
        TfplMov f;
        f.FormCreate();
        f.QYMOV->finishLoading();
        DM->qyInv->finishLoading();
        f.resize(1015, 600);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        GridView *g = f.cxGrid1;
        g->groupBy(kColumns.indexOf("des_loc"));
        g->gridModel()->setFilter(kColumns.indexOf("tp_reg"), GridFilter{false, false, {QString("1"), QString("3")}});
        g->gridModel()->setFilter(kColumns.indexOf("des_inv"), GridFilter{true, true, {QString("Mesa")}});
        g->sortBy(kColumns.indexOf("data"), Qt::AscendingOrder);
        g->expandAll();
        // While grouped, the model is a tree: index(1, 0) is the second group, and the current
        // cell is the first child inside it.
        g->tableView()->setCurrentIndex(g->gridModel()->index(0, 0, g->gridModel()->index(1, 0)));
        // Runs the event loop for a moment so that pending layout and painting are done before the
        // picture is taken.
        QTest::qWait(50);
        QVERIFY(f.grab().save(out));
        GridFilterPopup *p = g->openFilterPopup(kColumns.indexOf("tp_reg"));
        QTest::qWait(50);
        // The names of the further pictures come from replacing ".png", so ORDAVEL_SHOT must
        // contain it; otherwise they would be saved over the first one.
        QVERIFY(p->grab().save(QString(out).replace(".png", "-filtro.png")));
        p->close();
        g->ungroup(kColumns.indexOf("des_loc"));
        QVERIFY(g->groupBox()->grab().save(QString(out).replace(".png", "-caixa.png")));
        f.FormClose();
    }

    void modeKeysChangeNothing()
    {
        TfMain w;
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QAbstractButton *bt = w.findChild<QAbstractButton *>("btGeraAtr");
        QVERIFY(bt);
        w.btTabClick(bt);
        // The cast gives null for a form of another class, so the check below also proves which
        // form the button opened.
        auto *f = qobject_cast<TfplMov *>(w.hostedForm());
        QVERIFY(f);
        QCOMPARE(w.pnHead->text().trimmed(), QString("fplMov"));
        QCOMPARE(nModo, 1);

        GridTree *tree = f->cxGrid1->tableView();
        tree->setFocus();
        // vl_bas is an editable column, so an editor could open here; on a read-only one the check
        // in the loop would prove nothing.
        tree->setCurrentIndex(f->cxGrid1->gridModel()->index(0, kColumns.indexOf("vl_bas")));
        const QStringList before = gridTexts(*f);
        const QList<QVariantList> fileBefore = env->rows("select * from plMovimento order by id");
        env->presenter.clear();
        // Each key is paired with the mode expected after it. F1 comes after F3 so that the return
        // from 3 to 1 is seen, and F4, the confirming key, must leave the mode at 1.
        const QList<QPair<Qt::Key, int>> keys = {{Qt::Key_F2, 2}, {Qt::Key_F3, 3}, {Qt::Key_F1, 1}, {Qt::Key_F4, 1}};
        for (const auto &[key, mode] : keys) {
            QTest::keyClick(tree, key);
            QCOMPARE(nModo, mode);                             // the main window's mode moves on
            QVERIFY(!tree->indexWidget(tree->currentIndex())); // no editor opened
        }
        QCOMPARE(gridTexts(*f), before);
        // Compared in the database too, since the grid has no column for obs.
        QCOMPARE(env->rows("select * from plMovimento order by id"), fileBefore);
        QVERIFY(env->presenter.shown.isEmpty());
        // The same button that opened the form closes it when clicked again.
        w.btTabClick(bt); // closes the form (its close handler runs)
        QVERIFY(!w.hostedForm());
        QVERIFY(!DM->qyLoc->isOpen());
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_MAIN(TestPlMov)
#include "tst_plmov.moc"
