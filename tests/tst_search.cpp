// The "Localizar" box: folding of texts, a registry grid narrowed through the main window
// (code or description, letter case and accents aside, as it is typed), Esc and Ctrl+F,
// the spreadsheet's search combined with a column filter, and the export following both.
#include "app/fMain.h"
#include "data/DatasetModel.h"
#include "data/DatasetSearch.h"
#include "data/DtMod.h"
#include "data/TextSearch.h"
#include "support/formharness.h"
#include "ui/WorkForm.h"
#include "widgets/GridExport.h"
#include "widgets/GridFilter.h"
#include "widgets/GridModel.h"
#include "widgets/GridView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace
{

const char *kSeed = R"(
INSERT INTO tbCateg (id, cod, descr) VALUES (1, 'C1', 'Móveis'), (2, 'INF', 'Informática');
INSERT INTO tbLocal (id, cod, descr) VALUES (1, 'L1', 'Almoxarifado'), (2, 'L2', 'Diretoria');
INSERT INTO tbPlContas (id, cod, descr) VALUES (1, 'P1', 'Manutenção');
INSERT INTO tbInvent (id, cod, descr, id_cat, id_local) VALUES
  (1, 'I001', 'Mesa de reunião', 1, 1), (2, 'I002', 'Equipamento de INFORMÁTICA', 2, 1),
  (3, 'INF-3', 'Cadeira', 1, 2), (4, 'I004', 'Notebook (informatica)', 2, 2), (5, 'I005', 'Armário', 1, 1);
INSERT INTO plMovimento (id, id_inv, id_loc, id_plc, tp_reg, nt_reg) VALUES
  (1, 1, 1, 1, '1', 'C'), (2, 2, 1, 1, '1', 'C'), (3, 2, 2, 1, '2', 'T'), (4, 4, 2, 1, '1', 'C'),
  (5, 4, 1, 1, '2', 'T'), (6, 5, 1, 1, '2', 'T');
)";

// The texts a column of a view shows, top to bottom.
QStringList columnTexts(const QAbstractItemModel *m, int column)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, column).data().toString();
    return out;
}

int columnOf(const QAbstractItemModel *m, const QString &title)
{
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == title)
            return c;
    qFatal("no column %s", qPrintable(title));
}

// The CSV export of what the view shows: its lines after the title line.
QStringList exported(FormHarness &h, QAbstractItemView *view)
{
    QTemporaryDir out;
    const QString path = out.filePath("grade.csv");
    h.env.presenter.saves << path;
    exportView(view);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("no file")};
    QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    lines.removeFirst();
    return lines;
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT
private slots:
    void fold_data();
    void fold();
    void registryGrid_data();
    void registryGrid();
    void escAndCtrlF();
    void spreadsheetWithColumnFilter();
    void rowEditedWhileNarrowing();
    void textAddedAfterNoneMatched();
};

void TestSearch::fold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("accents and case") << QStringLiteral("Informática ÁÉÍÓÚ àêõ Ç")
                                      << QStringLiteral("informatica aeiou aeo c");
    QTest::newRow("combining marks") << QStringLiteral("Manutenc\u0327a\u0303o") << QStringLiteral("manutencao");
    QTest::newRow("digits and signs") << QStringLiteral("INF-3 (n° 12)") << QStringLiteral("inf-3 (n° 12)");
}

void TestSearch::fold()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(TextSearch::fold(text), folded);
}

void TestSearch::registryGrid_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("no accent finds accents, any case") << "informatica" << QStringList{"I002", "I004"};
    QTest::newRow("code or description") << "inf" << QStringList{"I002", "INF-3", "I004"};
    QTest::newRow("accent typed") << "REUNIÃO" << QStringList{"I001"};
    QTest::newRow("nothing") << "zzz" << QStringList{};
}

// Typed key by key in the inventory form opened from the main window: each key narrows the
// grid; the export writes exactly those rows; emptying the box brings every row back.
void TestSearch::registryGrid()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, codes);
    FormHarness h(1, QString::fromUtf8(kSeed));
    auto *grid = h.w<QTableView>("gdRec");
    const int cod = columnOf(grid->model(), "Código");
    QCOMPARE(grid->model()->rowCount(), 5);
    auto widths = [grid] {
        QList<int> w;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            w << grid->columnWidth(c);
        return w;
    };
    const QList<int> before = widths();
    h.type("edLocalizar", typed);
    QCOMPARE(columnTexts(grid->model(), cod), codes);
    QCOMPARE(widths(), before); // the columns stand still while the user types
    const QStringList lines = exported(h, grid);
    QCOMPARE(lines.size(), codes.size());
    for (int i = 0; i < codes.size(); ++i)
        QVERIFY2(lines[i].contains(";" + codes[i] + ";"), qPrintable(lines[i]));
    // Backspace widens again, down to every row.
    for (int i = 0; i < typed.size(); ++i)
        QTest::keyClick(h.w<QLineEdit>("edLocalizar"), Qt::Key_Backspace);
    QCOMPARE(grid->model()->rowCount(), 5);
}

void TestSearch::escAndCtrlF()
{
    FormHarness h(3, QString::fromUtf8(kSeed)); // units
    auto *grid = h.w<QTableView>("gdRec");
    auto *box = h.w<QLineEdit>("edLocalizar");
    // From the navigation button that opened the form, outside it.
    for (auto *b : h.main->findChildren<QAbstractButton *>())
        if (b->property("tag").toInt() == 3)
            b->setFocus();
    QVERIFY(QApplication::focusWidget() && !h.form->isAncestorOf(QApplication::focusWidget()));
    h.press(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), box);
    QTest::keyClicks(box, "diretoria");
    QCOMPARE(columnTexts(grid->model(), columnOf(grid->model(), "Nome da Unidade")), QStringList{"Diretoria"});
    h.press(Qt::Key_Escape);
    QCOMPARE(box->text(), QString());
    QCOMPARE(grid->model()->rowCount(), 2);
    QVERIFY(h.env.presenter.shown.isEmpty()); // Esc only emptied the box
}

// The spreadsheet searches every shown text column (here the looked-up item descriptions)
// and keeps its column filters: both narrow, and each stays when the other goes.
void TestSearch::spreadsheetWithColumnFilter()
{
    FormHarness h(8, QString::fromUtf8(kSeed));
    auto *grid = h.w<GridView>("cxGrid1");
    GridModel *m = grid->gridModel();
    const int id = columnOf(m, "id"), tpReg = columnOf(m, "tp_reg");
    QTRY_COMPARE(m->rowsShown(), 6); // the rows arrive from a worker thread
    QTRY_VERIFY(!grid->isReading()); // and the items' names beside them
    m->setFilter(tpReg, GridFilter{false, false, {QStringLiteral("2")}});
    QCOMPARE(columnTexts(m, id), (QStringList{"3", "5", "6"}));
    // Typed while the items' names are read again: the rows follow once they are in.
    DM->qyInv->close();
    DM->qyInv->openInBackground(true);
    h.type("edLocalizar", "informatic");
    QTRY_VERIFY(!grid->isReading());
    QCOMPARE(columnTexts(m, id), (QStringList{"3", "5"}));
    // A key that keeps every row shown leaves the model (and the view's layout) alone.
    QSignalSpy resets(m, &QAbstractItemModel::modelAboutToBeReset);
    QTest::keyClick(h.w<QLineEdit>("edLocalizar"), Qt::Key_A);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(columnTexts(m, id), (QStringList{"3", "5"}));
    QCOMPARE(exported(h, grid->tableView()).size(), 2);
    m->clearFilters();
    QCOMPARE(columnTexts(m, id), (QStringList{"2", "3", "4", "5"}));
    m->setFilter(tpReg, GridFilter{false, false, {QStringLiteral("1")}});
    QCOMPARE(columnTexts(m, id), (QStringList{"2", "4"}));
    h.press(Qt::Key_Escape);
    QCOMPARE(columnTexts(m, id), (QStringList{"1", "2", "4"}));
}

// A longer needle asks a row only the fields it has not yet been seen to lack; a row edited
// in between is asked everything again, in the spreadsheet's model and in a registry's search.
void TestSearch::rowEditedWhileNarrowing()
{
    TestEnv env;
    env.execSql("INSERT INTO tbCateg (id, cod, descr) VALUES (1, 'A', 'Cadeira inf'), (2, 'B', 'Outra');");
    Dataset ds(DM->DBCON, QStringLiteral("select * from tbCateg"));
    ds.open();
    DatasetModel model(&ds);
    model.setColumns({{"cod", "Código", -1, false, {}}, {"descr", "Nome", -1, false, {}}});
    GridModel grid(&model);
    DatasetSearch registry(&ds, [] { return QStringList{"cod", "descr"}; });
    grid.setSearchText("inf");
    registry.setText("inf");
    QCOMPARE(grid.rowsShown(), 1);
    QCOMPARE(ds.rowCount(), 1);
    // Its code lacked "inf"; now the code has "info" and the name has lost it.
    ds.setRecNo(0);
    ds.edit();
    ds.setValue("cod", "INFO");
    ds.setValue("descr", "Mesa");
    ds.post();
    grid.setSearchText("info");
    registry.setText("info");
    QCOMPARE(grid.rowsShown(), 1);
    QCOMPARE(ds.rowCount(), 1);
    grid.setSearchText("infos");
    registry.setText("infos");
    QCOMPARE(grid.rowsShown(), 0);
    QCOMPARE(ds.rowCount(), 0);
}

// No text of a field holds the needle, so no row is asked for it; a row then given a text
// that holds the next needle is found.
void TestSearch::textAddedAfterNoneMatched()
{
    TestEnv env;
    env.execSql("INSERT INTO tbCateg (id, cod, descr) VALUES (1, 'A', 'Cadeira'), (2, 'B', 'Outra');");
    Dataset ds(DM->DBCON, QStringLiteral("select * from tbCateg"));
    ds.open();
    DatasetModel model(&ds);
    model.setColumns({{"cod", "Código", -1, false, {}}, {"descr", "Nome", -1, false, {}}});
    GridModel grid(&model);
    grid.setSearchText("mesa");
    QCOMPARE(grid.rowsShown(), 0);
    ds.setRecNo(1);
    ds.edit();
    ds.setValue("descr", "Mesa redonda");
    ds.post();
    grid.setSearchText("redonda");
    QCOMPARE(grid.rowsShown(), 1);
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
