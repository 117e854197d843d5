// Reading a Dataset over the real schema: every kind of cell read back as stored, whole, in a
// given order and on the background reader; rows found by handle; the field indexes behind
// lookups, filters and locate.
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/DtMod.h"
#include "data/FieldIndex.h"
#include "data/PodVec.h"
#include "support/testenv.h"
#include <QDate>
#include <QLocale>
#include <QTest>
#include <cstring>
#include <limits>
#include <numeric>

class TstDatasetRead : public QObject
{
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void openAnyLetterCase_data();
    void openAnyLetterCase();
    void typesNullsAndOddCells();
    void shortTextsAndDatesReadBack();
    void cellsThatChangeAColumnMidRead_data();
    void cellsThatChangeAColumnMidRead();
    void narrowCellsReadBackExactly_data();
    void narrowCellsReadBackExactly();
    void rowOfHandleInPartlyMovedView();
    void lookupOverManyRowsFollowsSource();
    void itemsKeepTheirLookupColumnsOnly();
    void textKeysCompareByValue();
    void distinctIntegerIndexThroughChanges_data();
    void distinctIntegerIndexThroughChanges();
    void largeBlocksGiveBackTheirTailInPlace();
    void rowsComeThroughAFunctionOnlyReadsCanCall();
};

void TstDatasetRead::openAnyLetterCase_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::newRow("as declared") << "select * from tbCateg"
                                 << "tbCateg";
    QTest::newRow("lower case") << "select * from tbcateg"
                                << "tbcateg";
    QTest::newRow("upper case, ordered") << "SELECT * FROM TBCATEG ORDER BY cod DESC"
                                         << "TBCATEG";
}

void TstDatasetRead::openAnyLetterCase()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    TestEnv env;
    env.execSql("insert into tbCateg (cod, descr) values ('A', 'Um'), ('B', 'Dois')");
    Dataset ds(env.dm->DBCON, sql);
    ds.open();
    QCOMPARE(ds.tableName(), table);
    QCOMPARE(ds.rowCount(), 2);
    QCOMPARE(ds.recNo(), 0);
    QCOMPARE(ds.fieldName(0), QStringLiteral("id"));
    QCOMPARE(ds.fieldIndex("DESCR"), 2);
    QCOMPARE(ds.fieldType(ds.fieldIndex("dt_inc")), FieldType::Date);
    QCOMPARE(ds.fieldType(ds.fieldIndex("ativo")), FieldType::Integer);
    // Writes go to the table named in the query, whatever its letter case.
    ds.append();
    ds.setValue("cod", "C");
    ds.post();
    QCOMPARE(env.scalar("select count(*) from tbCateg").toInt(), 3);
}

void TstDatasetRead::typesNullsAndOddCells()
{
    if (testOnServer())
        QSKIP("a server column holds values of its own type only: no odd cells to read");
    TestEnv env;
    env.execSql("insert into tbInvent (id, cod, obs, vl_comp, vid_util, dt_comp, id_cat) values"
                " (1, 'A', '', 0, 0, '2024-02-29', 5000000000),"
                " (2, 'B', null, null, null, null, null),"
                " (3, 'C', 'x', 2.5, 'abc', '2024-13-01', 7),"
                " (4, 'D', 'y', 10, 3.5, '2023-02-29', -1)");
    Dataset ds(env.dm->DBCON, "select * from tbInvent");
    ds.open();
    auto v = [&](int row, const char *f) { return ds.value(row, QString::fromLatin1(f)); };
    // NULL, 0 and "" stay three different things.
    QCOMPARE(v(0, "obs"), QVariant(QString()));
    QVERIFY(v(0, "obs").isValid());
    QCOMPARE(v(0, "vl_comp"), QVariant(0.0));
    QCOMPARE(v(0, "vid_util"), QVariant(qlonglong(0)));
    QVERIFY(!v(1, "obs").isValid());
    QVERIFY(!v(1, "vl_comp").isValid());
    QVERIFY(!v(1, "vid_util").isValid());
    QVERIFY(!v(1, "dt_comp").isValid());
    QCOMPARE(v(0, "dt_comp"), QVariant(QDate(2024, 2, 29)));
    QCOMPARE(v(0, "id_cat"), QVariant(qlonglong(5000000000))); // widened past 32 bits
    QCOMPARE(v(2, "id_cat"), QVariant(qlonglong(7)));
    QCOMPARE(v(3, "id_cat"), QVariant(qlonglong(-1)));
    // Cells that do not fit their column are kept as stored.
    QCOMPARE(v(2, "vid_util"), QVariant(QStringLiteral("abc")));
    QCOMPARE(v(3, "vid_util"), QVariant(3.5));
    QCOMPARE(v(2, "dt_comp"), QVariant(QStringLiteral("2024-13-01")));
    QCOMPARE(v(3, "dt_comp"), QVariant(QStringLiteral("2023-02-29")));
    QCOMPARE(v(2, "vl_comp"), QVariant(2.5));
    QCOMPARE(v(3, "vl_comp"), QVariant(10.0));
    // Equal texts share one pool entry, odd texts of a number column too.
    env.execSql("insert into tbInvent (id, cod, us_inc, vid_util, dt_comp) values (5, 'E', 'ADMIN', 'abc', 20240229),"
                " (6, 'F', 'ADMIN', 'xyz', 2.5)");
    ds.open();
    // Numbers among dates stay numbers.
    QCOMPARE(v(4, "dt_comp"), QVariant(qlonglong(20240229)));
    QCOMPARE(v(5, "dt_comp"), QVariant(2.5));
    QCOMPARE(v(0, "dt_comp"), QVariant(QDate(2024, 2, 29)));
    const int us = ds.fieldIndex("us_inc");
    QCOMPARE(ds.cell(4, us).textId, ds.cell(5, us).textId);
    QCOMPARE(*ds.cell(5, us).s, QStringLiteral("ADMIN"));
    const int vu = ds.fieldIndex("vid_util");
    QCOMPARE(ds.cell(2, vu).textId, ds.cell(4, vu).textId);
    QVERIFY(ds.cell(5, vu).textId != ds.cell(2, vu).textId);
    QVERIFY(ds.cell(5, vu).textId < 3);
    QVERIFY(ds.memoryUsage() > 0);

    // A text handed out stays valid while the pool grows.
    const QString *first = ds.cell(0, ds.fieldIndex("cod")).s;
    env.dm->DBTRANS.StartTransaction();
    for (int k = 0; k < 300; ++k) {
        ds.append();
        ds.setValue("cod", QStringLiteral("novo %1").arg(k));
        ds.post();
    }
    env.dm->DBTRANS.Commit();
    QCOMPARE(*first, QStringLiteral("A"));
    QCOMPARE(ds.rowCount(), 306);
}

// Short texts are told apart by a word built from their bytes, dates by a cache of months
// whose slots some months share: texts that differ in one byte only, dates of months that
// meet in one slot read one after the other, and days a month does not have.
void TstDatasetRead::shortTextsAndDatesReadBack()
{
    TestEnv env;
    const QStringList texts = {"",         "a",        "b",         "ab",        "ba",    "aab",      "aba",
                               "baa",      "abcd",     "abce",      "abcde",     "abXde", "abcdefgh", "abcdefgX",
                               "Xbcdefgh", "abcdXfgh", "abcdefghi", "abcdefghX", "ção",   "çãp"};
    // 2000-01 and 2019-10 share a slot, 2000-02 and 2019-11 too; then days that do not exist.
    const QStringList dates = {"2000-01-15", "2019-10-31", "2000-01-31", "2019-10-01", "2000-02-29", "2019-11-30",
                               "2020-02-29", "1999-12-31", "2019-02-29", "2019-11-31", "2019-1x-01", "2019-10-00"};
    const bool server = testOnServer();
    Statement ins(env.dm->DBCON, "insert into tbInvent (id, cod, obs, dt_comp) values (?, ?, ?, ?)");
    const int n = int(std::max(texts.size(), dates.size())) * 2;
    for (int k = 0; k < n; ++k) { // every text and date twice, interleaved
        ins.bind(1, k + 1);
        ins.bind(2, QStringLiteral("C%1").arg(k));
        ins.bind(3, texts[k % texts.size()]);
        const QString date = dates[k % dates.size()];
        // A server column takes only valid dates.
        const QDate valid = QDate::fromString(date, Qt::ISODate);
        ins.bind(4, !server ? QVariant(date) : valid.isValid() ? QVariant(valid) : QVariant());
        ins.step();
        ins.reset();
    }
    Dataset ds(env.dm->DBCON, "select * from tbInvent order by id");
    ds.open();
    QCOMPARE(ds.rowCount(), n);
    const int obs = ds.fieldIndex("obs");
    for (int k = 0; k < n; ++k) {
        const QString text = texts[k % texts.size()];
        QCOMPARE(ds.value(k, "obs").toString(), text);
        for (int j = 0; j < k; ++j)
            QCOMPARE(ds.cell(j, obs).textId == ds.cell(k, obs).textId, texts[j % texts.size()] == text);
        const QString date = dates[k % dates.size()];
        const QDate valid = QDate::fromString(date, Qt::ISODate);
        if (valid.isValid())
            QCOMPARE(ds.value(k, "dt_comp"), QVariant(valid));
        else if (!server)
            QCOMPARE(ds.value(k, "dt_comp"), QVariant(date)); // kept as stored
    }
}

// Rows are read in batches of many rows; a cell that changes how its column is stored (wider
// numbers, more than 255 texts, the first value after NULLs, a value of another type) takes
// another path than its neighbours. Such cells at a batch's first row and in mid-batch, read
// whole, in a given order and on the background reader: every row reads back as written.
// In a table of 40,000 rows, the columns' blocks share one mapping, and a column widened
// gives its old block back from the middle of it.
void TstDatasetRead::cellsThatChangeAColumnMidRead_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("at"); // the row where the column changes
    QTest::addColumn<int>("rows");
    const struct {
        const char *name, *field;
        int kind;
    } cases[] = {{"integers past 32 bits", "vid_util", 0},
                 {"texts past 255", "obs", 1},
                 {"NULLs, then texts and empty texts", "obs", 2},
                 {"NULLs, then reals", "vl_comp", 3},
                 {"a text and a real among integers", "vid_util", 4},
                 {"no such day among dates", "dt_comp", 5}};
    for (const auto &c : cases)
        for (int at : {1024, 1500})
            QTest::newRow(qPrintable(QStringLiteral("%1, row %2").arg(QLatin1String(c.name)).arg(at)))
                << QString::fromLatin1(c.field) << c.kind << at << 2100;
    QTest::newRow("integers past 16 and 32 bits, 40000 rows") << QStringLiteral("vid_util") << 0 << 33000 << 40000;
    QTest::newRow("texts past 255, 40000 rows") << QStringLiteral("obs") << 1 << 33000 << 40000;
}

void TstDatasetRead::cellsThatChangeAColumnMidRead()
{
    if (testOnServer())
        QSKIP("a server sends its rows in one stream and holds no odd cells");
    QFETCH(QString, field);
    QFETCH(int, kind);
    QFETCH(int, at);
    QFETCH(int, rows);
    auto cellOf = [&](int r) -> QVariant {
        switch (kind) {
        case 0:
            return r == at + 1 ? QVariant() : QVariant(qlonglong(r < at ? r : 5000000000LL + r));
        case 1:
            return r == at + 1 ? QVariant()
                               : QVariant(r < at - 254 ? QStringLiteral("same") : QStringLiteral("t%1").arg(r));
        case 2:
            return r < at ? QVariant() : QVariant(r % 3 ? QStringLiteral("x") : QString(""));
        case 3:
            return r < at ? QVariant() : QVariant(r * 0.5);
        case 4:
            return r == at ? QVariant(QStringLiteral("abc")) : r == at + 1 ? QVariant(2.5) : QVariant(qlonglong(r));
        default:
            return r == at ? QVariant(QStringLiteral("2024-02-30")) : QVariant(QDate(2024, 1, 1).addDays(r % 400));
        }
    };
    TestEnv env;
    env.dm->DBTRANS.StartTransaction();
    Statement ins(env.dm->DBCON, QStringLiteral("insert into tbInvent (id, cod, %1) values (?, ?, ?)").arg(field));
    for (int r = 0; r < rows; ++r) {
        ins.bind(1, r + 1);
        ins.bind(2, QStringLiteral("C%1").arg(r));
        ins.bind(3, cellOf(r));
        ins.step();
        ins.reset();
    }
    env.dm->DBTRANS.Commit();
    for (const char *sql : {"select * from tbInvent", "select * from tbInvent order by id"}) {
        for (bool background : {false, true}) {
            Dataset ds(env.dm->DBCON, QString::fromLatin1(sql));
            if (background) {
                ds.openInBackground();
                ds.finishLoading();
            } else {
                ds.open();
            }
            QCOMPARE(ds.rowCount(), rows);
            for (int r = 0; r < rows; ++r) {
                const QVariant want = cellOf(r), got = ds.value(r, field);
                const QString where = QStringLiteral("%1%2, row %3")
                                          .arg(QLatin1String(sql), background ? " in the background" : "")
                                          .arg(r);
                if (got != want || got.typeId() != want.typeId())
                    QFAIL(
                        qPrintable(QStringLiteral("%1: %2 (%3) instead of %4 (%5)")
                                       .arg(where, got.toString(), got.typeName(), want.toString(), want.typeName())));
                if (ds.value(r, "cod") != QStringLiteral("C%1").arg(r))
                    QFAIL(qPrintable(QStringLiteral("%1: code %2").arg(where, ds.value(r, "cod").toString())));
            }
        }
    }
}

void TstDatasetRead::narrowCellsReadBackExactly_data()
{
    QTest::addColumn<bool>("past");
    QTest::addColumn<bool>("fewOdd");
    QTest::newRow("16 bits and hundredths") << false << false;
    QTest::newRow("a few amounts no hundredth gives back") << false << true;
    QTest::newRow("then values they cannot hold") << true << false;
}

// Integers and dates are held in 16 bits and amounts as whole hundredths while their values
// fit, a few amounts that are no hundredth kept beside them. Values at both ends of that
// room, and past it after 2,000 rows that fit, read back bit for bit (read whole or in the
// background), order as numbers (by the Dataset and by sort keys), and an edit that does not
// fit widens the column without changing any other row.
void TstDatasetRead::narrowCellsReadBackExactly()
{
    QFETCH(bool, past);
    QFETCH(bool, fewOdd);
    const QDate base(2000, 1, 1);
    QList<qlonglong> ints = {0, 1, -1, 32767, -32768, 123};
    QList<double> reals = {0.0, 0.29, -0.29, 17246.76, 21474836.47, -21474836.47, 1e-2};
    QList<QDate> dates = {base, base.addDays(-32768), base.addDays(32767), QDate(2024, 2, 29)};
    const qsizetype fit[] = {ints.size(), reals.size(), dates.size()};
    if (past) {
        ints << 32768 << -32769;
        reals << 21474836.48 << -21474836.48 << 0.001 << 4096.5599999999995 << 0.1 + 0.2;
        dates << base.addDays(-32769) << base.addDays(32768) << QDate(9999, 12, 31);
        if (!testOnServer()) { // a server's columns: 32-bit integers, amounts of limited size
            ints << 2147483648LL << -2147483649LL;
            reals << 1e300 << std::numeric_limits<double>::infinity();
        }
    }
    // The results of calculations, each a little off its hundredth, one row in 97.
    QList<double> odd = {4096.5599999999995, 0.1 + 0.2, 64.24000000000001, 0.001};
    if (!testOnServer())
        odd << std::numeric_limits<double>::infinity();
    const int rows = 2600;
    auto pick = [&](const auto &list, qsizetype fits, int k) { return list[k % (k < 2000 ? fits : list.size())]; };
    auto amount = [&](int k) { return fewOdd && k % 97 == 5 ? odd[(k / 97) % odd.size()] : pick(reals, fit[1], k); };
    TestEnv env;
    env.dm->DBTRANS.StartTransaction();
    Statement ins(env.dm->DBCON, "insert into tbInvent (id, cod, vid_util, vl_comp, dt_comp) values (?, ?, ?, ?, ?)");
    for (int k = 0; k < rows; ++k) {
        ins.bind(1, k + 1);
        ins.bind(2, QStringLiteral("C%1").arg(k));
        ins.bind(3, pick(ints, fit[0], k));
        ins.bind(4, amount(k));
        ins.bind(5, pick(dates, fit[2], k));
        ins.step();
        ins.reset();
    }
    env.dm->DBTRANS.Commit();
    auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Row r holds id r + 1 unless ordered otherwise; edited: the row of id 1 as written last.
    auto check = [&](Dataset &ds, const QString &how, bool edited) {
        QCOMPARE(ds.rowCount(), rows);
        for (int r = 0; r < rows; ++r) {
            const int k = ds.value(r, "id").toInt() - 1;
            const qlonglong i = edited && k == 0 ? 40000 : pick(ints, fit[0], k);
            const double d = edited && k == 0 ? 1.0 / 3 : amount(k);
            const QDate date = edited && k == 0 ? QDate(2100, 1, 1) : pick(dates, fit[2], k);
            const QVariant gi = ds.value(r, "vid_util"), gd = ds.value(r, "vl_comp"), gt = ds.value(r, "dt_comp");
            if (gi != QVariant(i) || gd.typeId() != QMetaType::Double || !sameBits(gd.toDouble(), d) ||
                gt != QVariant(date))
                QFAIL(qPrintable(QStringLiteral("%1, id %2: %3, %4, %5 instead of %6, %7, %8")
                                     .arg(how)
                                     .arg(k + 1)
                                     .arg(gi.toString(), QString::number(gd.toDouble(), 'g', 17), gt.toString())
                                     .arg(i)
                                     .arg(QString::number(d, 'g', 17), date.toString(Qt::ISODate))));
        }
    };
    for (bool background : {true, false}) { // the edit last
        Dataset ds(env.dm->DBCON, "select * from tbInvent");
        if (background) {
            ds.openInBackground();
            ds.finishLoading();
        } else {
            ds.open();
        }
        const QString how = background ? QStringLiteral("in the background") : QStringLiteral("read whole");
        check(ds, how, false);
        for (const char *field : {"vid_util", "vl_comp", "dt_comp"}) {
            // Sort keys: in the values' order, equal exactly for equal values.
            const int f = ds.fieldIndex(field);
            std::vector<int32_t> handles(rows);
            std::iota(handles.begin(), handles.end(), 0);
            std::vector<uint64_t> keys(rows);
            std::vector<uint8_t> cats(rows);
            QVERIFY(ds.sortKeys(f, handles.data(), handles.size(), keys.data(), cats.data()));
            std::sort(handles.begin(), handles.end(),
                      [&](int32_t a, int32_t b) { return std::pair(cats[a], keys[a]) < std::pair(cats[b], keys[b]); });
            for (int r = 1; r < rows; ++r) {
                const int32_t a = handles[r - 1], b = handles[r];
                const auto order = QVariant::compare(ds.valueAt(a, f), ds.valueAt(b, f));
                QVERIFY2(order != QPartialOrdering::Greater, field);
                QCOMPARE(keys[a] == keys[b], order == QPartialOrdering::Equivalent);
            }
            ds.setOrderBy(QString::fromLatin1(field));
            for (int r = 1; r < rows; ++r)
                QVERIFY2(QVariant::compare(ds.value(r, field), ds.value(r - 1, field)) != QPartialOrdering::Less,
                         field);
            check(ds, how + QStringLiteral(" ordered by ") + QLatin1String(field), false);
        }
        ds.setOrderBy(QString());
        if (background)
            continue;
        ds.setRecNo(0);
        ds.edit();
        ds.setValue("vid_util", qlonglong(40000));
        ds.setValue("vl_comp", 1.0 / 3);
        ds.setValue("dt_comp", QDate(2100, 1, 1));
        ds.post();
        check(ds, QStringLiteral("after an edit"), true);
        Dataset again(env.dm->DBCON, "select * from tbInvent");
        again.open();
        check(again, QStringLiteral("read again after the edit"), true);
    }
}

// Rows found by handle when some handles sit in their own row and others not.
void TstDatasetRead::rowOfHandleInPartlyMovedView()
{
    TestEnv env;
    env.dm->DBTRANS.StartTransaction();
    Statement ins(env.dm->DBCON, "insert into tbInvent (id, cod, vid_util) values (?, ?, ?)");
    for (int id = 1; id <= 100; ++id) { // the first half in place, the second reversed
        ins.bind(1, id);
        ins.bind(2, QStringLiteral("C%1").arg(id));
        ins.bind(3, id <= 50 ? id : 151 - id);
        ins.step();
        ins.reset();
    }
    env.dm->DBTRANS.Commit();
    Dataset ds(env.dm->DBCON, "select * from tbInvent");
    ds.setOrderBy("vid_util");
    ds.open();
    auto check = [&] {
        QSet<int> shown;
        for (int r = 0; r < ds.rowCount(); ++r) {
            shown << ds.handleOfRow(r);
            QCOMPARE(ds.rowOfHandle(ds.handleOfRow(r)), r);
        }
        for (int h = 0; h < 100; ++h)
            if (!shown.contains(h))
                QCOMPARE(ds.rowOfHandle(h), -1);
    };
    check();
    QCOMPARE(ds.handleOfRow(10), 10);
    QCOMPARE(ds.handleOfRow(50), 99);
    ds.setRowFilter([](int h) { return h % 3 != 0; });
    check();
    ds.setRowFilter({});
    ds.setOrderBy(QString());
    ds.setRecNo(5);
    ds.remove();
    check();
    QCOMPARE(ds.rowOfHandle(4), 4);
    QCOMPARE(ds.rowOfHandle(6), 5);
}

// Many lookups through an id with gaps (the path a grid takes over many rows): every key
// finds its row or nothing, before and after the source changes.
void TstDatasetRead::lookupOverManyRowsFollowsSource()
{
    TestEnv env;
    env.execSql("with recursive k(i) as (select 1 union all select i + 2 from k where i < 599)"
                " insert into tbLocal (id, descr) select i, 'L' || i from k;"
                "with recursive k(i) as (select 0 union all select i + 1 from k where i < 999)"
                " insert into plMovimento (id, id_loc, tp_reg) select i + 1, nullif(i % 700, 5), '1' from k;");
    Dataset *loc = env.dm->qyLoc;
    loc->open();
    Dataset mov(env.dm->DBCON, "select * from plMovimento");
    mov.addLookupField("ds_loc", "id_loc", loc, "id", "descr");
    mov.open();
    QHash<int, QString> names;
    for (int k = 1; k <= 599; k += 2)
        names[k] = QStringLiteral("L%1").arg(k);
    auto check = [&] {
        for (int pass = 0; pass < 2; ++pass)
            for (int r = 0; r < mov.rowCount(); ++r) {
                const QVariant key = mov.value(r, "id_loc");
                const QVariant want = key.isValid() && names.contains(key.toInt()) ? names[key.toInt()] : QVariant();
                QCOMPARE(mov.value(r, "ds_loc"), want);
            }
    };
    check();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(loc->locate("id", 7));
    loc->edit();
    loc->setValue("descr", "Outro");
    loc->post();
    names[7] = QStringLiteral("Outro");
    QVERIFY(loc->locate("id", 9));
    loc->remove();
    names.remove(9);
    loc->append();
    loc->setValue("descr", "Nova");
    loc->post();
    names[loc->value("id").toInt()] = QStringLiteral("Nova");
    QCOMPARE(loc->value("id").toInt(), 600); // keys that found nothing before
    check();
}

// The data module's items hold only what their lookup needs, an item's name by its id: read
// whole or in the background, looked up, and written back without touching the other columns.
void TstDatasetRead::itemsKeepTheirLookupColumnsOnly()
{
    TestEnv env;
    env.execSql(
        "insert into tbInvent (id, cod, descr, vl_comp) values (1, 'A1', 'Mesa', 10.5), (2, 'B2', 'Cadeira', 3),"
        " (3, 'C3', NULL, 7);"
        "insert into plMovimento (id, id_inv, tp_reg) values (1, 2, '1'), (2, 3, '1'), (3, 1, '1'), (4, 9, '1')");
    Dataset *inv = env.dm->qyInv;
    QCOMPARE(inv->sql(), QStringLiteral("select * from tbInvent"));
    for (const bool background : {false, true}) {
        if (background)
            inv->openInBackground();
        else
            inv->open();
        inv->finishLoading();
        QCOMPARE(inv->fieldCount(), 2);
        QCOMPARE(inv->fieldName(0), QStringLiteral("id"));
        QCOMPARE(inv->fieldName(1), QStringLiteral("descr"));
        QCOMPARE(inv->fieldIndex("cod"), -1);
        QCOMPARE(inv->rowCount(), 3);
        QCOMPARE(inv->value(0, "descr").toString(), QStringLiteral("Mesa"));
        QVERIFY(!inv->value(2, "descr").isValid());
    }
    Dataset mov(env.dm->DBCON, "select * from plMovimento");
    mov.addLookupField("des_inv", "id_inv", inv, "id", "descr");
    mov.open();
    QCOMPARE(mov.value(0, "des_inv").toString(), QStringLiteral("Cadeira"));
    QVERIFY(!mov.value(1, "des_inv").isValid());
    QCOMPARE(mov.value(2, "des_inv").toString(), QStringLiteral("Mesa"));
    QVERIFY(!mov.value(3, "des_inv").isValid());

    QVERIFY(inv->locate("id", 2));
    inv->edit();
    inv->setValue("descr", "Banco");
    inv->post();
    QCOMPARE(inv->value("descr").toString(), QStringLiteral("Banco"));
    QCOMPARE(mov.value(0, "des_inv").toString(), QStringLiteral("Banco"));
    QCOMPARE(env.scalar("select cod from tbInvent where id = 2").toString(), QStringLiteral("B2"));
    QCOMPARE(env.scalar("select descr from tbInvent where id = 2").toString(), QStringLiteral("Banco"));
    QCOMPARE(env.scalar("select vl_comp from tbInvent where id = 2").toDouble(), 3.0);

    // On the server, rows another copy of the program writes are read again, as kept.
    if (testOnServer()) {
        env.execSql(QStringLiteral("update tbInvent set descr = 'Mesa grande' where id = 1;"
                                   "insert into tbInvent (id, cod, descr) values (9, 'Z9', 'Armário')"));
        QTRY_COMPARE(mov.value(2, "des_inv").toString(), QStringLiteral("Mesa grande"));
        QTRY_COMPARE(mov.value(3, "des_inv").toString(), QStringLiteral("Armário"));
        QCOMPARE(inv->fieldCount(), 2);
    }
    inv->close();
}

// Texts of lookup and calculated fields are keyed by a hash; two texts whose hashes collide
// must still be told apart, in a key compare and in an index.
void TstDatasetRead::textKeysCompareByValue()
{
    const QString a = QStringLiteral("SAÍDA"), b = QStringLiteral("ENTRADA"), a2 = QStringLiteral("SAÍDA");
    const dsi::Key ka{dsi::Key::Text, 42, &a}, kb{dsi::Key::Text, 42, &b}, ka2{dsi::Key::Text, 42, &a2};
    QVERIFY(!(ka == kb));
    QVERIFY(ka == ka2);
    dsi::FieldIndex ix;
    ix.add(ka, 1);
    ix.add(kb, 2);
    ix.add(ka2, 3);
    auto rows = [&](const dsi::Key &k) {
        const auto r = ix.rows(k);
        return std::vector<qint32>(r.begin(), r.end());
    };
    QCOMPARE(rows(ka), (std::vector<qint32>{1, 3}));
    QCOMPARE(rows(kb), std::vector<qint32>{2});
    const QString c = QStringLiteral("OUTRA");
    QVERIFY(rows(dsi::Key{dsi::Key::Text, 42, &c}).empty());
}

// An index of a field of distinct integers keeps one row per value until a change no
// longer fits that: a value held twice, one far outside the others, a NULL. After each
// change the filter and locate agree with a plain scan.
void TstDatasetRead::distinctIntegerIndexThroughChanges_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("next value") << QVariant(301);
    QTest::newRow("below the first") << QVariant(-3);
    QTest::newRow("held twice") << QVariant(7);
    QTest::newRow("far away") << QVariant(9'000'000'000LL);
    QTest::newRow("null") << QVariant();
}

void TstDatasetRead::distinctIntegerIndexThroughChanges()
{
    QFETCH(QVariant, value);
    TestEnv env;
    env.execSql("with recursive k(i) as (select 1 union all select i + 1 from k where i < 300)"
                " insert into plMovimento (id, id_inv, tp_reg) select i, i, '1' from k;");
    Dataset mov(env.dm->DBCON, "select * from plMovimento");
    mov.open();
    mov.setFilter("id_inv", 12); // builds the index
    QCOMPARE(mov.rowCount(), 1);
    mov.clearFilter();
    QVERIFY(mov.locate("id_inv", 20));
    mov.edit();
    mov.setValue("id_inv", value);
    mov.post();
    QVERIFY(mov.locate("id_inv", 8));
    mov.remove();
    mov.append();
    mov.setValue("id_inv", 20);
    mov.setValue("tp_reg", "1");
    mov.post();
    for (const QVariant &v : {value, QVariant(7), QVariant(8), QVariant(20), QVariant(300)}) {
        if (v.isNull())
            continue;
        mov.clearFilter();
        int want = 0;
        for (int r = 0; r < mov.rowCount(); ++r)
            want += mov.value(r, "id_inv") == v;
        mov.setFilter("id_inv", v);
        QCOMPARE(mov.rowCount(), want);
        mov.clearFilter();
        QCOMPARE(mov.locate("id_inv", v), want > 0);
    }
}

// A mapped block cut down to its values gives back the pages past them where it lies: its
// values and its neighbours' stay, and it grows again from there.
void TstDatasetRead::largeBlocksGiveBackTheirTailInPlace()
{
    auto check = [](PodVec<quint32> &v, quint32 seed, const char *what) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != quint32(i) * 7 + seed)
                QFAIL(qPrintable(QStringLiteral("%1: value %2").arg(QLatin1String(what)).arg(i)));
    };
    auto fill = [](PodVec<quint32> &v, size_t n, quint32 seed) {
        for (size_t i = v.size(); i < n; ++i)
            v.push_back(quint32(i) * 7 + seed);
    };
    // On its own (6 MB reserved, 2.4 MB kept), and cut from an arena between two others.
    PodVec<quint32> own;
    own.reserve(1500000);
    fill(own, 600000, 1);
    own.shrink_to_fit();
    QVERIFY(own.capacity() >= 600000 && own.capacity() < 600000 + 1024);
    check(own, 1, "own");
    fill(own, 700000, 1);
    check(own, 1, "own, grown again");

    BlockArena arena(size_t(16) << 20);
    PodVec<quint32> before, middle, after;
    {
        BlockArena::Use use(arena);
        before.reserve(100000);
        middle.reserve(400000);
        after.reserve(100000);
    }
    fill(before, 100000, 2);
    fill(middle, 150000, 3);
    fill(after, 100000, 4);
    middle.shrink_to_fit();
    QVERIFY(middle.capacity() >= 150000 && middle.capacity() < 150000 + 1024);
    check(before, 2, "before");
    check(middle, 3, "middle");
    check(after, 4, "after");
    fill(middle, 200000, 3);
    check(middle, 3, "middle, grown again");
}

// A table's rows reach the Dataset through a function of the program's connection, one call a
// row. Nothing else can call it: a statement of its own, a view or a trigger of the file get
// an error. A table of more columns than a function takes is read by its columns.
void TstDatasetRead::rowsComeThroughAFunctionOnlyReadsCanCall()
{
    if (testOnServer())
        QSKIP("the function belongs to the file's connection");
    TestEnv env;
    Database &db = env.dm->DBCON;
    env.execSql("insert into tbInvent (id, cod) values (1, 'A')");
    env.execSql("insert into tbLocal (id, cod) values (1, 'L')");
    QVERIFY_THROWS_EXCEPTION(DbError, db.exec("select ordavel_row(1, 2)"));
    QVERIFY_THROWS_EXCEPTION(DbError, db.exec("select ordavel_row(null, id, cod) from tbInvent"));
    env.execSql("create view vwLinha as select ordavel_row(null, id) as r from tbLocal");
    QVERIFY_THROWS_EXCEPTION(DbError, db.exec("select * from vwLinha"));
    env.execSql("create trigger trLinha after insert on tbLocal begin select ordavel_row(null, new.id); end");
    QVERIFY_THROWS_EXCEPTION(DbError, db.exec("insert into tbLocal (id, cod) values (9, 'M')"));

    QStringList defs, names;
    for (int c = 0; c < 150; ++c) {
        names << QStringLiteral("c%1").arg(c);
        defs << names.last() + (c % 3 == 0 ? " INTEGER" : c % 3 == 1 ? " VARCHAR(20)" : " DATE");
    }
    env.execSql(QStringLiteral("create table tbLarga (id INTEGER PRIMARY KEY, %1)").arg(defs.join(", ")));
    QStringList row1, row2;
    for (int c = 0; c < 150; ++c) {
        row1 << (c % 3 == 0 ? QString::number(c) : c % 3 == 1 ? QStringLiteral("'t%1'").arg(c) : "'2024-02-29'");
        row2 << (c % 3 == 2 ? "'x'" : "null");
    }
    env.execSql(QStringLiteral("insert into tbLarga (id, %1) values (1, %2), (2, %3)")
                    .arg(names.join(", "), row1.join(", "), row2.join(", ")));
    for (bool background : {false, true}) {
        Dataset ds(db, "select * from tbLarga");
        if (background) {
            ds.openInBackground();
            ds.finishLoading();
        } else {
            ds.open();
        }
        QCOMPARE(ds.rowCount(), 2);
        for (int c = 0; c < 150; ++c) {
            const QString f = names[c];
            const QVariant want1 = c % 3 == 0   ? QVariant(qlonglong(c))
                                   : c % 3 == 1 ? QVariant(QStringLiteral("t%1").arg(c))
                                                : QVariant(QDate(2024, 2, 29));
            QCOMPARE(ds.value(0, f), want1);
            QCOMPARE(ds.value(1, f), c % 3 == 2 ? QVariant(QStringLiteral("x")) : QVariant());
        }
    }

    // A table without an id column: the background reader takes the rowid first, and the
    // next range starts after the last one read.
    env.execSql("create table tbSemId (nome VARCHAR(20), n INTEGER)");
    env.execSql("with recursive k(i) as (select 1 union all select i + 1 from k where i < 700)"
                " insert into tbSemId select 'n' || i, i * 3 from k");
    Dataset plain(db, "select * from tbSemId");
    plain.openInBackground();
    plain.finishLoading();
    QCOMPARE(plain.rowCount(), 700);
    for (int r = 0; r < 700; ++r)
        if (plain.value(r, "nome") != QStringLiteral("n%1").arg(r + 1) ||
            plain.value(r, "n") != QVariant(qlonglong(3 * (r + 1))))
            QFAIL(qPrintable(QStringLiteral("row %1: %2, %3")
                                 .arg(r)
                                 .arg(plain.value(r, "nome").toString(), plain.value(r, "n").toString())));
}

QTEST_MAIN(TstDatasetRead)
#include "tst_datasetread.moc"
