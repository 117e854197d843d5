#pragma once
// XLSX through libxlsxwriter in its constant-memory mode (each row goes to disk as it is
// written): numbers as numbers with the money format, dates as dates, texts as texts; the
// title row frozen with an auto filter; columns sized to what they hold; rows past a sheet's
// last one continue on the next sheet under the same titles.
#include "TableExport.h"

namespace exchange
{

// Writes the workbook to path (a new file). Cancelled or Failed may leave a partial file
// for the caller to discard.
ExportResult writeXlsx(TableSource &source, const QString &path, const Progress &progress);

} // namespace exchange
