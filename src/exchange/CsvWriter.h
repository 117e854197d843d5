#pragma once
// CSV as a Brazilian spreadsheet program opens it without questions: UTF-8 with a byte-order
// mark, ";" between fields, CRLF between rows, every value as the grid shows it (decimal
// comma, dd/mm/aaaa), quotes around a field only where it needs them. A text that begins
// with "=", "+", "-" or "@" gets an apostrophe in front, so that no spreadsheet program runs
// it as a formula; numbers and dates never do.
#include "TableExport.h"
#include <QIODevice>

namespace exchange
{

// Writes the titles and every row; Cancelled or Failed leave a partial file for the caller
// to discard.
ExportResult writeCsv(TableSource &source, QIODevice &out, const Progress &progress);

// One text field as it goes between the separators.
QString csvField(const QString &text);

// A number or a date as conv::formatCell shows it, written as UTF-8 at out (at most 40
// bytes); returns the end, or nullptr for a cell it leaves to conv::formatCell (texts,
// NULL, values out of the usual range, a locale with other than ASCII marks).
char *formatCellBytes(char *out, const CellRef &c);

} // namespace exchange
