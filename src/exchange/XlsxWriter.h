#pragma once
// XLSX written here: the sheets' XML is made row by row while another thread deflates it
// into the zip, so memory holds the distinct texts (shared strings) and no rows. Numbers as
// numbers with the money format, dates as dates, texts as texts; the title row frozen with an
// auto filter; columns sized to what they hold; rows past a sheet's last one continue on the
// next sheet under the same titles. The source is read twice: once for the widths and the
// row count, which a sheet states before its rows, then for the rows.
#include "TableExport.h"

namespace exchange
{

// Writes the workbook to path (replacing the file there). Cancelled or Failed leave the
// file at path as it was or missing.
ExportResult writeXlsx(TableSource &source, const QString &path, const Progress &progress);

} // namespace exchange
