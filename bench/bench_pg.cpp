// Loading plMovimento of data set "L" from a server: the generated file migrated to a private
// server; the floor is COPY (select * from plMovimento) TO STDOUT (FORMAT binary) read by a
// plain libpq client, and the Dataset's own open (every cell decoded into its columns) is to
// stay within 1.5 times that. The binary select of the connection is shown beside them.
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/PgConnection.h"
#include "data/PgMigration.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include "support/pgserver.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <vector>

namespace
{

void line(const char *figure, double value, const char *unit, const char *target, bool ok)
{
    std::printf("%s %.3f %s %s %s\n", figure, value, unit, target, ok ? "ok" : "FAIL");
    std::fflush(stdout);
}

// The floor: every byte of the binary COPY, through a plain libpq connection.
double copyBinary(const QString &uri, qint64 *bytes)
{
    PGconn *c = PQconnectdb(uri.toUtf8().constData());
    QElapsedTimer t;
    t.start();
    PGresult *r = PQexec(c, "COPY (select * from plMovimento) TO STDOUT (FORMAT binary)");
    if (PQresultStatus(r) != PGRES_COPY_OUT)
        std::fprintf(stderr, "copy: %s\n", PQerrorMessage(c));
    PQclear(r);
    char *buf = nullptr;
    int n;
    *bytes = 0;
    while ((n = PQgetCopyData(c, &buf, 0)) > 0) {
        *bytes += n;
        PQfreemem(buf);
    }
    while ((r = PQgetResult(c)))
        PQclear(r);
    const double s = t.nsecsElapsed() / 1e9;
    PQfinish(c);
    return s;
}

// The data layer's select with binary results, every cell decoded to its value.
double selectDecoded(const QString &uri, qint64 *rows)
{
    PgConnection db;
    db.open(uri);
    QElapsedTimer t;
    t.start();
    const PgResult r = db.exec(QStringLiteral("select * from plMovimento"));
    quint64 check = 0;
    for (int i = 0; i < r.rowCount(); ++i)
        for (int c = 0; c < r.columnCount(); ++c)
            check += r.value(i, c).isValid() ? 1 : 0;
    const double s = t.nsecsElapsed() / 1e9;
    *rows = r.rowCount();
    if (check == 0)
        std::fprintf(stderr, "no values\n");
    return s;
}

// The Dataset of the program's grid, opened on the server: what a user waits for.
double datasetOpen(const QString &uri, qint64 *rows)
{
    Database db;
    db.open(uri);
    Dataset ds(db, QStringLiteral("select * from plMovimento"));
    QElapsedTimer t;
    t.start();
    ds.open();
    const double s = t.nsecsElapsed() / 1e9;
    *rows = ds.rowCount();
    return s;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString file = cachedDatabase(dataSetL(), 20230303);
    PgServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    const QString uri = server.createDatabase();
    QFile schema(QStringLiteral(ORDAVEL_SCHEMA_PG));
    schema.open(QIODevice::ReadOnly);
    QElapsedTimer t;
    t.start();
    const qint64 migrated = migrateToServer(file, uri, QString::fromUtf8(schema.readAll()));
    line("migrate_L_rows", double(migrated), "rows", "-", true);
    line("migrate_L", t.nsecsElapsed() / 1e9, "s", "-", true);
    {
        PgConnection db;
        db.open(uri);
        db.execScript(QStringLiteral("vacuum analyze"));
    }

    const int reps = 3;
    std::vector<double> copy, select, dataset;
    qint64 bytes = 0, rows = 0, dsRows = 0;
    for (int i = 0; i < reps; ++i) {
        copy.push_back(copyBinary(uri, &bytes));
        dataset.push_back(datasetOpen(uri, &dsRows));
        select.push_back(selectDecoded(uri, &rows));
    }
    const double floor = median(copy);
    line("pg_copy_binary_plMovimento_1M", floor, "s", "floor", true);
    line("pg_copy_binary_bytes", bytes / 1e6, "MB", "-", true);
    line("pg_dataset_open_1M", median(dataset), "s", "-", dsRows == 1000000);
    line("pg_dataset_open_ratio", median(dataset) / floor, "x", "<=1.5", median(dataset) / floor <= 1.5);
    line("pg_select_binary_decoded_1M", median(select), "s", "-", rows == 1000000);
    line("pg_select_binary_decoded_ratio", median(select) / floor, "x", "-", true);
    return 0;
}
