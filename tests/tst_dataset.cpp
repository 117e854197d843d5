// Dataset and DatasetModel over the real schema: locating, filtering, ordering, writing one
// row by id, failed writes, the transaction, lookup and calculated fields.
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "data/DtMod.h"
#include "support/testenv.h"
#include "widgets/TableLayout.h"
#include <QAbstractItemModelTester>
#include <QDate>
#include <QLocale>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

class TstDataset : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and again for each data row. The Brazilian
    // locale is what makes "05/03/2024" the fifth of March and "1.234,50" a number in the tests
    // below.
    void init() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void locate_data();
    void locate();
    void appendEditRemoveWriteOneRowById();
    void filterFollowsWrites();
    void orderingPlacesWrittenRows();
    void failedWriteLeavesDatasetAsBefore_data();
    void failedWriteLeavesDatasetAsBefore();
    void rollbackForgetsRowsOfBothDatasets();
    void lookupAndCalculatedFields();
    void writeMeetsAnotherCopysChange_data();
    void writeMeetsAnotherCopysChange();
    void updateWritesOnlyChangedColumns();
    void tableWithoutRowKeyIsNotWritten();
    void modelFollowsRowChanges();
    void modelFormatsAndEdits();
};

namespace
{
// Reads by row number, so the current row does not move. NULL comes out as "" and cannot be told
// from empty text here.
QStringList column(const Dataset &ds, const QString &field)
{
    QStringList out;
    for (int r = 0; r < ds.rowCount(); ++r)
        out << ds.value(r, field).toString();
    return out;
}
} // namespace

void TstDataset::locate_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("field2");
    QTest::addColumn<QVariant>("value2");
    QTest::addColumn<int>("id"); // 0: not found
    // Codes are compared exactly: "b1" is row 2 and "B1" is row 3. The row after next adds a
    // trailing blank, which is not trimmed and so finds nothing.
    QTest::newRow("code exact") << "cod" << QVariant("b1") << "" << QVariant() << 2;
    QTest::newRow("code other case") << "cod" << QVariant("B1") << "" << QVariant() << 3;
    QTest::newRow("code with blank") << "cod" << QVariant("b1 ") << "" << QVariant() << 0;
    QTest::newRow("code absent") << "cod" << QVariant("zz") << "" << QVariant() << 0;
    // The column is a number and the value a text; the value is converted to suit the column.
    // "tres" below cannot be converted and finds nothing, without an error.
    QTest::newRow("id as text") << "id" << QVariant("3") << "" << QVariant() << 3;
    QTest::newRow("id as number") << "ID" << QVariant(4) << "" << QVariant() << 4;
    QTest::newRow("id not a number") << "id" << QVariant("tres") << "" << QVariant() << 0;
    // Rows 2 and 4 both have id_local 7, and id_cat decides: 1 in the first, 2 in the second. A
    // search that checked just the first field would stop at row 2.
    QTest::newRow("pair") << "id_local" << QVariant(7) << "id_cat" << QVariant("2") << 4;
    QTest::newRow("pair, second differs") << "id_local" << QVariant(7) << "id_cat" << QVariant(9) << 0;
    QTest::newRow("first of equals") << "id_local" << QVariant(7) << "" << QVariant() << 2;
    QTest::newRow("date") << "dt_comp" << QVariant(QDate(2024, 3, 5)) << "" << QVariant() << 3;
    // The file keeps the date as the text 2024-03-05, so both the QDate above and the date typed
    // in the local form must be brought to the same day before comparing.
    QTest::newRow("date as text") << "dt_comp" << QVariant("05/03/2024") << "" << QVariant() << 3;
    QTest::newRow("real by integer") << "vl_comp" << QVariant(12) << "" << QVariant() << 4;
}

void TstDataset::locate()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QString, field2);
    QFETCH(QVariant, value2);
    QFETCH(int, id);
    TestEnv env;
    env.execSql("insert into tbInvent (id, cod, id_local, id_cat, dt_comp, vl_comp) values"
                " (1, 'a1', 1, 1, null, 1.5), (2, 'b1', 7, 1, null, null),"
                " (3, 'B1', 8, 2, '2024-03-05', 3), (4, 'c1', 7, 2, null, 12.0)");
    Dataset ds(env.dm->DBCON, "select * from tbInvent");
    ds.open();
    // No row of the table expects id 1, so starting there makes a hit move the cursor, and a miss
    // can be checked as the cursor having stayed.
    ds.setRecNo(0);
    const bool found = field2.isEmpty() ? ds.locate(field, value) : ds.locate(field, value, field2, value2);
    QCOMPARE(found, id != 0);
    QCOMPARE(ds.value("id").toInt(), id ? id : 1); // not found: the current row stays
}

void TstDataset::appendEditRemoveWriteOneRowById()
{
    TestEnv env;
    // The id is set to 10 by hand so that the next one, 11, differs from the row numbers and from
    // the count; mixing them up would show.
    env.execSql("insert into tbCateg (id, cod, descr) values (10, 'X', 'Dez')");
    Dataset ds(env.dm->DBCON, "select * from tbCateg");
    ds.open();
    QSignalSpy inserted(&ds, &Dataset::rowInserted);

    ds.append();
    QCOMPARE(ds.state(), Dataset::Insert);
    // The database gives the id on insertion, so a row being appended has none until post() reads
    // it back.
    QVERIFY(!ds.value("id").isValid());
    ds.setValue("cod", "Y");
    ds.setValue("descr", "");       // empty text is a text
    ds.setValue("ativo", 0);        // zero is a number
    ds.setValue("obs", QVariant()); // NULL
    ds.setValue("dt_inc", QDate(2024, 3, 5));
    ds.setValue("us_inc", "ADMIN");
    QCOMPARE(ds.value("cod").toString(), QStringLiteral("Y"));
    ds.post();
    QCOMPARE(ds.state(), Dataset::Browse);
    QCOMPARE(ds.value("id").toInt(), 11);
    // The new row goes after the one read at opening and becomes the current one.
    QCOMPARE(ds.recNo(), 1);
    QCOMPARE(inserted.size(), 1);
    // typeof() belongs to SQLite, so on the server just the values are compared. On SQLite it also
    // shows that "" was stored as text and 0 as an integer, neither of them as NULL.
    if (testOnServer()) {
        QCOMPARE(env.rows("select id, cod, descr, ativo, obs, dt_inc from tbCateg where id = 11"),
                 (QList<QVariantList>{{11, "Y", "", 0, QVariant(), "2024-03-05"}}));
    } else {
        // The storage class of each value, as the file keeps it.
        const auto row = env.rows("select id, cod, descr, typeof(descr), ativo, typeof(ativo), typeof(obs), dt_inc,"
                                  " typeof(dt_inc) from tbCateg where id = 11");
        QCOMPARE(row.size(), 1);
        QCOMPARE(row[0], (QVariantList{11, "Y", "", "text", 0, "integer", "null", "2024-03-05", "text"}));
    }

    // An edit writes only the columns set, on the row of that id.
    env.execSql("update tbCateg set obs = 'por fora' where id = 11");
    ds.locate("id", 10);
    ds.edit();
    ds.setValue("descr", "Dez!");
    // Without a row number, value() reads the pending edit. With one, as in the next line, it
    // reads the row as last stored, so the two differ until post().
    QCOMPARE(ds.value("descr").toString(), QStringLiteral("Dez!"));
    QCOMPARE(ds.value(0, "descr").toString(), QStringLiteral("Dez")); // not before post
    ds.post();
    QCOMPARE(ds.value(0, "descr").toString(), QStringLiteral("Dez!"));
    QCOMPARE(env.rows("select id, descr, obs from tbCateg order by id"),
             (QList<QVariantList>{{10, "Dez!", QVariant()}, {11, "", "por fora"}}));

    // Cancel writes nothing.
    ds.edit();
    ds.setValue("descr", "nada");
    ds.cancel();
    QCOMPARE(ds.value("descr").toString(), QStringLiteral("Dez!"));

    ds.remove();
    QCOMPARE(ds.rowCount(), 1);
    // After a removal the row that takes the place becomes the current one: the row with id 11,
    // now at row 0.
    QCOMPARE(ds.value("id").toInt(), 11);
    QCOMPARE(env.scalar("select count(*) from tbCateg").toInt(), 1);
    // A handle is not a row number. Row 0 is now the row with id 11, while handle 0 still means
    // the removed row, is no longer live and has no place in the view.
    QVERIFY(!ds.isLive(0));
    QCOMPARE(ds.rowOfHandle(0), -1);

    // An append without values inserts default values.
    ds.append();
    ds.post();
    // The highest id in the table is 11, so the insert without values gets 12, and the Dataset
    // must read it back even though no column was set.
    QCOMPARE(ds.value("id").toInt(), 12);
    QVERIFY(!ds.value("cod").isValid());
    QCOMPARE(env.scalar("select count(*) from tbCateg where id = 12 and cod is null").toInt(), 1);
}

void TstDataset::filterFollowsWrites()
{
    TestEnv env;
    // The ids follow the order of insertion: 1 and 3 belong to item 7, 2 to item 8 and 4 to item
    // 9. The lists below can be followed from this.
    env.execSql("insert into plMovimento (id_inv, tp_reg) values (7, '1'), (8, '1'), (7, '2'), (9, '1')");
    Dataset ds(env.dm->DBCON, "select * from plMovimento ORDER BY id_inv, data, tp_reg");
    ds.setFilterText(" id_inv = 7");
    ds.open(); // the filter set before opening holds
    QCOMPARE(column(ds, "id"), (QStringList{"1", "3"}));
    // The text comes back as given, leading blank included, although the filter was understood
    // without it.
    QCOMPARE(ds.filterText(), QStringLiteral(" id_inv = 7"));

    ds.append();
    ds.setValue("id_inv", 7);
    ds.setValue("tp_reg", "3");
    ds.post();
    QCOMPARE(column(ds, "id"), (QStringList{"1", "3", "5"})); // written rows follow those read
    QCOMPARE(ds.recNo(), 2);

    ds.append();
    ds.setValue("id_inv", 9);
    // The row is stored as id 6, but its id_inv is 9 and the filter asks for 7, so the count stays
    // at three.
    ds.post(); // not shown under this filter
    QCOMPARE(ds.rowCount(), 3);

    ds.setRecNo(0);
    ds.edit();
    ds.setValue("id_inv", 9);
    // The edit takes row 1 out of its own filter: its item goes from 7 to 9 and it leaves the
    // view, while staying in the table.
    ds.post();
    QCOMPARE(column(ds, "id"), (QStringList{"3", "5"}));

    ds.setFilterText("id_inv=9");
    // Row 1 was edited to 9, row 4 was read as 9 and row 6 was appended as 9. An index built at
    // opening and not kept up would give just row 4.
    QCOMPARE(column(ds, "id"), (QStringList{"1", "4", "6"})); // the index follows the writes
    ds.setRecNo(1);
    ds.remove();
    ds.setFilterText("id_inv = 9");
    QCOMPARE(column(ds, "id"), (QStringList{"1", "6"}));
    ds.setFilter("id_inv", -1);
    QCOMPARE(ds.rowCount(), 0);
    // With no row to show there is no current row, and the position is -1, not 0.
    QCOMPARE(ds.recNo(), -1);
    ds.setFilterText("tp_reg = '1'");
    // Rows 1, 2 and 4 were inserted with type '1' and 4 has been removed. Row 6 was posted without
    // a type, so its NULL does not match.
    QCOMPARE(column(ds, "id"), (QStringList{"1", "2"}));
    ds.setFilterText("");
    // Four rows were inserted at first and two appended, and one has been removed: 4 + 2 - 1 = 5.
    QCOMPARE(ds.rowCount(), 5);
    // The filter text takes equalities like those above. Another operator must throw, because a
    // filter ignored in silence would show the wrong rows.
    QVERIFY_THROWS_EXCEPTION(DbError, ds.setFilterText("id_inv > 3"));

    // A table that is not there: the Dataset stays closed and says which.
    Dataset none(env.dm->DBCON, "select * from tbNada");
    try {
        none.open();
        QFAIL("no error");
    } catch (const DbError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Não foi possível ler tbNada: ")), qPrintable(e.message()));
        // The engine's own words follow the prefix. The comparison ignores case because a server
        // may report the table name folded to lower case.
        QVERIFY2(e.message().contains(QStringLiteral("tbnada"), Qt::CaseInsensitive), qPrintable(e.message()));
    }
    QVERIFY(!none.isOpen());
    QCOMPARE(none.fieldCount(), 0);
}

void TstDataset::orderingPlacesWrittenRows()
{
    TestEnv env;
    env.execSql("insert into tbCateg (cod) values ('b'), ('B'), (null), ('C'), ('a')");
    // The table name is in lower case here and in mixed case in the schema; both must lead to the
    // same table.
    Dataset ds(env.dm->DBCON, "select * from tbcateg");
    ds.setOrderBy("cod");
    ds.open();
    // Binary collation: NULL first, then upper case before lower case.
    QCOMPARE(column(ds, "cod"), (QStringList{"", "B", "C", "a", "b"}));
    QSignalSpy resets(&ds, &Dataset::aboutToReset);
    QSignalSpy inserted(&ds, &Dataset::rowInserted);
    QSignalSpy removed(&ds, &Dataset::rowRemoved);
    QSignalSpy changed(&ds, &Dataset::rowChanged);

    ds.append();
    ds.setValue("cod", "A");
    ds.post();
    QCOMPARE(column(ds, "cod"), (QStringList{"", "A", "B", "C", "a", "b"}));
    // A is 65 and goes between the NULL and B, hence row 1. takeFirst() also empties the spy, so
    // the count after the move below starts from zero.
    QCOMPARE(inserted.takeFirst().at(0).toInt(), 1);
    QCOMPARE(ds.value("cod").toString(), QStringLiteral("A"));

    ds.locate("cod", "b");
    ds.edit();
    ds.setValue("cod", "0");
    // The character 0 has code 48, below A, so the row goes from the end to row 1, and the cursor
    // goes with it.
    ds.post(); // moves to its sorted place: a remove and an insert
    QCOMPARE(column(ds, "cod"), (QStringList{"", "0", "A", "B", "C", "a"}));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(ds.value("cod").toString(), QStringLiteral("0"));

    ds.edit();
    ds.setValue("descr", "sem mudar de lugar");
    ds.post();
    QCOMPARE(changed.size(), 1);
    // Changes to one row are announced as such. A reset would make attached views drop their
    // selection and scroll position at each write.
    QCOMPARE(resets.size(), 0);

    ds.setOrderBy("");
    // Without an order the rows return to that of reading, with written rows after them. The first
    // was read as b and is now 0; A comes last because it was appended.
    QCOMPARE(column(ds, "cod"), (QStringList{"0", "B", "", "C", "a", "A"}));
}

void TstDataset::failedWriteLeavesDatasetAsBefore_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("op"); // 0 append, 1 edit, 2 remove
    QTest::newRow("append refused") << "insert" << 0;
    QTest::newRow("edit refused") << "update" << 1;
    QTest::newRow("remove refused") << "delete" << 2;
}

void TstDataset::failedWriteLeavesDatasetAsBefore()
{
    QFETCH(QString, trigger);
    QFETCH(int, op);
    TestEnv env;
    env.execSql("insert into tbCateg (cod, descr) values ('A', 'Um'), ('B', 'Dois');");
    // With no condition given, the database refuses the operation for every row of the table.
    // allow() below lifts that, so the same Dataset can show that it still works.
    env.refuse("tbCateg", trigger, {}, "recusado");
    Dataset ds(env.dm->DBCON, "select * from tbCateg");
    ds.open();
    // The cursor is put on the second row so that a failed write which sent it back to the first
    // would be noticed.
    ds.setRecNo(1);
    QSignalSpy any(&ds, &Dataset::rowInserted);
    QSignalSpy removed(&ds, &Dataset::rowRemoved);
    try {
        if (op == 0) {
            ds.append();
            ds.setValue("cod", "C");
            ds.post();
        } else if (op == 1) {
            ds.edit();
            ds.setValue("descr", "Mudou");
            ds.post();
        } else {
            ds.remove();
        }
        QFAIL("no error");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains("recusado"), qPrintable(e.message()));
        QVERIFY(e.message().contains("tbCateg"));
    }
    // The failed post() drops the pending edit and does not stay in Insert or Edit. A caller who
    // wants to try again has to start with append() or edit().
    QCOMPARE(ds.state(), Dataset::Browse);
    QCOMPARE(ds.rowCount(), 2);
    QCOMPARE(ds.recNo(), 1);
    QCOMPARE(column(ds, "descr"), (QStringList{"Um", "Dois"}));
    QCOMPARE(ds.value("descr").toString(), QStringLiteral("Dois"));
    // Nothing changed, so nothing may be announced: a model told of an insert that failed would
    // count a row that is not there.
    QCOMPARE(any.size() + removed.size(), 0);
    QCOMPARE(env.rows("select cod, descr from tbCateg order by id"), (QList<QVariantList>{{"A", "Um"}, {"B", "Dois"}}));
    // and the Dataset goes on working
    env.allow("tbCateg");
    ds.edit();
    ds.setValue("descr", "Ok");
    ds.post();
    QCOMPARE(env.scalar("select descr from tbCateg where cod = 'B'").toString(), QStringLiteral("Ok"));
}

void TstDataset::rollbackForgetsRowsOfBothDatasets()
{
    TestEnv env;
    env.execSql("insert into tbInvent (id, cod, descr) values (1, 'I1', 'Mesa');"
                "insert into plMovimento (id_inv, id_loc, tp_reg) values (1, 1, '1');");
    // Just unit 666 is refused, so the failure comes at the last insert, when an edit, an item and
    // one movement have already been written and must all be undone.
    env.refuse("plMovimento", "insert", "new.id_loc = 666", "unidade recusada");
    Database &db = env.dm->DBCON;
    Dataset items(db, "select * from tbInvent");
    Dataset moves(db, "select * from plMovimento ORDER BY id_inv, data, tp_reg");
    items.open();
    moves.open();
    moves.setFilter("id_inv", 1);

    // One complete operation over two Datasets on the same connection: alter the current item,
    // append another, give it two movements, then remove a movement of the first item.
    auto include = [&](const QString &cod, int unit) {
        env.dm->DBTRANS.StartTransaction();
        try {
            items.edit(); // alter the current item too
            items.setValue("descr", "Mesa alterada");
            items.post();
            items.append();
            items.setValue("cod", cod);
            items.post();
            // The id exists only after post(), and both movements need it as their key to the new
            // item.
            const qint64 id = items.value("id").toLongLong();
            for (int k = 0; k < 2; ++k) {
                moves.append();
                moves.setValue("id_inv", id);
                // The first movement uses unit 1, which is accepted, so a bad unit fails on the
                // second pass of the loop.
                moves.setValue("id_loc", k == 0 ? 1 : unit);
                moves.post();
            }
            // The filter still shows item 1 and hides the new movements, so row 0 is the movement
            // that existed before the operation.
            moves.setRecNo(0);
            moves.remove();
            env.dm->DBTRANS.Commit();
        } catch (const DbError &) {
            // Rolls back before passing the error on. Otherwise the transaction would stay open,
            // and both Datasets would go on showing rows that were not committed.
            env.dm->DBTRANS.Rollback();
            throw;
        }
    };

    items.setRecNo(0);
    QVERIFY_THROWS_EXCEPTION(DbError, include("I2", 666));
    QVERIFY(!env.dm->DBTRANS.Active());
    QCOMPARE(items.rowCount(), 1);
    // The edit had been posted and the Dataset showed the new text; the rollback has to bring the
    // old one back in memory as well as in the file.
    QCOMPARE(items.value("descr").toString(), QStringLiteral("Mesa"));
    QVERIFY(!items.locate("cod", "I2"));
    // The movement written for I2 would be hidden by the filter on item 1, so it must be lifted
    // before the count can prove that the row is gone.
    moves.clearFilter();
    QCOMPARE(moves.rowCount(), 1);
    QCOMPARE(env.scalar("select count(*) from tbInvent").toInt(), 1);
    QCOMPARE(env.scalar("select count(*) from plMovimento").toInt(), 1);
    QCOMPARE(env.scalar("select descr from tbInvent").toString(), QStringLiteral("Mesa"));

    // The same with a good unit is committed, and the rows stay.
    moves.setFilter("id_inv", 1);
    items.setRecNo(0);
    include("I2", 5);
    QCOMPARE(items.rowCount(), 2);
    QVERIFY(items.locate("cod", "I2"));
    // The new item has the two movements added by the loop. The one that belonged to item 1 was
    // removed, which leaves two in the whole table.
    moves.setFilter("id_inv", items.value("id"));
    QCOMPARE(moves.rowCount(), 2);
    QCOMPARE(env.scalar("select count(*) from plMovimento").toInt(), 2); // one removed, two added
    QCOMPARE(env.scalar("select count(*) from tbInvent").toInt(), 2);
}

void TstDataset::lookupAndCalculatedFields()
{
    TestEnv env;
    env.execSql("insert into tbLocal (id, descr) values (1, 'Sede'), (2, 'Almoxarifado');"
                "insert into plMovimento (id, id_loc, tp_reg) values (1, 2, '1'), (2, 99, '2'), (3, null, '3');");
    Dataset *loc = env.dm->qyLoc;
    Dataset mov(env.dm->DBCON, "select * from plMovimento");
    // The value of id_loc is looked up in the id column of the source, and the field gives that
    // row's descr. For movement 1, id_loc 2 leads to Almoxarifado.
    mov.addLookupField("ds_loc", "id_loc", loc, "id", "descr");
    // The function gets a handle, not a row number, so it must read with valueAt(); value() with
    // the same number could give another row once the Dataset is filtered or sorted.
    mov.addCalcField("ds_reg", [](const Dataset &ds, int h) {
        const QString t = ds.valueAt(h, ds.fieldIndex("tp_reg")).toString();
        return t == "1" ? QStringLiteral("AQUISIÇÃO") : t == "2" ? QStringLiteral("SAÍDA") : QStringLiteral("ENTRADA");
    });
    mov.open();
    QCOMPARE(mov.fieldKind(mov.fieldIndex("ds_loc")), FieldKind::Lookup);
    QCOMPARE(mov.fieldKind(mov.fieldIndex("ds_reg")), FieldKind::Calculated);
    // A closed source is not an error. The field has no value until the source opens, and the next
    // lines show that this Dataset need not be opened again.
    QVERIFY(!mov.value(0, "ds_loc").isValid()); // source closed
    loc->open();
    QCOMPARE(mov.value(0, "ds_loc").toString(), QStringLiteral("Almoxarifado"));
    QVERIFY(!mov.value(1, "ds_loc").isValid()); // missing key
    QVERIFY(!mov.value(2, "ds_loc").isValid()); // NULL key
    QCOMPARE(column(mov, "ds_reg"), (QStringList{"AQUISIÇÃO", "SAÍDA", "ENTRADA"}));
    QCOMPARE(mov.fieldType(mov.fieldIndex("ds_loc")), FieldType::Text);

    // The source's index follows its writes.
    loc->append();
    loc->setValue("descr", "Nova");
    loc->post();
    mov.setRecNo(1);
    mov.edit();
    mov.setValue("id_loc", loc->value("id"));
    mov.post();
    QCOMPARE(mov.value(1, "ds_loc").toString(), QStringLiteral("Nova"));
    // The source's cursor is still on the row just posted. Renaming it must show in the lookup at
    // once, so no text may be kept from the earlier read.
    loc->edit();
    loc->setValue("descr", "Renomeada");
    loc->post();
    QCOMPARE(mov.value(1, "ds_loc").toString(), QStringLiteral("Renomeada"));
    loc->remove();
    QVERIFY(!mov.value(1, "ds_loc").isValid());

    // Ordering, filter and locate work on the fields that are not columns too.
    mov.setOrderBy("ds_reg");
    // Sorted by the calculated text, not by the codes 1, 2 and 3 beneath it: the type 3 row comes
    // before the type 2 row.
    QCOMPARE(column(mov, "ds_reg"), (QStringList{"AQUISIÇÃO", "ENTRADA", "SAÍDA"}));
    mov.setFilter("ds_reg", "SAÍDA");
    QCOMPARE(column(mov, "id"), QStringList{"2"});
    mov.clearFilter();
    // The cursor starts on the last row of the sorted view, movement 2, so the search has to go
    // back to the first row to find its match.
    mov.setRecNo(2);
    QVERIFY(mov.locate("ds_loc", "Almoxarifado"));
    QCOMPARE(mov.value("id").toInt(), 1);
    QVERIFY(!mov.locate("ds_loc", "Almoxarifada"));

    // A calculated cell is a plain value: a copy reads its text after the original is gone,
    // and equal texts share one textId.
    const int reg = mov.fieldIndex("ds_reg");
    CellRef kept;
    {
        // The reference goes out of scope at the end of the block. The copy must still lead to the
        // text, so that text cannot belong to the first CellRef.
        const CellRef first = mov.cell(0, reg);
        kept = first;
    }
    QCOMPARE(*kept.s, QStringLiteral("AQUISIÇÃO"));
    // Equal ids for equal texts let cells be compared without comparing the characters. The next
    // line checks the other half: different texts have different ids.
    QCOMPARE(mov.cell(0, reg).textId, kept.textId);
    QVERIFY(mov.cell(1, reg).textId != kept.textId);
    loc->close();
    QVERIFY(!mov.value(0, "ds_loc").isValid());
    // A field name that does not exist throws. An invalid value would look like NULL and hide a
    // spelling mistake.
    QVERIFY_THROWS_EXCEPTION(DbError, mov.value("nada"));
}

// Two connections stand for two copies of the program on one file. Both read the row; the
// first writes; the second's write is refused and leaves the file as the first left it,
// with its own Dataset showing the row as it now is.
void TstDataset::writeMeetsAnotherCopysChange_data()
{
    QTest::addColumn<bool>("firstDeletes");
    QTest::addColumn<bool>("secondDeletes");
    QTest::newRow("lost update") << false << false;
    QTest::newRow("alter a deleted row") << true << false;
    QTest::newRow("delete an altered row") << false << true;
    QTest::newRow("delete a deleted row") << true << true;
}

void TstDataset::writeMeetsAnotherCopysChange()
{
    QFETCH(bool, firstDeletes);
    QFETCH(bool, secondDeletes);
    TestEnv env;
    // Row 1 has a NULL in ativo. In SQL, NULL = NULL is not true, so a check of the row's old
    // values made with plain equality would refuse even the first copy's write.
    env.execSql("insert into tbCateg (id, cod, descr, ativo) values (1, 'A', 'Um', null), (2, 'B', 'Dois', 1)");
    Database dbA, dbB;
    dbA.open(env.dbPath());
    dbB.open(env.dbPath());
    Dataset a(dbA, "select * from tbCateg"), b(dbB, "select * from tbCateg");
    a.open();
    b.open();
    QVERIFY(a.locate("id", 1));
    QVERIFY(b.locate("id", 1));

    if (firstDeletes) {
        a.remove();
    } else {
        a.edit();
        a.setValue("descr", "Renomeada");
        a.post();
    }

    // The spies are set after the first copy's write, and b has not been told of that write. What
    // they count comes from b's own refused write reading the row again.
    QSignalSpy changed(&b, &Dataset::rowChanged);
    QSignalSpy removed(&b, &Dataset::rowRemoved);
    if (secondDeletes) {
        QVERIFY_THROWS_EXCEPTION(DbConflict, b.remove());
    } else {
        b.edit();
        // The first copy changed descr and this one changes cod. The write is refused all the
        // same: what counts is that the row is no longer as it was read.
        b.setValue("cod", "Z");
        QVERIFY_THROWS_EXCEPTION(DbConflict, b.post());
    }
    QCOMPARE(b.state(), Dataset::Browse);

    const QList<QVariantList> file = env.rows("select id, cod, descr from tbCateg order by id");
    if (firstDeletes) {
        QCOMPARE(file, (QList<QVariantList>{{2, "B", "Dois"}}));
        // The row is gone from the file, so the refused write also takes it out of this Dataset.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(b.rowCount(), 1);
        QVERIFY(!b.locate("id", 1));
    } else {
        QCOMPARE(file, (QList<QVariantList>{{1, "A", "Renomeada"}, {2, "B", "Dois"}}));
        QCOMPARE(changed.size(), 1);
        QVERIFY(b.locate("id", 1));
        QCOMPARE(b.value("descr").toString(), QStringLiteral("Renomeada"));
        // The refused Z is not kept as a pending value; the row shows what is in the file. To
        // write it, the edit has to be made again, as below.
        QCOMPARE(b.value("cod").toString(), QStringLiteral("A"));
        // Read again, the row takes the second copy's write.
        b.edit();
        b.setValue("cod", "Z");
        b.post();
        QCOMPARE(env.scalar("select cod || descr from tbCateg where id = 1").toString(), QStringLiteral("ZRenomeada"));
    }
}

// An edit writes the columns whose values changed and nothing else; a value that needs 64
// bits survives a write of another column.
void TstDataset::updateWritesOnlyChangedColumns()
{
    if (testOnServer())
        QSKIP("the same statements on both engines; the triggers that watch them are SQLite's");
    TestEnv env;
    // 3000000000 is more than the 2147483647 a signed 32-bit integer can hold. An "update of"
    // trigger fires when its column is named in the update, whether the value differs or not, so
    // the table written records which columns the statement set.
    env.execSql("insert into tbInvent (id, cod, descr, vid_util, vl_comp) values (1, 'I1', 'Mesa', 3000000000, 1e15);"
                "create table written (col text);"
                "create trigger w_cod after update of cod on tbInvent begin insert into written values ('cod'); end;"
                "create trigger w_descr after update of descr on tbInvent begin insert into written values ('descr'); "
                "end;"
                "create trigger w_any after update on tbInvent begin insert into written values ('row'); end;");
    Dataset ds(env.dm->DBCON, "select * from tbInvent");
    ds.open();
    QCOMPARE(ds.value("vid_util").toLongLong(), 3000000000LL);

    ds.edit(); // the same values: nothing is written
    ds.setValue("cod", "I1");
    ds.setValue("vid_util", ds.value("vid_util"));
    ds.post();
    // Not even w_any fired, so no update reached the row at all.
    QCOMPARE(env.scalar("select count(*) from written").toInt(), 0);

    ds.edit();
    ds.setValue("cod", "I1");
    ds.setValue("descr", "Mesa grande");
    ds.post();
    // cod was set to the value it already had, so it is left out of the statement; descr is there,
    // and the general trigger ran once.
    QCOMPARE(env.rows("select col from written order by col"), (QList<QVariantList>{{"descr"}, {"row"}}));
    QCOMPARE(env.rows("select cod, descr, vid_util, vl_comp from tbInvent"),
             (QList<QVariantList>{{"I1", "Mesa grande", 3000000000LL, 1e15}}));

    ds.edit(); // beyond 32 bits, from the Dataset to the file
    // Also above 4294967295, the unsigned 32-bit limit, so a narrow type anywhere between the
    // Dataset and the file would cut it.
    ds.setValue("vid_util", 5000000000LL);
    ds.post();
    QCOMPARE(env.scalar("select vid_util from tbInvent").toLongLong(), 5000000000LL);
}

// A table whose rows cannot be told apart: two rows share an id, so a write by id would
// change both. Nothing is written to it.
void TstDataset::tableWithoutRowKeyIsNotWritten()
{
    TestEnv env;
    env.execSql("create table tbVelha (id integer, descr text);"
                "insert into tbVelha values (1, 'um'), (1, 'outro um');");
    Dataset ds(env.dm->DBCON, "select * from tbVelha");
    ds.open();
    QCOMPARE(ds.rowCount(), 2);
    // The message of the refusal; empty when the write went through.
    auto refusal = [&](auto write) {
        try {
            write();
        } catch (const DbError &e) {
            return e.message();
        }
        return QString();
    };
    // The elements of a braced list are evaluated from left to right on the same Dataset, so each
    // refusal has to leave it fit for the next write to begin.
    const QStringList messages{refusal([&] {
                                   ds.edit();
                                   ds.setValue("descr", "mudado");
                                   ds.post();
                               }),
                               refusal([&] { ds.remove(); }), refusal([&] {
                                   ds.append();
                                   ds.setValue("descr", "novo");
                                   ds.post();
                               })};
    for (const QString &m : messages)
        QVERIFY2(m.contains("tbVelha"), qPrintable(m));
    QCOMPARE(ds.state(), Dataset::Browse);
    // In descending order "um" comes before "outro um". Both texts are as inserted and there is no
    // third row, so none of the three writes reached the table.
    QCOMPARE(env.rows("select id, descr from tbVelha order by descr desc"),
             (QList<QVariantList>{{1, "um"}, {1, "outro um"}}));
    QCOMPARE(ds.rowCount(), 2);
    QCOMPARE(ds.value(0, "descr").toString(), QStringLiteral("um"));
}

void TstDataset::modelFollowsRowChanges()
{
    TestEnv env;
    env.execSql("insert into tbCateg (cod, descr) values ('B', 'Dois'), ('D', 'Quatro')");
    Dataset ds(env.dm->DBCON, "select * from tbCateg");
    ds.setOrderBy("cod");
    // Attached while the Dataset is still closed, so the model must bear having no fields or rows
    // and then follow the opening.
    DatasetModel model(&ds);
    // The tester listens to the model's signals and checks on each change that counts and indexes
    // agree with what was announced, even where the test compares nothing itself.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ds.open();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), ds.fieldCount());

    // Set after opening, which may reset the model, so the zero expected at the end concerns the
    // writes alone.
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    ds.append();
    ds.setValue("cod", "A");
    ds.post();
    QCOMPARE(model.index(0, ds.fieldIndex("cod")).data().toString(), QStringLiteral("A"));
    ds.locate("cod", "D");
    ds.edit();
    ds.setValue("cod", "C");
    // The rows are A, B and D. D becomes C and stays last, so this is the single dataChanged
    // counted below.
    ds.post();
    ds.edit();
    ds.setValue("cod", "0");
    // The same row becomes 0 and moves to the top, which the model announces as a removal and an
    // insertion.
    ds.post();
    QCOMPARE(model.index(0, ds.fieldIndex("cod")).data().toString(), QStringLiteral("0"));
    ds.remove();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(resets.size(), 0);
    // One insertion from the append and one from the move; the removals below come from the move
    // and the final remove().
    QCOMPARE(inserts.size(), 2);
    QCOMPARE(removes.size(), 2);
    QCOMPARE(changes.size(), 1);

    ds.setFilter("cod", "B");
    QCOMPARE(model.rowCount(), 1);
    ds.close();
    QCOMPARE(model.rowCount(), 0);
}

void TstDataset::modelFormatsAndEdits()
{
    TestEnv env;
    env.execSql("insert into atrPlContas (id, id_loc, compt, vl_bas, vl_efet, dt_efet) values"
                " (1, 3, 1, 1234.5, 0.1, '2024-03-05'), (2, null, null, null, null, null);");
    env.refuse("atrPlContas", "update of compt", "new.compt > 2", "competência inválida");
    Dataset ds(env.dm->DBCON, "select * from atrPlContas");
    ds.open();
    DatasetModel model(&ds);
    // An empty title falls back to the field name, and the true in dt_efet hides its column in the
    // view. The field nada is not in the table: its cells are blank, and it does not throw.
    model.setColumns({{"id", "Ident.", 50, false, {}},
                      {"vl_bas", "Valor Base", 90, false, ",0.00"},
                      {"vl_efet", {}, -1, false, {}},
                      {"dt_efet", {}, -1, true, {}},
                      {"compt", {}, -1, false, {}},
                      {"nada", {}, -1, false, {}}});
    QCOMPARE(model.columnCount(), 6);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Ident."));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("vl_efet"));
    // The format asks for grouped thousands and two decimals, and the locale supplies the point
    // and the comma. vl_efet has no format of its own, yet 0.1 also appears with two decimals.
    QCOMPARE(model.displayText(0, 1), QStringLiteral("1.234,50"));
    QCOMPARE(model.displayText(0, 2), QStringLiteral("0,10"));
    QCOMPARE(model.displayText(0, 3), QStringLiteral("05/03/2024"));
    QCOMPARE(model.displayText(0, 4), QStringLiteral("1"));
    QCOMPARE(model.displayText(0, 5), QString());
    // The second row is NULL in these four fields and must show blanks, not 0,00 or a default
    // date. Column 0 is left out because the id has a value.
    for (int c = 1; c < 5; ++c)
        QCOMPARE(model.displayText(1, c), QString());

    QTableView view;
    view.setModel(&model);
    applyColumnLayout(&view, model);
    QCOMPARE(view.columnWidth(0), 50);
    QVERIFY(view.isColumnHidden(3));

    QVERIFY(!model.setData(model.index(0, 1), "5")); // not editable yet
    // The names in the list stay read-only while the rest opens up. The id is not in the list and
    // is still refused, as the next line checks.
    model.setEditable(true, {"compt"});
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable)); // id
    QVERIFY(!(model.flags(model.index(0, 4)) & Qt::ItemIsEditable)); // read-only field
    // The text is read by the rules of the locale: the point groups thousands and the comma marks
    // decimals, so 1234.56 is stored.
    QVERIFY(model.setData(model.index(1, 1), "1.234,56"));
    QVERIFY(model.setData(model.index(1, 3), "31/12/2023"));
    // Clearing a cell of a number column stores NULL, not zero. The first row below shows it, with
    // its date untouched.
    QVERIFY(model.setData(model.index(0, 1), ""));
    QCOMPARE(env.rows("select vl_bas, dt_efet from atrPlContas order by id"),
             (QList<QVariantList>{{QVariant(), "2024-03-05"}, {1234.56, "2023-12-31"}}));
    QVERIFY(env.presenter.shown.isEmpty());

    // February has no day 31. The model tells the user and returns false; the date stored before
    // is neither replaced nor moved on to March.
    QVERIFY(!model.setData(model.index(1, 3), "31/02/2023")); // no such date
    QCOMPARE(env.presenter.shown.size(), 1);

    // A write the database refuses: the message in the error box, the old value kept.
    model.setEditable(true);
    QVERIFY(!model.setData(model.index(0, 4), "7"));
    QCOMPARE(env.presenter.shown.size(), 2);
    QVERIFY(env.presenter.shown[1].text.contains("competência inválida"));
    QCOMPARE(env.presenter.shown[1].caption, QStringLiteral("Ordavel"));
    // The cell shows the old value again and the Dataset is back in Browse, so the next edit does
    // not start on top of a pending one.
    QCOMPARE(model.displayText(0, 4), QStringLiteral("1"));
    QCOMPARE(ds.state(), Dataset::Browse);
    QCOMPARE(env.scalar("select compt from atrPlContas where id = 1").toInt(), 1);
}

// The QTableView above needs a QApplication. QTEST_MAIN creates one when the test is built with Qt
// Widgets.
QTEST_MAIN(TstDataset)
#include "tst_dataset.moc"
