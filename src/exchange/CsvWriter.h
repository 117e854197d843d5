#pragma once
// CSV as a Brazilian spreadsheet program opens it without questions: UTF-8 with a byte-order
// mark, ";" between fields, CRLF between rows, every value as the grid shows it (decimal
// comma, dd/mm/aaaa), quotes around a field only where it needs them.
#include "TableExport.h"
#include <QIODevice>

namespace exchange
{

// Writes the titles and every row; Cancelled or Failed leave a partial file for the caller
// to discard.
ExportResult writeCsv(TableSource &source, QIODevice &out, const Progress &progress);

// One field as it goes between the separators.
QString csvField(const QString &text);

} // namespace exchange
