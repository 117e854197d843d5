// The spreadsheet grid on a small plMovimento fixture with known answers: sorting, nested
// grouping, value filters (empty cells, two columns), in-place edits that reach the file,
// insert, delete with its question, the empty-view text.
#include "core/traducao.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "data/DtMod.h"
#include "support/testenv.h"
#include "widgets/GridFilterPopup.h"
#include "widgets/GridHeader.h"
#include "widgets/GridModel.h"
#include "widgets/GridView.h"
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

namespace
{

// id, id_inv, id_loc, data, tp_reg, nt_reg, valor, us_inc
const char *kRows = R"(
insert into plMovimento (id, id_inv, id_loc, data, tp_reg, nt_reg, valor, us_inc) values
 (1, 10, 1,    '2024-01-05', '1', 'C', 10.5, 'ADMIN'),
 (2, 11, 2,    '2024-02-01', '1', 'C', NULL, 'ADMIN'),
 (3, 10, 1,    '2024-03-10', '2', 'D', 3.25, 'ANA'),
 (4, 10, 3,    '2024-03-10', '3', 'C', NULL, 'ANA'),
 (5, 12, 2,    NULL,         '1', 'C', 7,    NULL),
 (6, 11, 2,    '2023-12-31', '2', 'D', -1,   'ADMIN'),
 (7, 12, NULL, '2024-01-05', '3', 'C', 100,  'ZE'),
 (8, 13, 1,    '2024-05-20', '1', 'C', 2.5,  'ANA');
)";

enum Col { cId, cInv, cLoc, cData, cTp, cNt, cValor, cUs };

} // namespace

class TestGrid : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    Dataset *ds = nullptr;
    DatasetModel *dm = nullptr;
    GridView *grid = nullptr;

    GridModel *m() const { return grid->gridModel(); }

    void makeGrid(bool withRows = true)
    {
        env = std::make_unique<TestEnv>();
        if (withRows)
            env->execSql(kRows);
        ds = new Dataset(DM->DBCON, "select * from plMovimento");
        ds->open();
        dm = new DatasetModel(ds);
        QList<ColumnSpec> cols;
        for (const char *f : {"id", "id_inv", "id_loc", "data", "tp_reg", "nt_reg", "valor", "us_inc"})
            cols.append(ColumnSpec{f, {}, -1, false, {}});
        dm->setColumns(cols);
        dm->setEditable(true, {"id"});
        grid = new GridView;
        grid->setMaxLength("tp_reg", 1);
        grid->setMaxLength("us_inc", 8);
        grid->setSourceModel(dm);
        grid->resize(900, 400);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid));
    }

    // The ids of the rows in the order shown, groups walked depth first.
    QList<int> shownIds(const QModelIndex &parent = {}) const
    {
        QList<int> out;
        for (int r = 0; r < m()->rowCount(parent); ++r) {
            const QModelIndex i = m()->index(r, 0, parent);
            if (m()->isGroupIndex(i))
                out += shownIds(i);
            else
                out << ds->valueAt(m()->handleOf(i), ds->fieldIndex("id")).toInt();
        }
        return out;
    }
    QModelIndex cellOf(int id, int column) const
    {
        for (int h = 0; h < ds->handleCount(); ++h)
            if (ds->isLive(h) && ds->valueAt(h, ds->fieldIndex("id")).toInt() == id)
                return m()->indexOfHandle(h, column);
        return {};
    }
    // Every row shown is found by its handle where it is shown.
    void everyRowFoundWhereShown(const QModelIndex &parent = {}) const
    {
        for (int r = 0; r < m()->rowCount(parent); ++r) {
            const QModelIndex i = m()->index(r, 0, parent);
            if (m()->isGroupIndex(i))
                everyRowFoundWhereShown(i);
            else
                QCOMPARE(m()->indexOfHandle(m()->handleOf(i), 0), i);
        }
    }
    // Every row shown (the rows of open groups after their group) stands in the view at its
    // place, one row height apart, and is found there.
    void viewMatchesModel() const
    {
        GridTree *t = grid->tableView();
        QModelIndexList shown;
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int r = 0; r < m()->rowCount(parent); ++r) {
                shown << m()->index(r, 0, parent);
                if (t->isExpanded(shown.last()))
                    walk(shown.last());
            }
        };
        walk({});
        const QRect first = t->visualRect(shown.first());
        for (int k = 0; k < shown.size(); ++k) {
            const QRect rect = t->visualRect(shown[k]);
            QCOMPARE(rect.top(), first.top() + k * first.height());
            // At the left of its column: the rows of groups are indented there.
            const QPoint at(t->columnViewportPosition(0) + 1, rect.center().y());
            if (t->viewport()->rect().contains(at))
                QCOMPARE(t->indexAt(at), shown[k]);
        }
        t->scrollToBottom();
        const QRect last = t->visualRect(shown.last());
        QCOMPARE(t->indexAt(QPoint(t->columnViewportPosition(0) + 1, last.center().y())), shown.last());
        t->scrollToTop();
    }
    // Sixty short ids, then one far longer, last in the table's order: out of sight.
    void addLongIdOutOfSight()
    {
        QString sql = "insert into plMovimento (id, id_inv, tp_reg) values (123456789, 10, '1')";
        for (int id = 20; id < 80; ++id)
            sql += QString(", (%1, 10, '1')").arg(id);
        env->execSql(sql);
        ds->close();
        ds->open();
    }
    QVariant fileValue(int id, const QString &col) const
    {
        return env->scalar(QString("select %1 from plMovimento where id = %2").arg(col).arg(id));
    }
    // Types into the cell's editor as a user does and presses Enter.
    QLineEdit *typeInto(const QModelIndex &idx, const QString &text, bool enter = true)
    {
        GridTree *tree = grid->tableView();
        tree->setFocus();
        tree->setCurrentIndex(idx);
        tree->edit(idx);
        auto *ed = qobject_cast<QLineEdit *>(tree->indexWidget(idx));
        if (!ed)
            return nullptr;
        ed->selectAll();
        QTest::keyClick(ed, Qt::Key_Delete);
        QTest::keyClicks(ed, text);
        if (enter)
            QTest::keyClick(ed, Qt::Key_Return);
        return ed;
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    void init() { makeGrid(); }
    void cleanup()
    {
        delete grid;
        delete dm;
        delete ds;
        grid = nullptr;
        dm = nullptr;
        ds = nullptr;
        env.reset();
        carregaTraducao(QString());
    }

    void sorting_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QList<int>>("ids");
        // NULL first ascending, last descending; ties keep the table's order.
        QTest::newRow("integer asc") << int(cLoc) << false << QList<int>{7, 1, 3, 8, 2, 5, 6, 4};
        QTest::newRow("integer desc") << int(cLoc) << true << QList<int>{4, 2, 5, 6, 1, 3, 8, 7};
        QTest::newRow("date asc") << int(cData) << false << QList<int>{5, 6, 1, 7, 2, 3, 4, 8};
        QTest::newRow("real desc") << int(cValor) << true << QList<int>{7, 1, 5, 3, 8, 6, 2, 4};
        QTest::newRow("text asc") << int(cUs) << false << QList<int>{5, 1, 2, 6, 3, 4, 8, 7};
        QTest::newRow("text desc") << int(cUs) << true << QList<int>{7, 3, 4, 8, 1, 2, 6, 5};
    }
    void sorting()
    {
        QFETCH(int, column);
        QFETCH(bool, descending);
        QFETCH(QList<int>, ids);
        grid->sortBy(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QCOMPARE(shownIds(), ids);
    }

    void realsSortAndGroupByValue_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("hundredths") << QList<double>{10.5, -0.01, 3.25, 10.5, 0, 1e9, -0.0, 0.07};
        QTest::newRow("finer") << QList<double>{0.121, 0.124, 0.12, 0.1205, 1e-9, qQNaN(), 2.0 / 3, 0.12};
        // Amounts a calculation left a few units of the last place away from their hundredth.
        auto below = [](double v, int steps) {
            while (steps-- > 0)
                v = std::nextafter(v, -1e300);
            return v;
        };
        const double a = 4096.56, b = 1.01;
        QTest::newRow("near hundredths") << QList<double>{
            below(a, 1), a,    std::nextafter(a, 1e300), below(a, 2), -below(a, 1),
            below(a, 1), 0.07, std::nextafter(0.07, 1.0)};
        QTest::newRow("crowding one hundredth")
            << QList<double>{below(b, 3), below(b, 5), b, below(b, 1), below(b, 4), below(b, 2), 1.02, below(b, 5)};
    }
    void realsSortAndGroupByValue()
    {
        // Amounts in hundredths and values finer than that order and group by their exact
        // value; NaN stands for an empty cell.
        QFETCH(QList<double>, values);
        for (int id = 1; id <= 8; ++id) {
            const double v = values[id - 1];
            env->execSql(QString("update plMovimento set valor = %1 where id = %2")
                             .arg(qIsNaN(v) ? QString("NULL") : QString::number(v, 'g', 17))
                             .arg(id));
        }
        ds->close();
        ds->open();
        for (bool desc : {false, true}) {
            QList<int> expected{1, 2, 3, 4, 5, 6, 7, 8};
            auto less = [&](int a, int b) { // empty first
                const double x = values[a - 1], y = values[b - 1];
                return qIsNaN(x) ? !qIsNaN(y) : !qIsNaN(y) && x < y;
            };
            std::stable_sort(expected.begin(), expected.end(),
                             [&](int a, int b) { return desc ? less(b, a) : less(a, b); });
            grid->sortBy(cValor, desc ? Qt::DescendingOrder : Qt::AscendingOrder);
            QCOMPARE(shownIds(), expected);
        }
        grid->groupBy(cValor);
        int distinct = 0; // -0.0 and 0.0 are one value; the empty cells one group
        for (qsizetype i = 0; i < values.size(); ++i)
            distinct += std::none_of(values.begin(), values.begin() + i,
                                     [&](double v) { return v == values[i] || (qIsNaN(v) && qIsNaN(values[i])); });
        QCOMPARE(m()->rowCount(), distinct);
    }

    void sortKeepsCurrentRecordAndEditor()
    {
        // Without groups a sort reorders the rows under the cursor: the current cell and an
        // open editor stay with their record, and the view shows every row in its place.
        QLineEdit *ed = typeInto(cellOf(3, cValor), "8", false);
        QVERIFY(ed);
        grid->sortBy(cValor, Qt::DescendingOrder);
        QCOMPARE(shownIds(), (QList<int>{7, 1, 5, 3, 8, 6, 2, 4}));
        QCOMPARE(grid->tableView()->currentIndex(), cellOf(3, cValor));
        QTest::keyClick(ed, Qt::Key_Return);
        QTRY_COMPARE(fileValue(3, "valor").toDouble(), 8.0);
        viewMatchesModel();
    }

    void titleClickSortsAndReverses()
    {
        QHeaderView *h = grid->header();
        const QPoint title(h->sectionViewportPosition(cLoc) + 10, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
        QCOMPARE(m()->sortColumn(), int(cLoc));
        QCOMPARE(h->sortIndicatorSection(), int(cLoc));
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(shownIds(), (QList<int>{7, 1, 3, 8, 2, 5, 6, 4}));
        // The sorted column shows its arrow beside the filter button; the others none.
        auto arrowInk = [this](int column) {
            GridHeader *gh = grid->header();
            const QRect b = gh->filterButtonRect(column);
            const QImage img = gh->viewport()->grab(QRect(b.left() - 11, 0, 10, gh->height())).toImage();
            int ink = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    ink += qGray(img.pixel(x, y)) < 128;
            return ink;
        };
        QVERIFY(arrowInk(cLoc) > 3);
        QCOMPARE(arrowInk(cData), 0);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(shownIds(), (QList<int>{4, 2, 5, 6, 1, 3, 8, 7}));

        // The filter button at the title's right end opens the pop-up and does not sort.
        const QRect button = grid->header()->filterButtonRect(cUs);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, button.center());
        QCOMPARE(m()->sortColumn(), int(cLoc));
        QVERIFY(grid->filterPopup());
        QCOMPARE(grid->filterPopup()->column(), int(cUs));
        grid->filterPopup()->close();
    }

    void nestedGrouping()
    {
        // A title dropped into the group-by box groups by it; a second one nests.
        auto drop = [this](int column, QPoint at) {
            QMimeData mime;
            mime.setData(kGridColumnMime, QByteArray::number(column));
            QDropEvent e(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(grid->groupBox(), &enter); // makes the box the drop target
            QCoreApplication::sendEvent(grid->groupBox(), &e);
        };
        drop(cLoc, QPoint(5, 5));
        drop(cTp, QPoint(grid->groupBox()->width() - 5, 5));
        QCOMPARE(m()->groupColumns(), (QList<int>{cLoc, cTp}));
        QVERIFY(grid->header()->isSectionHidden(cLoc));
        QVERIFY(grid->header()->isSectionHidden(cTp));

        auto topTitles = [this] {
            QStringList top;
            for (int r = 0; r < m()->rowCount(); ++r)
                top << m()->index(r, 0).data().toString();
            return top;
        };
        QCOMPARE(topTitles(), (QStringList{"id_loc: (Vazios) (1)", "id_loc: 1 (3)", "id_loc: 2 (3)", "id_loc: 3 (1)"}));
        const QModelIndex loc1 = m()->index(1, 0);
        QCOMPARE(m()->rowCount(loc1), 2);
        QCOMPARE(m()->index(0, 0, loc1).data().toString(), QString("tp_reg: 1 (2)"));
        QCOMPARE(m()->index(1, 0, loc1).data().toString(), QString("tp_reg: 2 (1)"));
        QCOMPARE(m()->index(0, 0, loc1).parent(), loc1);
        QCOMPARE(shownIds(), (QList<int>{7, 1, 8, 3, 2, 5, 6, 4}));

        // Rows inside the groups follow the sort; groups stay by value.
        grid->sortBy(cValor, Qt::DescendingOrder);
        QCOMPARE(shownIds(), (QList<int>{7, 1, 8, 3, 5, 2, 6, 4}));
        // Sorted again under a filter: the groups are those of the rows that pass.
        m()->setFilter(cNt, GridFilter{false, false, {QString("C")}});
        grid->sortBy(cValor, Qt::AscendingOrder);
        QCOMPARE(topTitles(), (QStringList{"id_loc: (Vazios) (1)", "id_loc: 1 (2)", "id_loc: 2 (2)", "id_loc: 3 (1)"}));
        QCOMPARE(shownIds(), (QList<int>{7, 8, 1, 2, 5, 4}));
        m()->clearFilters();

        // Groups expand and collapse.
        grid->tableView()->expand(loc1);
        QVERIFY(grid->tableView()->isExpanded(loc1));
        grid->tableView()->collapse(loc1);
        QVERIFY(!grid->tableView()->isExpanded(loc1));
        // The rows shown follow the groups opened and closed: by the grid, by the keys (right
        // opens, left closes) and by a click on a group's sign.
        GridTree *t = grid->tableView();
        t->expand(loc1);
        t->expand(m()->index(1, 0, loc1));
        viewMatchesModel();
        grid->expandAll();
        t->collapse(m()->index(2, 0));
        viewMatchesModel();
        t->setFocus();
        t->setCurrentIndex(m()->index(2, 0));
        QTest::keyClick(t, Qt::Key_Right);
        QVERIFY(t->isExpanded(m()->index(2, 0)));
        QTest::keyClick(t, Qt::Key_Left);
        QVERIFY(!t->isExpanded(m()->index(2, 0)));
        grid->collapseAll();
        const QRect loc3 = t->visualRect(m()->index(3, 0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                          QPoint(loc3.left() - t->indentation() / 2, loc3.center().y()));
        QVERIFY(t->isExpanded(m()->index(3, 0)));
        QVERIFY(!t->isExpanded(m()->index(1, 0)));
        viewMatchesModel();

        // Ungrouping brings the column back.
        grid->ungroup(cLoc);
        QCOMPARE(m()->groupColumns(), (QList<int>{cTp}));
        QVERIFY(!grid->header()->isSectionHidden(cLoc));
        QCOMPARE(m()->rowCount(), 3);
        grid->ungroup(cTp);
        QVERIFY(!m()->isGrouped());
        QCOMPARE(m()->rowCount(), 8);
    }

    void closingWhileGroupedAndExpanded()
    {
        grid->groupBy(cLoc);
        grid->expandAll();
        ds->close(); // the form closes its query while the groups are open
        QCOMPARE(m()->rowCount(), 0);
        QVERIFY(!m()->index(0, 0).isValid());
        grid->tableView()->viewport()->grab();
        ds->open();
        QCOMPARE(m()->rowCount(), 4); // grouping and expansion come back with the rows
        QVERIFY(grid->tableView()->isExpanded(m()->index(0, 0)));
    }

    // The cursor on a group row shows across the row: moving it there, or away, repaints the
    // whole row, not the one cell the view would.
    void cursorOnGroupRowRepaintsTheRow()
    {
        grid->groupBy(cLoc);
        GridTree *t = grid->tableView();
        t->setCurrentIndex(m()->index(0, 0));
        QTest::qWait(50); // the grouping's layout and its repaint done
        const PaintedRegion painted(t->viewport());
        auto wholeRowRepainted = [&](int row) {
            const QRect r = t->visualRect(m()->index(row, 0));
            return (QRegion(0, r.top(), t->viewport()->width(), r.height()) - painted.region).isEmpty();
        };
        t->setCurrentIndex(m()->index(2, 3));
        QCoreApplication::processEvents();
        QVERIFY(wholeRowRepainted(2));
        QVERIFY(wholeRowRepainted(0));
    }

    void editMovesRowToItsNewGroup()
    {
        grid->groupBy(cLoc);
        grid->expandAll();
        QVERIFY(m()->setData(cellOf(3, cLoc), qlonglong(3)));
        QCOMPARE(fileValue(3, "id_loc").toInt(), 3);
        QCOMPARE(m()->index(1, 0).data().toString(), QString("id_loc: 1 (2)"));
        QCOMPARE(m()->index(3, 0).data().toString(), QString("id_loc: 3 (2)"));
        QVERIFY(grid->tableView()->isExpanded(m()->index(3, 0))); // expanded groups stay expanded
        // The groups built again (a filter) still hold the moved row by its new value.
        m()->setFilter(cNt, GridFilter{false, false, {QString("C")}});
        QCOMPARE(m()->index(3, 0).data().toString(), QString("id_loc: 3 (1)"));
        m()->clearFilters();
        QCOMPARE(m()->index(1, 0).data().toString(), QString("id_loc: 1 (2)"));
        QCOMPARE(m()->index(3, 0).data().toString(), QString("id_loc: 3 (2)"));
        QCOMPARE(shownIds(), (QList<int>{7, 1, 8, 2, 5, 6, 3, 4}));
    }

    void movedRowStandsWhereASortPutsIt_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QVariantList>("locs");
        // Groups by id_loc, each by valor: (none) 7 | 1: 8 3 1 | 2: 2 6 5 | 3: 4.
        const QVariant none(QMetaType(QMetaType::LongLong));
        QTest::newRow("last of its group, forward") << QList<int>{1} << QVariantList{qlonglong(2)};
        QTest::newRow("first of its group, forward") << QList<int>{8} << QVariantList{qlonglong(3)};
        QTest::newRow("last of its group, back") << QList<int>{5} << QVariantList{qlonglong(1)};
        QTest::newRow("middle, back to the first group") << QList<int>{6} << QVariantList{none};
        QTest::newRow("into a group of one") << QList<int>{3} << QVariantList{qlonglong(3)};
        QTest::newRow("last of all, back") << QList<int>{3, 3} << QVariantList{qlonglong(3), qlonglong(2)};
    }
    void movedRowStandsWhereASortPutsIt()
    {
        // A row whose group changes goes straight to its place: the rows, their groups and
        // the view are as a full sort and grouping would make them.
        QFETCH(QList<int>, ids);
        QFETCH(QVariantList, locs);
        QAbstractItemModelTester tester(m(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int k = 0; k < ids.size(); ++k) {
            grid->groupBy(cLoc);
            grid->sortBy(cValor, Qt::AscendingOrder);
            grid->expandAll();
            QVERIFY(m()->setData(cellOf(ids[k], cLoc), locs[k]));
            QCOMPARE(fileValue(ids[k], "id_loc"), locs[k].isNull() ? QVariant() : locs[k]);
            const QList<int> placed = shownIds();
            QStringList titles;
            for (int g = 0; g < m()->rowCount(); ++g)
                titles << m()->index(g, 0).data().toString();
            everyRowFoundWhereShown();
            viewMatchesModel();
            grid->ungroup(cLoc);
            grid->groupBy(cLoc);
            grid->sortBy(cValor, Qt::AscendingOrder);
            QCOMPARE(shownIds(), placed);
            for (int g = 0; g < m()->rowCount(); ++g)
                QCOMPARE(m()->index(g, 0).data().toString(), titles.value(g));
        }
    }

    void filtering_data()
    {
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<QList<GridFilter>>("filters");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("one value") << QList<int>{cLoc} << QList<GridFilter>{{false, false, {1LL}}}
                                   << QList<int>{1, 3, 8};
        QTest::newRow("empty cells only") << QList<int>{cLoc} << QList<GridFilter>{{false, true, {}}} << QList<int>{7};
        QTest::newRow("all but a value, empties out")
            << QList<int>{cUs} << QList<GridFilter>{{true, false, {QString("ANA")}}} << QList<int>{1, 2, 6, 7};
        QTest::newRow("dates") << QList<int>{cData}
                               << QList<GridFilter>{{false, false, {QDate(2024, 3, 10), QDate(2024, 1, 5)}}}
                               << QList<int>{1, 3, 4, 7};
        QTest::newRow("reals and empties")
            << QList<int>{cValor} << QList<GridFilter>{{false, true, {10.5}}} << QList<int>{1, 2, 4};
        QTest::newRow("two columns") << QList<int>{cLoc, cTp}
                                     << QList<GridFilter>{{false, false, {2LL}}, {false, false, {QString("1")}}}
                                     << QList<int>{2, 5};
    }
    void filtering()
    {
        QFETCH(QList<int>, columns);
        QFETCH(QList<GridFilter>, filters);
        QFETCH(QList<int>, ids);
        for (int i = 0; i < columns.size(); ++i)
            m()->setFilter(columns[i], filters[i]);
        QCOMPARE(shownIds(), ids);
        for (int c : columns) {
            QVERIFY(m()->isFiltered(c));
            QVERIFY(m()->headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().bold()); // marked
        }
        QVERIFY(!m()->isFiltered(cId));
        m()->clearFilters();
        QCOMPARE(shownIds().size(), 8);
    }

    void filterPopup()
    {
        grid->groupBy(cLoc);
        GridFilterPopup *p = grid->openFilterPopup(cUs);
        QVERIFY(p);
        QStringList entries;
        for (int r = 0; r < p->entryCount(); ++r)
            entries << p->entryText(r);
        QCOMPARE(entries, (QStringList{"(Todos)", "(Vazios)", "ADMIN", "ANA", "ZE"}));
        for (int r = 0; r < p->entryCount(); ++r)
            QVERIFY(p->isEntryChecked(r));

        // Clear everything, then keep ANA and the empty cells.
        p->setEntryChecked(0, false);
        QVERIFY(!p->isEntryChecked(1));
        QVERIFY(!p->isEntryChecked(4));
        QTest::keyClicks(p->searchEdit(), "an");
        QCOMPARE(p->entryCount(), 3);
        QCOMPARE(p->entryText(2), QString("ANA"));
        QTest::mouseClick(p->listView()->viewport(), Qt::LeftButton, {},
                          p->listView()->visualRect(p->listView()->model()->index(2, 0)).center());
        QVERIFY(p->isEntryChecked(2));
        p->searchEdit()->clear();
        p->setEntryChecked(1, true);
        QVERIFY(!p->isEntryChecked(0));
        p->accept();

        QVERIFY(m()->isFiltered(cUs));
        QCOMPARE(shownIds(), (QList<int>{3, 8, 5, 4})); // grouped by id_loc: 1, 2, 3
        QCOMPARE(m()->index(0, 0).data().toString(), QString("id_loc: 1 (2)"));

        // The pop-up opens again with the filter's state.
        p = grid->openFilterPopup(cUs);
        QVERIFY(p->isEntryChecked(1));
        QVERIFY(!p->isEntryChecked(2));
        QVERIFY(p->isEntryChecked(3));
        p->setEntryChecked(0, true);
        p->accept();
        QVERIFY(!m()->isFiltered(cUs));
        QCOMPARE(shownIds().size(), 8);

        // Typing in the search and pressing OK keeps what the search lists.
        p = grid->openFilterPopup(cUs);
        QTest::keyClicks(p->searchEdit(), "ze");
        QCOMPARE(p->entryCount(), 3);
        p->accept();
        QVERIFY(m()->isFiltered(cUs));
        for (int id : shownIds())
            QCOMPARE(env->scalar(QString("select us_inc from plMovimento where id = %1").arg(id)).toString(),
                     QString("ZE"));
        QVERIFY(!shownIds().isEmpty());
    }

    void popupLeavesWithItsModel_data()
    {
        QTest::addColumn<bool>("replaceModel");
        QTest::newRow("model replaced") << true;
        QTest::newRow("rows read again") << false;
    }
    void popupLeavesWithItsModel()
    {
        // The pop-up's entries point into the model's rows: it must not outlive them.
        QFETCH(bool, replaceModel);
        QPointer<GridFilterPopup> p = grid->openFilterPopup(cUs);
        QVERIFY(p && p->isVisible());
        std::unique_ptr<DatasetModel> other;
        if (replaceModel) {
            other = std::make_unique<DatasetModel>(ds);
            other->setColumns(dm->columns());
            grid->setSourceModel(other.get());
        } else {
            ds->close();
            ds->open();
        }
        QVERIFY(!p || !p->isVisible());
        if (p)
            p->accept(); // applies nothing to a model that is gone
        QTRY_VERIFY(!p);
        QVERIFY(!grid->filterPopup());
        QVERIFY(!m()->isFiltered(cUs));
        grid->openFilterPopup(cUs)->close(); // a new one opens over the new rows
        if (replaceModel) {
            grid->setSourceModel(dm);
            other.reset();
        }
    }

    void modelConsistency_data()
    {
        QTest::addColumn<QList<int>>("groups");
        QTest::newRow("flat") << QList<int>{};
        QTest::newRow("one level") << QList<int>{cLoc};
        QTest::newRow("two levels") << QList<int>{cLoc, cTp};
    }
    void modelConsistency()
    {
        // Every change the grid makes to its rows reaches the view as a well-formed signal.
        QFETCH(QList<int>, groups);
        QAbstractItemModelTester tester(m(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int c : groups)
            grid->groupBy(c);
        grid->expandAll();
        grid->sortBy(cValor, Qt::DescendingOrder);
        m()->setFilter(cNt, GridFilter{false, false, {QString("C")}});
        QCOMPARE(shownIds().size(), 6);
        everyRowFoundWhereShown();
        QVERIFY(grid->insertRecord());
        QCOMPARE(shownIds().size(), 7); // shown although its empty nt_reg is filtered out
        everyRowFoundWhereShown();
        QVERIFY(m()->setData(cellOf(1, cLoc), qlonglong(3))); // to another group
        QCOMPARE(cellOf(1, cLoc).data().toString(), QString("3"));
        everyRowFoundWhereShown();
        ds->setCurrentHandle(m()->handleOf(cellOf(2, cId)));
        ds->remove();
        QVERIFY(!shownIds().contains(2));
        QVERIFY(m()->setData(cellOf(5, cLoc), qlonglong(5))); // a new group; one left empty
        QVERIFY(shownIds().contains(5));
        everyRowFoundWhereShown();
        if (!groups.isEmpty()) { // rows placed one by one stand where a full sort puts them
            const QList<int> placed = shownIds();
            m()->sortBy(cValor, Qt::DescendingOrder);
            QCOMPARE(shownIds(), placed);
        }
        DM->DBCON.startTransaction();
        QVERIFY(m()->setData(cellOf(4, cTp), QString("9")));
        QVERIFY(m()->setData(cellOf(4, cLoc), qlonglong(2)));
        DM->DBCON.rollback();
        QCOMPARE(cellOf(4, cLoc).data().toString(), QString("3"));
        QCOMPARE(cellOf(4, cTp).data().toString(), QString("3"));
        // A row whose sorted value changes keeps its place (one row is not sorted again):
        // out of the order, it and the rows around it are still found.
        QVERIFY(m()->setData(cellOf(shownIds().value(1), cValor), 1e9));
        everyRowFoundWhereShown();
        m()->clearFilters();
        grid->sortBy(-1, Qt::AscendingOrder);
        QCOMPARE(shownIds().size(), 8);
        for (int c : groups)
            grid->ungroup(c);
        QCOMPARE(shownIds(), (QList<int>{1, 3, 4, 5, 6, 7, 8, 9}));
    }

    void unfilteredChangesReachFilters()
    {
        // Rows inserted and deleted while nothing is filtered are there, or gone, for the
        // filters and the filter pop-up's values that come after.
        QVERIFY(grid->insertRecord());
        ds->setCurrentHandle(m()->handleOf(cellOf(2, cId)));
        ds->remove();
        const QList<int> every{1, 3, 4, 5, 6, 7, 8, 9};
        QCOMPARE(shownIds(), every);
        QCOMPARE(int(m()->distinct(cId).size()), every.size());
        m()->setFilter(cNt, GridFilter{false, false, {QString("C")}});
        for (int id : shownIds())
            QCOMPARE(fileValue(id, "nt_reg").toString(), QString("C"));
        QVERIFY(!shownIds().contains(2));
        m()->clearFilters();
        QCOMPARE(shownIds(), every);
    }

    void editReachesFile_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sqlColumn");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("real in the locale") << int(cValor) << "1.234,5"
                                            << "valor" << QVariant(1234.5) << "1.234,50";
        QTest::newRow("date") << int(cData) << "15/06/2024"
                              << "data" << QVariant("2024-06-15") << "15/06/2024";
        QTest::newRow("integer") << int(cLoc) << "42"
                                 << "id_loc" << QVariant(42) << "42";
        QTest::newRow("empty is NULL") << int(cLoc) << ""
                                       << "id_loc" << QVariant() << "";
        QTest::newRow("one-character code") << int(cTp) << "XY"
                                            << "tp_reg" << QVariant("X") << "X";
        QTest::newRow("text of 8") << int(cUs) << "ABCDEFGHIJ"
                                   << "us_inc" << QVariant("ABCDEFGH") << "ABCDEFGH";
    }
    void editReachesFile()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, sqlColumn);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        QVERIFY(typeInto(cellOf(3, column), typed));
        QTRY_COMPARE(fileValue(3, sqlColumn), stored);
        QCOMPARE(cellOf(3, column).data().toString(), shown);
        QVERIFY(env->presenter.shown.isEmpty());
        QCOMPARE(env->scalar("select count(*) from plMovimento").toInt(), 8);
    }

    void tabMovesBetweenCells()
    {
        GridTree *tree = grid->tableView();
        tree->setFocus();
        tree->setCurrentIndex(cellOf(3, cLoc));
        QTest::keyClick(tree, Qt::Key_Tab);
        QCOMPARE(tree->currentIndex(), cellOf(3, cData));
        QTest::keyClick(tree, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(tree->currentIndex(), cellOf(3, cLoc));
        // From an editor: the typed value is written and the next cell is edited.
        QLineEdit *ed = typeInto(cellOf(3, cLoc), "7", false);
        QVERIFY(ed);
        QTest::keyClick(ed, Qt::Key_Tab);
        QTRY_COMPARE(fileValue(3, "id_loc").toInt(), 7);
        QCOMPARE(tree->currentIndex(), cellOf(3, cData));
        QVERIFY(qobject_cast<QLineEdit *>(tree->indexWidget(cellOf(3, cData))));
    }

    void badInputKeepsValue()
    {
        // Not a date: Enter says so with the grid's own text, and the editor comes back
        // with what was typed; the stored date stays until it is mended.
        QVERIFY(typeInto(cellOf(3, cData), "31/02/2024"));
        QTRY_COMPARE(env->presenter.shown.size(), 1);
        QCOMPARE(env->presenter.shown[0].text,
                 QString("\"31/02/2024\" não é uma data válida. Digite a data como dd/mm/aaaa."));
        QTRY_VERIFY(grid->tableView()->indexWidget(cellOf(3, cData)));
        auto *ed = qobject_cast<QLineEdit *>(grid->tableView()->indexWidget(cellOf(3, cData)));
        QCOMPARE(ed->text(), QString("31/02/2024"));
        QCOMPARE(fileValue(3, "data").toString(), QString("2024-03-10"));
        QCOMPARE(cellOf(3, cData).data().toString(), QString("10/03/2024"));
        // Mended: taken.
        ed->selectAll();
        QTest::keyClicks(ed, "28/02/2024");
        QTest::keyClick(ed, Qt::Key_Return);
        QTRY_COMPARE(fileValue(3, "data").toString(), QString("2024-02-28"));
        QCOMPARE(env->presenter.shown.size(), 1);
        // The id is not editable.
        QVERIFY(!(m()->flags(cellOf(3, cId)) & Qt::ItemIsEditable));
    }

    void refusedWriteKeepsCell()
    {
        env->refuse("plMovimento", "update of valor", "new.valor < 0", "valor negativo não é permitido");
        QVERIFY(typeInto(cellOf(3, cValor), "-5"));
        QTRY_COMPARE(env->presenter.shown.size(), 1);
        QVERIFY(env->presenter.shown[0].text.contains("valor negativo não é permitido"));
        QCOMPARE(fileValue(3, "valor").toDouble(), 3.25);
        QCOMPARE(cellOf(3, cValor).data().toString(), QString("3,25"));
        // The grid goes on working.
        QVERIFY(typeInto(cellOf(3, cValor), "4"));
        QTRY_COMPARE(fileValue(3, "valor").toDouble(), 4.0);
    }

    void insertKeyAppendsRowWithId()
    {
        grid->sortBy(cLoc, Qt::DescendingOrder);
        grid->tableView()->setFocus();
        grid->tableView()->setCurrentIndex(cellOf(3, cId));
        QTest::keyClick(grid->tableView(), Qt::Key_Insert);
        QCOMPARE(env->scalar("select count(*) from plMovimento").toInt(), 9);
        QCOMPARE(env->scalar("select max(id) from plMovimento").toInt(), 9);
        const QModelIndex cur = grid->tableView()->currentIndex();
        QCOMPARE(ds->valueAt(m()->handleOf(cur), ds->fieldIndex("id")).toInt(), 9);
        QCOMPARE(shownIds().last(), 9);
        viewMatchesModel();
        QVERIFY(grid->insertRecord()); // a second one lands after it
        QCOMPARE(shownIds().mid(8), (QList<int>{9, 10}));
        viewMatchesModel();
        // The new row is edited like any other.
        QVERIFY(typeInto(cellOf(9, cUs), "NOVO"));
        QTRY_COMPARE(fileValue(9, "us_inc").toString(), QString("NOVO"));
        QVERIFY(fileValue(9, "dt_inc").isNull()); // the grid fills nothing by itself

        // Grouped, the new row shows in its group (empty id_loc) and is focused.
        grid->groupBy(cLoc);
        QVERIFY(grid->insertRecord());
        QCOMPARE(env->scalar("select count(*) from plMovimento").toInt(), 11);
        QCOMPARE(m()->index(0, 0).data().toString(), QString("id_loc: (Vazios) (4)"));
        QVERIFY(grid->tableView()->isExpanded(m()->index(0, 0)));
        QCOMPARE(ds->valueAt(m()->handleOf(grid->tableView()->currentIndex()), ds->fieldIndex("id")).toInt(), 11);
    }

    void deleteAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("Sim") << int(IDYES) << true;
        QTest::newRow("Não") << int(IDNO) << false;
    }
    void deleteAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        env->presenter.answers = {answer};
        grid->tableView()->setFocus();
        grid->tableView()->setCurrentIndex(cellOf(3, cValor));
        QTest::keyClick(grid->tableView(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(env->presenter.shown.size(), 1);
        QCOMPARE(env->presenter.shown[0].text, QString("Excluir o registro?"));
        QCOMPARE(env->presenter.shown[0].flags, MB_ICONQUESTION | MB_YESNO);
        QCOMPARE(env->scalar("select count(*) from plMovimento where id = 3").toInt(), deleted ? 0 : 1);
        QCOMPARE(shownIds().contains(3), !deleted);
        QCOMPARE(shownIds().size(), deleted ? 7 : 8);
        // A plain Delete asks nothing.
        QTest::keyClick(grid->tableView(), Qt::Key_Delete);
        QCOMPARE(env->presenter.shown.size(), 1);
    }

    void lookupSortAndGroup_data()
    {
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sourceKey");
        QTest::addColumn<QList<int>>("ids");
        // Items 10 and 12 share a text, 13 is missing (NULL); "Árvore" sorts after "mesa"
        // in code-unit order. Ties keep the table's order. By tp_reg: texts as keys.
        QTest::newRow("ascending") << false << "id_inv"
                                   << "id" << QList<int>{8, 1, 3, 4, 5, 7, 2, 6};
        QTest::newRow("descending") << true << "id_inv"
                                    << "id" << QList<int>{2, 6, 1, 3, 4, 5, 7, 8};
        QTest::newRow("text key") << false << "tp_reg"
                                  << "cod" << QList<int>{4, 7, 1, 2, 5, 8, 3, 6};
    }
    void lookupSortAndGroup()
    {
        // A looked-up text sorts and groups as its cells compare, each key looked up once.
        QFETCH(bool, descending);
        QFETCH(QString, key);
        QFETCH(QString, sourceKey);
        QFETCH(QList<int>, ids);
        env->execSql("insert into tbInvent (id, cod, descr, id_cat, id_local) values"
                     " (10, '1', 'mesa', 1, 1), (11, '2', 'Árvore', 1, 1), (12, 'X', 'mesa', 1, 1)");
        Dataset items(DM->DBCON, "select * from tbInvent");
        items.open();
        ds->addLookupField("des_inv", key, &items, sourceKey, "descr");
        const int desInv = ds->fieldIndex("des_inv");
        QCOMPARE(ds->lookupKeyField(desInv), ds->fieldIndex(key));
        QCOMPARE(ds->lookupKeyField(ds->fieldIndex("id_inv")), -1);
        QList<ColumnSpec> cols;
        for (const char *f : {"id", "id_inv", "id_loc", "data", "tp_reg", "nt_reg", "valor", "us_inc", "des_inv"})
            cols.append(ColumnSpec{f, {}, -1, false, {}});
        dm->setColumns(cols);
        const int cDes = 8;
        QAbstractItemModelTester tester(m(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        // The order a comparison of the cells gives, row by row.
        std::vector<int> handles;
        for (int r = 0; r < ds->rowCount(); ++r)
            handles.push_back(ds->handleOfRow(r));
        std::stable_sort(handles.begin(), handles.end(), [&](int a, int b) {
            const int c = compareCells(ds->cell(a, desInv), ds->cell(b, desInv));
            return descending ? c > 0 : c < 0;
        });
        QList<int> byCells;
        for (int h : handles)
            byCells << ds->valueAt(h, ds->fieldIndex("id")).toInt();
        QCOMPARE(byCells, ids);

        grid->sortBy(cDes, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QCOMPARE(shownIds(), ids);

        if (key != "id_inv")
            return;
        grid->sortBy(cId, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        grid->groupBy(cDes);
        grid->expandAll();
        QStringList top;
        for (int r = 0; r < m()->rowCount(); ++r)
            top << m()->index(r, 0).data().toString();
        QCOMPARE(top, (QStringList{"des_inv: (Vazios) (1)", "des_inv: mesa (5)", "des_inv: Árvore (2)"}));
        // A new key moves its row to the group of its new text.
        QVERIFY(m()->setData(cellOf(descending ? 7 : 1, cInv), qlonglong(11)));
        QCOMPARE(m()->index(1, 0).data().toString(), QString("des_inv: mesa (4)"));
        QCOMPARE(m()->index(2, 0).data().toString(), QString("des_inv: Árvore (3)"));
        const QList<int> placed = shownIds();
        m()->sortBy(cId, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QCOMPARE(shownIds(), placed); // where a full sort puts it
        grid->ungroup(cDes);
        grid->sortBy(cDes, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QCOMPARE(shownIds().size(), 8);
    }

    void columnsWidenForRowsASortBringsIntoSight()
    {
        // Sixty short ids, then one far longer out of sight: the id column fits the first
        // rows; sorted, it widens for the long id and keeps that width sorted back; once the
        // user has sized it, a sort leaves it as it is.
        addLongIdOutOfSight();
        QHeaderView *header = grid->tableView()->header();
        const int fitted = header->sectionSize(cId);
        grid->sortBy(cId, Qt::DescendingOrder);
        const int widened = header->sectionSize(cId);
        QVERIFY2(widened > fitted, qPrintable(QString("%1 -> %2").arg(fitted).arg(widened)));
        QCOMPARE(grid->tableView()->sizeHintForColumn(cId) <= widened, true);
        grid->sortBy(cId, Qt::AscendingOrder);
        QCOMPARE(header->sectionSize(cId), widened);

        header->resizeSection(cId, fitted); // as the user drags it
        grid->sortBy(cId, Qt::DescendingOrder);
        QCOMPARE(header->sectionSize(cId), fitted);
    }

    void scrollBarsComeAndGoWithTheRowsAndColumns()
    {
        // The frame lays its bars out only when one is to come or go (not at every row
        // inserted): a bar shows once the rows or the columns pass the view, and goes when
        // they fit in it again; the view's rows and columns then fill what the bar leaves.
        GridTree *t = grid->tableView();
        QScrollBar *vb = t->verticalScrollBar(), *hb = t->horizontalScrollBar();
        QCoreApplication::processEvents();
        QVERIFY(!vb->isVisibleTo(t));
        QVERIFY(!hb->isVisibleTo(t));
        const int wide = t->viewport()->width(), tall = t->viewport()->height();
        const int page = tall / t->visualRect(m()->index(0, 0)).height();
        while (m()->rowCount() <= page + 5)
            grid->insertRecord();
        QTRY_VERIFY(vb->isVisibleTo(t));
        QCOMPARE(t->viewport()->width(), wide - vb->width());
        QCOMPARE(vb->maximum(), m()->rowCount() - page);

        t->header()->resizeSection(1, 2000);
        QTRY_VERIFY(hb->isVisibleTo(t));
        QCOMPARE(t->viewport()->height(), tall - hb->height());
        t->header()->resizeSection(1, 60);
        QTRY_VERIFY(!hb->isVisibleTo(t));

        ds->close();
        env->execSql("delete from plMovimento where id > 5");
        ds->open();
        QTRY_VERIFY(!vb->isVisibleTo(t));
        QCOMPARE(t->viewport()->width(), wide);
    }

    void columnsWidenForRowsAScrollBringsIntoSight()
    {
        // The long id at the end of the table: scrolled into sight, its column widens once
        // the scrolling rests, and stays so scrolled back.
        addLongIdOutOfSight();
        QHeaderView *header = grid->tableView()->header();
        const int fitted = header->sectionSize(cId);
        grid->tableView()->scrollToBottom();
        QTRY_VERIFY(header->sectionSize(cId) > fitted);
        const int widened = header->sectionSize(cId);
        grid->tableView()->scrollToTop();
        QTest::qWait(300);
        QCOMPARE(header->sectionSize(cId), widened);
    }

    void idsShowBesideTheIndentOfOpenedGroups()
    {
        // Grouped, the rows of a group are indented in the first column; opened, the column
        // widens so that their ids show beside the indent (the long id: in the first group).
        addLongIdOutOfSight();
        GridTree *tree = grid->tableView();
        QHeaderView *header = tree->header();
        grid->groupBy(cLoc);
        grid->expandAll();
        QTRY_VERIFY(header->sectionSize(cId) >= tree->sizeHintForColumn(cId));
        const int opened = header->sectionSize(cId);
        grid->collapseAll();
        QTest::qWait(300);
        QCOMPARE(header->sectionSize(cId), opened); // never narrower
    }

    void manyRowsSortAndGroupAsTheirCellsCompare()
    {
        // Enough rows that a pass takes its scratch from one mapping (and counts, radix
        // passes and a key per distinct item at scale): every order is the one a comparison
        // of the cells gives, ties in the table's order, and the groups are the distinct values.
        constexpr int rows = 20000, items = 3000;
        DM->DBTRANS.StartTransaction();
        Statement item(DM->DBCON, "insert into tbInvent (id, cod, descr, id_cat, id_local) values (?, ?, ?, 1, 1)");
        for (int i = 1; i <= items; ++i) { // a few share a text; a few have none
            item.bind(1, i);
            item.bind(2, QString("C%1").arg(i));
            item.bind(3, i % 97 == 0 ? QVariant() : QVariant(QString("item %1").arg((i * 7919) % 2500)));
            item.step();
            item.reset();
        }
        Statement mov(DM->DBCON, "insert into plMovimento (id, id_inv, id_loc, data, tp_reg, nt_reg, valor, us_inc)"
                                 " values (?, ?, 1, '2024-01-05', ?, 'C', ?, 'ANA')");
        for (int r = 0; r < rows; ++r) {
            const int k = int((quint32(r) * 2654435761u) >> 7);
            mov.bind(1, 100 + r);
            mov.bind(2, k % 13 == 0 ? QVariant() : QVariant(1 + k % (items + 50))); // some items missing
            mov.bind(3, QString::number(k % 4));
            mov.bind(4, k % 11 == 0 ? QVariant() : QVariant(k % 50 == 0 ? (k % 100000) / 7.0 : (k % 100000) / 100.0));
            mov.step();
            mov.reset();
        }
        DM->DBTRANS.Commit();
        ds->close();
        ds->open();
        Dataset source(DM->DBCON, "select * from tbInvent");
        source.open();
        ds->addLookupField("des_inv", "id_inv", &source, "id", "descr");
        QList<ColumnSpec> cols;
        for (const char *f : {"id", "id_inv", "id_loc", "data", "tp_reg", "nt_reg", "valor", "us_inc", "des_inv"})
            cols.append(ColumnSpec{f, {}, -1, false, {}});
        dm->setColumns(cols);
        QCOMPARE(ds->rowCount(), rows + 8);

        const int idField = ds->fieldIndex("id");
        std::vector<int> tableOrder;
        for (int r = 0; r < ds->rowCount(); ++r)
            tableOrder.push_back(ds->handleOfRow(r));
        for (const int column : {8, int(cValor), int(cInv), int(cTp)}) {
            const int field = ds->fieldIndex(cols[column].field);
            for (const bool desc : {false, true}) {
                std::vector<int> handles = tableOrder;
                std::stable_sort(handles.begin(), handles.end(), [&](int a, int b) {
                    const int c = compareCells(ds->cell(a, field), ds->cell(b, field));
                    return desc ? c > 0 : c < 0;
                });
                QList<int> want;
                for (int h : handles)
                    want << ds->valueAt(h, idField).toInt();
                grid->sortBy(-1, Qt::AscendingOrder);
                grid->sortBy(column, desc ? Qt::DescendingOrder : Qt::AscendingOrder);
                if (shownIds() != want)
                    QFAIL(qPrintable(QString("%1, %2").arg(cols[column].field, desc ? "descending" : "ascending")));
            }
        }

        grid->sortBy(-1, Qt::AscendingOrder);
        grid->groupBy(8);
        const int field = ds->fieldIndex("des_inv");
        int distinct = 0, shown = 0;
        for (int g = 0; g < m()->rowCount(); ++g) {
            const QModelIndex group = m()->index(g, 0);
            QVERIFY(m()->isGroupIndex(group));
            const int h0 = m()->handleOf(m()->index(0, 0, group));
            for (int r = 0; r < m()->rowCount(group); ++r, ++shown)
                QCOMPARE(compareCells(ds->cell(m()->handleOf(m()->index(r, 0, group)), field), ds->cell(h0, field)), 0);
            ++distinct;
        }
        QCOMPARE(shown, rows + 8);
        std::vector<int> handles = tableOrder;
        std::stable_sort(handles.begin(), handles.end(),
                         [&](int a, int b) { return compareCells(ds->cell(a, field), ds->cell(b, field)) < 0; });
        int want = 0;
        for (size_t i = 0; i < handles.size(); ++i)
            want += i == 0 || compareCells(ds->cell(handles[i - 1], field), ds->cell(handles[i], field)) != 0;
        QCOMPARE(distinct, want);
        grid->ungroup(8);
    }

    void emptyView()
    {
        cleanup();
        makeGrid(false);
        QCOMPARE(m()->rowCount(), 0);
        QCOMPARE(grid->emptyText(), QString("<Não há dados para exibir>"));
        auto inkIn = [this] {
            const QImage img = grid->tableView()->viewport()->grab().toImage();
            const QRgb base = img.pixel(img.width() - 2, img.height() - 2);
            int ink = 0;
            for (int y = 0; y < 40 && y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    ink += img.pixel(x, y) != base;
            return ink;
        };
        QVERIFY(inkIn() > 20); // the text is painted
        // The localizer's file replaces the text.
        env->dir.write("traducao.ini", "[1046]\nEmptyView=Nada por aqui\n");
        carregaTraducao(env->dir.file("traducao.ini"));
        QCOMPARE(grid->emptyText(), QString("Nada por aqui"));
        QVERIFY(grid->insertRecord());
        QCOMPARE(m()->rowCount(), 1);
    }
};

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
