#pragma once
// Reading a spreadsheet a person brings: a CSV (";" or "," between fields, UTF-8 or
// Windows-1252) or the first sheet of an XLSX. Cells come as QString, double (XLSX
// numbers) or QDate (XLSX numbers in a date format). A hostile file is refused whole:
// too large, too many entries, or compressed beyond any real spreadsheet.
#include <QString>
#include <QVariant>
#include <vector>

namespace exchange
{

struct SheetRow {
    int line = 0; // the row's number in the file (the title row is 1 in a CSV)
    QVariantList cells;
};

struct Sheet {
    std::vector<SheetRow> rows; // the first is the title row; empty rows are left out
};

struct SheetLimits {
    qint64 maxFileBytes = 64LL * 1024 * 1024;
    qint64 maxRows = 1048576;
    qint64 maxCells = 10000000; // cells held, empty ones between filled ones included
    int maxColumns = 1024;      // cells further right are not read
    // XLSX: what the archive may unpack to, as the update check limits its archive.
    qint64 maxEntries = 10000;
    qint64 maxUnpackedBytes = 512LL * 1024 * 1024;
    qint64 maxRatio = 200;                // unpacked : packed, per entry
    qint64 ratioFloorBytes = 1024 * 1024; // small entries are not held to the ratio
};

// Reads the file by its extension (.csv or .xlsx). On failure returns false with the
// reason, in Portuguese, in *error.
bool readSheet(const QString &path, Sheet *out, QString *error, const SheetLimits &limits = {});

// The parts, for the tests.
bool readCsv(const QByteArray &data, Sheet *out, QString *error, const SheetLimits &limits = {});
bool readXlsx(const QByteArray &data, Sheet *out, QString *error, const SheetLimits &limits = {});
// Bytes as text: UTF-8 (with or without its mark) when they are valid UTF-8, else Windows-1252.
QString decodeText(const QByteArray &data);

} // namespace exchange
