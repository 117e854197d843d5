#pragma once
// Writing a table to a CSV or XLSX file. The file is written under a temporary name in the
// target's folder and renamed over the target at the end, so a cancelled or failed export
// leaves no file (and an existing file of that name as it was).
#include "TableSource.h"
#include <QString>
#include <functional>
#include <optional>

namespace exchange
{

enum class FileFormat { Csv, Xlsx };

// The format a file name's extension asks for (.csv or .xlsx, any letter case).
std::optional<FileFormat> formatOfFile(const QString &path);

// Told of the rows written so far; returns false to cancel.
using Progress = std::function<bool(qint64 rowsDone)>;

struct ExportResult {
    enum Status { Done, Cancelled, Failed } status = Failed;
    qint64 rows = 0;
    QString error; // for Failed: the reason, in Portuguese
};

// XLSX: at most this many rows per sheet, the title row included; the rest goes on to the
// next sheet. Tests make it small.
inline qint64 xlsxRowsPerSheet = 1048576;

ExportResult exportTable(TableSource &source, const QString &path, FileFormat format, const Progress &progress = {});

} // namespace exchange
