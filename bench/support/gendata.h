#pragma once
// Seeded generator of benchmark databases: the shipped schema plus rows of every table,
// with realistic values (ISO dates, one-letter codes, "ADMIN" audit columns).
#include <QByteArray>
#include <QString>
#include <cstdint>

struct DataSizes {
    int units = 1000;
    int categories = 200;
    int accounts = 1000;
    int items = 100000;
    int movements = 1000000;
    int assignments = 20000;
    int personnel = 1000;
    int users = 10;
};

// Reference data set "L".
inline DataSizes dataSetL()
{
    return DataSizes{};
}

// Data set "L" with the number of movement rows given as the program's first argument, if any.
inline DataSizes dataSetL(int argc, char **argv)
{
    DataSizes sizes = dataSetL();
    if (argc > 1)
        sizes.movements = QByteArray(argv[1]).toInt();
    return sizes;
}

// Writes a new database file at path (replacing one that is there) with the schema and
// the generated rows; the same seed and sizes give the same rows.
void createDatabase(const QString &path, const DataSizes &sizes, std::uint64_t seed);

// The database of those sizes and that seed, generated once and kept under /tmp so later
// runs start at once. Returns its path.
QString cachedDatabase(const DataSizes &sizes, std::uint64_t seed);

// The shipped schema script.
QString schemaPath();
