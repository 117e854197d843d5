// Rows read on a worker thread: the same rows as a plain open, arriving in several batches;
// writes wait for the rest; closing in the middle; the spreadsheet shows its first rows,
// then all of them, offers sorting and edits only after the last, and closes mid-read.
#include "assignment/plMovimento.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "data/DtMod.h"
#include "registries/cadInvent.h"
#include "support/formharness.h"
#include "support/testenv.h"
#include "ui/funcoes.h"
#include "ui/wmmodo.h"
#include "widgets/GridHeader.h"
#include "widgets/GridModel.h"
#include "widgets/GridView.h"
#include <QAbstractItemModelTester>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace
{

constexpr int kRows = 5000;

// Movement rows with what changes a column's storage in the middle of a read: an integer
// beyond 32 bits late, a text in an integer column, a date that is no date, NULLs, more
// than 256 distinct texts, and in obs so many that the column gives up its hash once read.
const char *kMovements = R"(
with recursive k(i) as (select 1 union all select i + 1 from k where i < 5000)
insert into plMovimento (id, id_inv, id_loc, data, vl_bas, obs, tp_reg, us_inc)
select i,
       case when i = 4000 then 5000000000 when i % 97 = 0 then null else i % 50 end,
       case when i = 3000 then 'x' else i % 7 end,
       case when i % 11 = 0 then null when i = 2500 then 'not a date'
            else date('2020-01-01', '+' || (i % 900) || ' days') end,
       case when i % 13 = 0 then null else i * 0.5 end,
       case when i % 50 = 0 then null else 'nota ' || (i % 4500) || ' do bem' end,
       case when i < 2000 then '1' else '2' end,
       'ADMIN'
from k;
)";

bool waitLoaded(Dataset &ds)
{
    QElapsedTimer t;
    t.start();
    while (ds.isLoading() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !ds.isLoading();
}

} // namespace

class TestBackground : public QObject
{
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void sameRowsAsOpen_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("order");
        QTest::newRow("every row") << QString() << QString();
        QTest::newRow("filtered") << " id_inv = 7" << QString();
        QTest::newRow("ordered") << QString() << "id_loc";
    }
    void sameRowsAsOpen()
    {
        QFETCH(QString, filter);
        QFETCH(QString, order);
        TestEnv env;
        env.execSql(kMovements);
        Dataset plain(env.dm->DBCON, "select * from plMovimento");
        Dataset read(env.dm->DBCON, "select * from plMovimento");
        for (Dataset *ds : {&plain, &read}) {
            ds->setFilterText(filter);
            ds->setOrderBy(order);
        }
        plain.open();
        DatasetModel model(&read);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy batches(&read, &Dataset::rowsAppended);
        QSignalSpy finished(&read, &Dataset::loadFinished);
        read.openInBackground();
        QVERIFY(read.isOpen() && read.isLoading());
        QCOMPARE(read.fieldCount(), plain.fieldCount()); // the fields are there at once
        QVERIFY(waitLoaded(read));
        QCOMPARE(finished.count(), 1);
        if (filter.isEmpty())
            QVERIFY(batches.count() >= 3);
        QCOMPARE(read.rowCount(), plain.rowCount());
        QCOMPARE(model.rowCount(), plain.rowCount());
        QVERIFY(plain.rowCount() > 50);
        for (int r = 0; r < plain.rowCount(); ++r)
            for (int f = 0; f < plain.fieldCount(); ++f)
                if (read.value(r, f) != plain.value(r, f))
                    QFAIL(qPrintable(
                        QStringLiteral("row %1, %2: %3 instead of %4")
                            .arg(r)
                            .arg(plain.fieldName(f), read.value(r, f).toString(), plain.value(r, f).toString())));
        // Filtering again after the read finds the rows by the index kept meanwhile.
        read.setFilterText(" id_inv = 8");
        plain.setFilterText(" id_inv = 8");
        QCOMPARE(read.rowCount(), plain.rowCount());
        // A text looked up after the read (its column's hash made again): the same rows, and
        // a text written that is there already is that text, not a second one.
        read.setFilterText("obs = 'nota 4321 do bem'");
        plain.setFilterText("obs = 'nota 4321 do bem'");
        QCOMPARE(read.rowCount(), 1);
        QCOMPARE(plain.rowCount(), 1);
        read.clearFilter();
        const int obs = read.fieldIndex("obs");
        const quint32 texts = read.textCount(obs);
        read.setRecNo(0);
        read.edit();
        read.setValue("obs", "nota 4321 do bem");
        read.post();
        QCOMPARE(read.textCount(obs), texts);
        read.setFilterText("obs = 'nota 4321 do bem'");
        QCOMPARE(read.rowCount(), 2);
    }

    // A write needs every row: it waits for them, and the new row comes after them all.
    void writeWaitsForEveryRow()
    {
        TestEnv env;
        env.execSql(kMovements);
        Dataset ds(env.dm->DBCON, "select * from plMovimento");
        ds.openInBackground();
        QVERIFY(ds.isLoading());
        ds.append();
        ds.setValue("id_inv", 77);
        ds.post();
        QVERIFY(!ds.isLoading());
        QCOMPARE(ds.rowCount(), kRows + 1);
        QCOMPARE(ds.value(kRows, "id_inv").toInt(), 77);
        QCOMPARE(ds.recNo(), kRows);
        QCOMPARE(env.scalar("select count(*) from plMovimento").toInt(), kRows + 1);
    }

    // Closing, opening again or deleting while rows arrive: the read stops, nothing of it
    // reaches the Dataset afterwards.
    void stopsMidRead()
    {
        TestEnv env;
        env.execSql(kMovements);
        auto ds = std::make_unique<Dataset>(env.dm->DBCON, "select * from plMovimento");
        ds->openInBackground();
        QCoreApplication::processEvents(); // perhaps a batch
        ds->close();
        QVERIFY(!ds->isOpen() && !ds->isLoading());
        QTest::qWait(50);
        QVERIFY(!ds->isOpen());
        QCOMPARE(ds->rowCount(), 0);

        ds->openInBackground();
        ds->open();
        QVERIFY(!ds->isLoading());
        QCOMPARE(ds->rowCount(), kRows);
        QTest::qWait(50);
        QCOMPARE(ds->rowCount(), kRows);

        ds->openInBackground();
        ds.reset();
        QTest::qWait(50);
    }

    // The spreadsheet: open at once without rows, the grid's sorting and edits held back;
    // the rows arrive in steps; then everything works.
    void spreadsheetLoadsWhileItAnswers()
    {
        TestEnv env;
        env.execSql(kMovements);
        TfplMov f;
        f.resize(1015, 600);
        f.FormCreate();
        f.show();
        GridView *g = f.cxGrid1;
        GridModel *m = g->gridModel();
        QSignalSpy steps(m, &QAbstractItemModel::rowsInserted);
        // As the first rows show: still reading, so no edits and no sorting yet.
        bool first = true, readingAtFirst = false, editableAtFirst = true, sortableAtFirst = true;
        connect(m, &QAbstractItemModel::rowsInserted, this, [&] {
            if (!std::exchange(first, false))
                return;
            readingAtFirst = g->isReading();
            editableAtFirst = m->flags(m->index(0, 9)) & Qt::ItemIsEditable; // vl_bas
            sortableAtFirst = g->header()->isEnabled();
        });
        auto *bar = g->findChild<QProgressBar *>("pbLeitura");
        QVERIFY(bar);
        QVERIFY(g->isReading());
        QVERIFY(bar->isVisibleTo(&f));
        QVERIFY(!g->header()->isEnabled());
        QVERIFY(!g->insertRecord());
        QTRY_VERIFY(!g->isReading());
        QVERIFY(readingAtFirst && !editableAtFirst && !sortableAtFirst);
        QCOMPARE(m->rowCount(), kRows);
        QVERIFY(steps.count() >= 2);
        QVERIFY(!bar->isVisibleTo(&f));
        QVERIFY(g->header()->isEnabled());
        QCOMPARE(m->index(kRows - 1, 0).data().toString(), QString::number(kRows));
        // The rows show, one under the other from the top, and the list scrolls to the last.
        GridTree *tree = g->tableView();
        const int rowHeight = tree->sizeHintForRow(0);
        QVERIFY(rowHeight > 0);
        QCOMPARE(tree->indexAt(QPoint(5, rowHeight / 2)).row(), 0);
        QCOMPARE(tree->indexAt(QPoint(5, rowHeight * 3 / 2)).row(), 1);
        QVERIFY(tree->verticalScrollBar()->maximum() > 0);
        tree->scrollToBottom();
        const QRect last = tree->visualRect(m->index(kRows - 1, 0));
        QVERIFY(last.isValid() && tree->viewport()->rect().contains(last));

        const QModelIndex cell = m->index(10, 9);
        QVERIFY(m->flags(cell) & Qt::ItemIsEditable);
        QVERIFY(m->setData(cell, "12,5"));
        QCOMPARE(env.scalar("select vl_bas from plMovimento where id = 11").toDouble(), 12.5);
        g->sortBy(0, Qt::DescendingOrder);
        QCOMPARE(m->index(0, 0).data().toString(), QString::number(kRows));
        f.FormClose();
    }

    // The inventory form reads the movements in the background, under the history's filter:
    // an item's history ends complete, in order of date.
    void inventoryHistoryFromBackgroundRead()
    {
        FormHarness h(1,
                      QStringLiteral("insert into tbLocal (id, cod, descr) values (1, 'A', 'Almoxarifado');"
                                     "insert into tbCateg (id, descr) values (1, 'Moveis');"
                                     "insert into tbInvent (id, cod, descr, id_cat, id_local, dt_incor)"
                                     " values (7, 'I7', 'Item sete', 1, 1, '2020-01-01');") +
                          QString::fromLatin1(kMovements),
                      {1100, 720});
        auto *mov = h.w<Dataset>("qyMov");
        auto *bar = h.form->findChild<QProgressBar *>("pbLeitura");
        QVERIFY(bar);
        QVERIFY(h.clickRow(h.w<QTableView>("gdRec"), 0, "7"));
        h.press(Qt::Key_F2);
        QTRY_VERIFY(!mov->isLoading());
        QVERIFY(!bar->isVisibleTo(h.form));
        const int want = h.env.scalar("select count(*) from plMovimento where id_inv = 7").toInt();
        QVERIFY(want > 50);
        const QAbstractItemModel *hist = h.w<QTableView>("DBGrid1")->model();
        QCOMPARE(hist->rowCount(), want);
        int data = 0;
        while (hist->headerData(data, Qt::Horizontal).toString() != "Data")
            ++data;
        QDate last;
        for (int r = 0; r < hist->rowCount(); ++r) {
            const QDate d = QDate::fromString(hist->index(r, data).data().toString(), "dd/MM/yyyy");
            QVERIFY2(!d.isValid() || !last.isValid() || last <= d, qPrintable(QString::number(r)));
            if (d.isValid())
                last = d;
        }
    }

    // The inventory form reads its items in the background too: a mode asked for before the
    // last one arrived works on all of them.
    void inventoryItemsFromBackgroundRead()
    {
        TestEnv env;
        env.execSql("with recursive k(i) as (select 1 union all select i + 1 from k where i < 20000)"
                    " insert into tbInvent (id, cod, descr) select i, 'I' || i, 'Item ' || i from k;");
        TfcadInvent f;
        f.resize(1100, 720);
        f.FormCreate();
        f.FormShow();
        f.show();
        auto *items = f.findChild<Dataset *>("qyRec");
        QVERIFY(items->isLoading());
        nModo = 2;
        sendModo(&f, 1, 2); // alter: the current row loaded
        QVERIFY(!items->isLoading());
        QCOMPARE(items->rowCount(), 20000);
        QCOMPARE(f.findChild<QTableView *>("gdRec")->model()->rowCount(), 20000);
        f.FormClose();
    }

    // Items read after the movements: their names show in the spreadsheet as they arrive,
    // the column of names painted again, the other cells not; what needs every name waits.
    void itemNamesPaintedAsTheyArrive()
    {
        TestEnv env;
        env.execSql(kMovements);
        env.execSql("with recursive k(i) as (select 1 union all select i + 1 from k where i < 49)"
                    " insert into tbInvent (id, cod, descr) select i, 'I' || i, 'Bem ' || i from k");
        TfplMov f;
        f.resize(1015, 600);
        f.FormCreate();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QTRY_VERIFY(!f.QYMOV->isLoading() && !DM->qyInv->isLoading());
        GridModel *m = f.cxGrid1->gridModel();
        GridTree *tree = f.cxGrid1->tableView();
        int names = 0;
        while (m->headerData(names, Qt::Horizontal).toString() != "des_inv")
            ++names;
        QCOMPARE(m->index(0, names).data().toString(), QString("Bem 1"));
        QTest::qWait(50); // every paint of the read done
        const PaintedRegion painted(tree->viewport());
        DM->qyInv->close();
        DM->qyInv->openInBackground(true);
        // Sorting and grouping (by an item's name too) wait for the items; the bar counts
        // the movements only.
        QVERIFY(f.cxGrid1->isReading());
        QVERIFY(!f.cxGrid1->header()->isEnabled());
        QVERIFY(!f.cxGrid1->findChild<QProgressBar *>()->isVisible());
        QTRY_VERIFY(!DM->qyInv->isLoading());
        QCoreApplication::processEvents();
        QVERIFY(!f.cxGrid1->isReading());
        QVERIFY(f.cxGrid1->header()->isEnabled());
        auto column = [&](int c) {
            return QRegion(tree->columnViewportPosition(c), 0, tree->columnWidth(c), tree->viewport()->height());
        };
        QVERIFY((column(names) - painted.region).isEmpty());
        QVERIFY(!painted.region.intersects(column(0)));
        QCOMPARE(m->index(0, names).data().toString(), QString("Bem 1"));
        f.FormClose();
    }

    void spreadsheetClosedMidRead()
    {
        TestEnv env;
        env.execSql(kMovements);
        {
            TfplMov f;
            f.FormCreate();
            QCoreApplication::processEvents();
            f.FormClose();
            QVERIFY(!f.QYMOV->isLoading() && !f.QYMOV->isOpen());
            QCOMPARE(f.cxGrid1->gridModel()->rowCount(), 0);
        }
        {
            TfplMov f;
            f.FormCreate(); // and the form goes away before any row arrives
        }
        QTest::qWait(50);
    }
};

QTEST_MAIN(TestBackground)
#include "tst_background.moc"
