/*
 * Fills a new SQLite file with pseudo-random rows and keeps finished files in the temporary folder
 * for reuse. createDatabase runs the schema, then fills table after table through a prepared
 * Insert, all in one transaction and with one Rng supplying the random values. Since the tables
 * share that generator's state, adding, dropping or moving a single draw changes the random values
 * of everything generated after it. cachedDatabase identifies a file by seed and sizes alone, so
 * one already there is returned as it is, even when the generator or the schema has changed since.
 * Failures of sqlite surface as std::runtime_error through check.
 */
#include "gendata.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace
{

// The whole state is s, so a given seed always yields the same sequence. Every helper below takes
// exactly one value from next().
struct Rng {
    std::uint64_t s;
    std::uint64_t next()
    {
        // splitmix64: fast and good enough for test data
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive, since 0 would divide by zero; callers therefore wrap
    // table sizes in std::max(1, ...).
    int below(int n) { return int(next() % std::uint64_t(n)); }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); } // inclusive
    bool chance(int percent) { return below(100) < percent; }
    // Draws whole cents and adds one unit, so the amount is never zero: money(5000) draws 0 to
    // 499999 and gives 1.00 to 5000.99. maxUnits * 100 has to fit an int.
    double money(int maxUnits) { return double(below(maxUnits * 100)) / 100.0 + 1; }
};

// One test serves every kind of call: OK comes from prepare and exec, DONE from a finished insert,
// ROW from a step that returns data. The message must be fetched before another call on db
// replaces it.
void check(sqlite3 *db, int rc, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// ISO date of a day between 2015-01-01 and about 2024-12-31.
std::string isoDay(int day)
{
    static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = 2015;
    for (;;) {
        // Divisibility by four is a sufficient leap year test for the years produced here. Day 365
        // leaves 0 after 2015 is taken off and becomes 2016-01-01.
        const int len = (y % 4 == 0) ? 366 : 365;
        if (day < len)
            break;
        day -= len;
        ++y;
    }
    int m = 0;
    for (;; ++m) {
        // February gets its extra day here. Day 424 is day 59 of 2016; January leaves 28, which is
        // below 29, so the result is 2016-02-29.
        const int len = mdays[m] + (m == 1 && y % 4 == 0);
        if (day < len)
            break;
        day -= len;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m + 1, day + 1);
    return buf;
}

// A prepared INSERT filled by chained calls, one for each ? in the order of the column list, and
// ended by run(). Bindings survive sqlite3_reset, so a row must bind every parameter, NULL
// included, or it would silently repeat the previous row's value.
class Insert
{
public:
    Insert(sqlite3 *db, const char *sql) : db_(db) { check(db, sqlite3_prepare_v2(db, sql, -1, &st_, nullptr), sql); }
    ~Insert() { sqlite3_finalize(st_); }
    Insert &i(int v)
    {
        // Parameters are numbered from 1 in sqlite, hence the increment before use.
        sqlite3_bind_int64(st_, ++pos_, v);
        return *this;
    }
    Insert &d(double v)
    {
        sqlite3_bind_double(st_, ++pos_, v);
        return *this;
    }
    Insert &t(const std::string &v)
    {
        // SQLITE_TRANSIENT makes sqlite copy the text. Several callers pass a temporary string
        // that is gone by the time run() executes the statement.
        sqlite3_bind_text(st_, ++pos_, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Insert &null()
    {
        sqlite3_bind_null(st_, ++pos_);
        return *this;
    }
    void run()
    {
        check(db_, sqlite3_step(st_), "insert");
        sqlite3_reset(st_);
        // The next chain starts again at the first parameter.
        pos_ = 0;
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *st_ = nullptr;
    int pos_ = 0;
};

// The width is a minimum, padded with zeros: num("I", 42, 6) gives "I000042", and a width of 1
// adds no padding. Prefix and number together must stay within 31 characters, or the text is cut.
std::string num(const char *prefix, int n, int width)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
    return buf;
}

} // namespace

// The path is fixed by where this source was compiled, not by where the executable lies, so the
// source tree must still be in place at run time.
QString schemaPath()
{
    // bench/support/gendata.cpp -> data/schema.sql of the same tree
    return QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../../data/schema.sql"));
}

void createDatabase(const QString &path, const DataSizes &n, std::uint64_t seed)
{
    QFile::remove(path);
    QFile schemaFile(schemaPath());
    if (!schemaFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("schema.sql not found at " + schemaPath().toStdString());
    // The script is read before the database is opened, so a missing schema throws without
    // creating a new file.
    const QByteArray schema = schemaFile.readAll();

    sqlite3 *db = nullptr;
    check(db, sqlite3_open(path.toUtf8().constData(), &db), "open");
    // Closes the connection on an exception as well as on return. Each Insert lives in an inner
    // block and is finalized earlier, which matters because sqlite3_close refuses a connection
    // that still has open statements.
    struct Closer {
        sqlite3 *db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};
    // Trades crash protection for speed: there is no rollback and no waiting for the disk. A
    // half-written file is simply built again.
    check(db, sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr),
          "pragma");
    check(db, sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr), "schema");
    // Without one transaction around all the rows, each insert would commit by itself and be far
    // slower.
    check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");

    Rng rng{seed};
    // Days run from 0 to 3649, so the last possible date is 2024-12-28.
    const int days = 3650;
    const std::string admin = "ADMIN";

    {
        Insert ins(db, "INSERT INTO tbUsuario (descr, cd_usu, pass, ativo, dt_inc, us_inc) VALUES (?,?,?,?,?,?)");
        for (int k = 1; k <= n.users; ++k)
            ins.t(num("Usuário ", k, 1)).t(num("US", k, 4)).t("x").i(0).t(isoDay(rng.below(days))).t(admin).run();
    }
    {
        Insert ins(db, "INSERT INTO tbPessoal (cod, descr, obs, id_loc, ativo, dt_inc, us_inc) VALUES (?,?,?,?,?,?,?)");
        // References to other tables are drawn from 1 up to that table's row count. The std::max
        // keeps the range valid when the count is 0.
        for (int k = 1; k <= n.personnel; ++k)
            ins.t(num("P", k, 5))
                .t(num("Servidor ", k, 1))
                .null()
                .i(rng.range(1, std::max(1, n.units)))
                .i(0)
                .t(isoDay(rng.below(days)))
                .t(admin)
                .run();
    }
    {
        Insert ins(db, "INSERT INTO tbLocal (cod, descr, local, obs, ativo, dt_inc, us_inc) VALUES (?,?,?,?,?,?,?)");
        // k % 20 spreads the units over twenty blocks, "Bloco 0" to "Bloco 19".
        for (int k = 1; k <= n.units; ++k)
            ins.t(num("U", k, 4))
                .t(num("Unidade ", k, 1))
                .t(num("Bloco ", k % 20, 1))
                .null()
                .i(0)
                .t(isoDay(rng.below(days)))
                .t(admin)
                .run();
    }
    {
        Insert ins(db, "INSERT INTO tbCateg (cod, descr, obs, ativo, dt_inc, us_inc) VALUES (?,?,?,?,?,?)");
        for (int k = 1; k <= n.categories; ++k)
            ins.t(num("C", k, 3)).t(num("Categoria ", k, 1)).null().i(0).t(isoDay(rng.below(days))).t(admin).run();
    }
    {
        Insert ins(db, "INSERT INTO tbPlContas (cod, descr, dt_inc, us_inc, tp_reg, ativo) VALUES (?,?,?,?,?,?)");
        // In a chain, C++17 evaluates the arguments from left to right, so the date is drawn
        // before the D or C. The repeatability of the rows rests on that order.
        for (int k = 1; k <= n.accounts; ++k)
            ins.t(num("3.1.", k, 4))
                .t(num("Conta ", k, 1))
                .t(isoDay(rng.below(days)))
                .t(admin)
                .t(rng.chance(50) ? "D" : "C")
                .i(0)
                .run();
    }
    {
        Insert ins(db, "INSERT INTO tbInvent (cod, descr, id_cat, id_local, dt_comp, vl_comp, vid_util, obs, situa,"
                       " ativo, dt_inc, us_inc, dt_incor, tp_incor) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        for (int k = 1; k <= n.items; ++k) {
            // Drawn once and bound three times, so purchase, inclusion and incorporation of an
            // item fall on the same day.
            const std::string bought = isoDay(rng.below(days));
            ins.t(num("I", k, 6))
                .t(num("Bem patrimonial ", k, 1))
                .i(rng.range(1, std::max(1, n.categories)))
                .i(rng.range(1, std::max(1, n.units)))
                .t(bought)
                .d(rng.money(20000))
                .i(rng.range(1, 20));
            // About nine items in ten have no note. Both branches bind exactly one parameter,
            // which keeps the later columns in step.
            if (rng.chance(90))
                ins.null();
            else
                ins.t("Observação do bem");
            ins.i(rng.below(4)).i(0).t(bought).t(admin).t(bought).i(rng.below(3)).run();
        }
    }
    {
        static const char *const notes[] = {"Transferência entre unidades",
                                            "Aquisição",
                                            "Manutenção preventiva",
                                            "Devolução",
                                            "Empréstimo",
                                            "Baixa por desuso",
                                            "Conferência anual",
                                            "Remanejamento"};
        Insert ins(db,
                   "INSERT INTO plMovimento (id_inv, id_loc, dt_atr, id_plc, compt, vl_bas, valor, data, cd_mov,"
                   " obs, st_ini, st_fim, tp_reg, nt_reg, dt_inc, us_inc) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        for (int k = 1; k <= n.movements; ++k) {
            const int kind = rng.range(1, 3); // 1 acquisition, 2 departure, 3 arrival
            const std::string day = isoDay(rng.below(days));
            ins.i(rng.range(1, std::max(1, n.items))).i(rng.range(1, std::max(1, n.units)));
            // dt_atr and id_plc are filled together, in about 30% of the rows, or are both NULL.
            if (rng.chance(30))
                ins.t(isoDay(rng.below(days))).i(rng.range(1, std::max(1, n.accounts)));
            else
                ins.null().null();
            // compt is the first day of the movement's month: "2019-07-23" is cut to "2019-07-"
            // and becomes "2019-07-01".
            ins.t(day.substr(0, 8) + "01");
            if (rng.chance(50))
                ins.d(rng.money(5000));
            else
                ins.null();
            ins.d(rng.money(20000)).t(day).i(rng.below(10));
            // About one row in five gets a note. The 8 must match the number of entries in notes.
            if (rng.chance(20))
                ins.t(notes[rng.below(8)]);
            else
                ins.null();
            // Kind 2 is stored as D, kinds 1 and 3 as C.
            ins.t("N").t("N").t(std::to_string(kind)).t(kind == 2 ? "D" : "C").t(day).t(admin).run();
        }
    }
    {
        Insert ins(db, "INSERT INTO atrPlContas (id_loc, id_plc, compt, vl_bas, st_ini, st_fim, us_inc, dt_inc)"
                       " VALUES (?,?,?,?,?,?,?,?)");
        for (int k = 1; k <= n.assignments; ++k)
            ins.i(rng.range(1, std::max(1, n.units)))
                .i(rng.range(1, std::max(1, n.accounts)))
                .i(rng.below(3))
                .d(rng.money(10000))
                .t("N")
                .t("N")
                .t(admin)
                .t(isoDay(rng.below(days)))
                .run();
    }
    // sqlite3_exec stops at the first statement that fails, so user_version is set only after the
    // commit has succeeded.
    check(db, sqlite3_exec(db, "COMMIT; PRAGMA user_version = 1;", nullptr, nullptr, nullptr), "commit");
}

QString cachedDatabase(const DataSizes &n, std::uint64_t seed)
{
    // The seed and all eight sizes are in the name, so data sets that differ in any of them never
    // share a file.
    const QString name = QStringLiteral("ordavel-bench-%1-%2-%3-%4-%5-%6-%7-%8-%9.db")
                             .arg(seed)
                             .arg(n.units)
                             .arg(n.categories)
                             .arg(n.accounts)
                             .arg(n.items)
                             .arg(n.movements)
                             .arg(n.assignments)
                             .arg(n.personnel)
                             .arg(n.users);
    const QString path = QDir::temp().filePath(name);
    if (QFile::exists(path))
        return path;
    // Built under another name and renamed, so an interrupted run leaves no half file behind.
    const QString tmp = path + QStringLiteral(".part");
    // createDatabase removes a leftover .part first and has closed its connection when it returns,
    // so the rename below moves a finished file.
    createDatabase(tmp, n, seed);
    // QFile::rename does not replace an existing file: if another process has put one at path in
    // the meantime, this throws.
    if (!QFile::rename(tmp, path))
        throw std::runtime_error("cannot rename " + tmp.toStdString());
    return path;
}
