#pragma once
// Cell values of a Dataset outside its columnar storage: the owned value (`Val`) of the
// edit buffer, of cells that do not fit their column's type and of the transaction log;
// turning a QVariant into the value a field of some type takes; ISO dates as Julian days.
#include "Dataset.h"
#include <QString>
#include <QVariant>
#include <optional>

namespace dsi
{

struct Val {
    CellType t = CellType::Null;
    qint64 i = 0;
    double d = 0;
    QString s;
};

Val valOfCell(const CellRef &c);
QVariant valToVariant(const Val &v);
// A CellRef that reads v (valid while v lives).
CellRef cellOfVal(const Val &v);
// Two values the same for a write: same type and value (texts by value).
bool sameVal(const Val &a, const Val &b);

// A value as a field of that type takes it: the text "12" is the integer 12 in an integer
// field. A text that is no number or date stays a text (SQLite keeps it as given).
Val toVal(FieldType type, const QVariant &v, bool emptyIsNull);

// The type a declared column type stands for (SQLite's affinity rules, dates apart).
FieldType typeOfDecl(const char *decl);

inline bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
// 0 for a month outside 1..12.
int daysInMonth(int y, int m);

// Days from civil (proleptic Gregorian), shifted so 1970-01-01 is 2440588 (QDate's Julian day).
inline qint64 julianDay(int y, int m, int d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return qint64(era) * 146097 + qint64(doe) - 719468 + 2440588;
}

// "YYYY-MM-DD" to a Julian day without building a QDate.
bool parseIsoDate(const char *p, int len, qint64 *jd);
// A date written by a person or by a program: ISO or dd/MM/yyyy.
std::optional<qint64> parseDateText(const QString &s);

inline int cmpNum(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
inline int cmpInt(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A table or column name quoted for SQL.
QString quoted(const QString &name);

} // namespace dsi
