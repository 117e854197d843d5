#pragma once
// The one place where a typed value becomes the text a user reads, and where text a user
// typed becomes a value: every grid, editor, date edit, export and report goes through
// here, so a number reads "1.234,56" and a date "dd/mm/aaaa" wherever it shows.
#include "Dataset.h"
#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>

namespace conv
{
// "1234" (codes and counts read better without grouping).
QString formatInteger(qint64 v);
// The locale's grouping and decimal comma with a fixed number of decimals: "1.234,56".
QString formatReal(double v, int decimals = 2);
// dd/MM/yyyy; empty for a null date or the zero day 30/12/1899.
QString formatDate(const QDate &d);
// A cell as a grid shows it: empty for NULL, reals as money (two decimals), dates as above.
QString formatCell(const CellRef &c);
// A cell as an editor starts with it: like formatCell, except that a real keeps every
// significant decimal and no grouping ("1234,567"), so an edit loses nothing.
QString editText(const CellRef &c);

// The date a person typed: dd/mm/aaaa, dd/mm/aa, ddmmaaaa, ddmmaa, or ISO aaaa-mm-dd.
// A null date when the text is empty or no valid date.
QDate parseDate(const QString &text);
// Whole numbers, optionally with the locale's grouping ("1.234").
std::optional<qint64> parseInteger(const QString &text);
// The locale's form ("1.234,56", "1234,56") or a plain "1234.56".
std::optional<double> parseReal(const QString &text);

// Text typed into a cell of a field of this type. An empty or blank text is NULL (an
// invalid QVariant) for numbers and dates; a text field keeps what was typed. Nothing
// when the text is not a value of the type.
std::optional<QVariant> parseValue(const QString &text, FieldType type);
// The message for a text parseValue refused, with %1 for the text (a grid may take its
// own wording from traducao.ini), and filled in.
QString invalidTemplate(FieldType type);
// The message for a text parseValue refused ("\"x\" não é uma data válida. …").
QString invalidMessage(const QString &text, FieldType type);
} // namespace conv
