// Cell values: owned values, conversion of QVariants to a field's type, dates, and the
// public cell comparison and conversion.
#include "DatasetCells.h"
#include "Conversion.h"
#include <QDate>
#include <cmath>

namespace dsi
{

Val valOfCell(const CellRef &c)
{
    Val v;
    v.t = c.type;
    v.i = c.i;
    v.d = c.d;
    if (c.type == CellType::Text && c.s)
        v.s = *c.s;
    return v;
}

// The type alone decides which member is read; Null gives an invalid QVariant, and a Date's i is
// its Julian day.
QVariant valToVariant(const Val &v)
{
    switch (v.t) {
    case CellType::Null:
        return {};
    case CellType::Integer:
        return QVariant(qlonglong(v.i));
    case CellType::Real:
        return QVariant(v.d);
    case CellType::Date:
        return QVariant(QDate::fromJulianDay(v.i));
    case CellType::Text:
        return QVariant(v.s);
    }
    return {};
}

CellRef cellOfVal(const Val &v)
{
    CellRef c;
    c.type = v.t;
    c.i = v.i;
    c.d = v.d;
    if (v.t == CellType::Text)
        c.s = &v.s;
    return c;
}

// Types are compared before values, so the integer 1 and the real 1.0 differ here, although
// compareCells finds them equal.
bool sameVal(const Val &a, const Val &b)
{
    if (a.t != b.t)
        return false;
    switch (a.t) {
    case CellType::Null:
        return true;
    case CellType::Integer:
    case CellType::Date:
        return a.i == b.i;
    case CellType::Real:
        // NaN is unequal to itself in C++; without the second test an unchanged NaN would count as
        // a different value.
        return a.d == b.d || (std::isnan(a.d) && std::isnan(b.d));
    case CellType::Text:
        return a.s == b.s;
    }
    return false;
}

int daysInMonth(int y, int m)
{
    static const int mdays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 0;
    // The bool adds one day in a leap February: 29 for 2024, 28 for 1900.
    return mdays[m] + (m == 2 && isLeap(y));
}

bool parseIsoDate(const char *p, int len, qint64 *jd)
{
    // The length is tested first, so p[4] and p[7] are read only when they exist.
    if (len != 10 || p[4] != '-' || p[7] != '-')
        return false;
    int v[8];
    static const int pos[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int k = 0; k < 8; ++k) {
        // A character below '0' wraps to a huge unsigned number, so the single test against 9
        // refuses characters on both sides of the digits.
        const unsigned c = unsigned(p[pos[k]]) - '0';
        if (c > 9)
            return false;
        v[k] = int(c);
    }
    const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const int m = v[4] * 10 + v[5];
    const int d = v[6] * 10 + v[7];
    // A month outside 1..12 has 0 days, so any day is too large for it; 2023-02-29 fails as 29 >
    // 28. *jd is written only after this test.
    if (y == 0 || d < 1 || d > daysInMonth(y, m))
        return false;
    *jd = julianDay(y, m, d);
    return true;
}

std::optional<qint64> parseDateText(const QString &s)
{
    const QString t = s.trimmed();
    const QByteArray u = t.toLatin1();
    qint64 jd;
    if (parseIsoDate(u.constData(), int(u.size()), &jd))
        return jd;
    const QDate d = conv::parseDate(t);
    if (d.isValid())
        return d.toJulianDay();
    return std::nullopt;
}

FieldType typeOfDecl(const char *decl)
{
    // The order of the tests matters when a name holds several of the words: CHARINT is Integer
    // because INT is looked for first, and DATETIME is Date. A null or unknown declaration ends as
    // Text.
    const QByteArray d = QByteArray(decl ? decl : "").toUpper();
    if (d.contains("INT"))
        return FieldType::Integer;
    if (d.contains("CHAR") || d.contains("CLOB") || d.contains("TEXT"))
        return FieldType::Text;
    if (d.contains("DATE"))
        return FieldType::Date;
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB") || d.contains("NUMERIC") ||
        d.contains("DECIMAL") || d.contains("MONEY"))
        return FieldType::Real;
    return FieldType::Text;
}

QString quoted(const QString &name)
{
    // Lower case: the server keeps the names its schema created unquoted in lower case, and
    // SQLite matches names in any case.
    QString q = name.toLower();
    // A quote inside the name is doubled so it cannot end the identifier early: a"b becomes
    // "a""b".
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

Val toVal(FieldType type, const QVariant &v, bool emptyIsNull)
{
    Val out;
    if (!v.isValid() || v.isNull())
        return out;
    const int id = v.typeId();
    const bool isText = id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar;
    const bool isDouble = id == QMetaType::Double || id == QMetaType::Float;
    // A Text field takes every non-null value as text and ignores emptyIsNull, so an empty string
    // stays an empty text.
    if (type == FieldType::Text) {
        out.t = CellType::Text;
        out.s = id == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString();
        return out;
    }
    if (id == QMetaType::QDate) {
        out.t = CellType::Date;
        out.i = v.toDate().toJulianDay();
        // In an Integer or Real field a date is kept as its ISO text, so its Julian day never
        // passes for an ordinary number.
        if (type != FieldType::Date) {
            out.t = CellType::Text;
            out.s = v.toDate().toString(Qt::ISODate);
        }
        return out;
    }
    if (isText) {
        const QString s = v.toString();
        // Only a text of length zero becomes Null; one of blanks goes on and is kept as text when
        // nothing parses it.
        if (s.isEmpty() && emptyIsNull)
            return out;
        bool ok = false;
        if (type == FieldType::Date) {
            if (const auto jd = parseDateText(s)) {
                out.t = CellType::Date;
                out.i = *jd;
                return out;
            }
        } else {
            const QString t = s.trimmed();
            if (type == FieldType::Integer) {
                const qint64 i = t.toLongLong(&ok);
                if (ok) {
                    out.t = CellType::Integer;
                    out.i = i;
                    return out;
                }
            }
            const double d = t.toDouble(&ok);
            if (ok && !t.isEmpty()) {
                out.t = CellType::Real;
                out.d = d;
                // In an Integer field "12.0" becomes the integer 12, while "12.5" stays a real.
                // The bound keeps the cast within qint64 and shuts out infinity; NaN already fails
                // the floor test.
                if (type == FieldType::Integer && d == std::floor(d) && std::fabs(d) < 9.0e18) {
                    out.t = CellType::Integer;
                    out.i = qint64(d);
                }
                return out;
            }
        }
        // Nothing parsed it, so the text is kept as given, with its outer blanks.
        out.t = CellType::Text;
        out.s = s;
        return out;
    }
    if (isDouble) {
        const double d = v.toDouble();
        if (type == FieldType::Integer && d == std::floor(d) && std::fabs(d) < 9.0e18) {
            out.t = CellType::Integer;
            out.i = qint64(d);
        } else {
            out.t = CellType::Real;
            out.d = d;
        }
        return out;
    }
    bool ok = false;
    // Whole numbers and bools arrive here. A Date field stores them as Integer; they are not taken
    // for Julian days.
    const qint64 i = v.toLongLong(&ok);
    if (ok) {
        if (type == FieldType::Real) {
            out.t = CellType::Real;
            out.d = double(i);
        } else {
            out.t = CellType::Integer;
            out.i = i;
        }
        return out;
    }
    out.t = CellType::Text;
    out.s = v.toString();
    return out;
}

} // namespace dsi

using namespace dsi;

int compareCells(const CellRef &a, const CellRef &b)
{
    // Nulls sort first, then numbers and dates together, then texts; values are compared only
    // within one class.
    auto klass = [](const CellRef &c) {
        switch (c.type) {
        case CellType::Null:
            return 0;
        case CellType::Text:
            return 2;
        default:
            return 1;
        }
    };
    const int ka = klass(a), kb = klass(b);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (ka == 0)
        return 0;
    if (ka == 2) {
        // Cells pointing at the same string are equal without reading its characters; a missing
        // string counts as empty below.
        if (a.s == b.s)
            return 0;
        const int r = QString::compare(a.s ? *a.s : QString(), b.s ? *b.s : QString(), Qt::CaseSensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // Integers and dates are compared as qint64, which keeps large neighbours apart that would
    // round to the same double. Only a pair with a Real in it goes through double: 2 against 2.5
    // gives -1.
    if (a.type != CellType::Real && b.type != CellType::Real)
        return cmpInt(a.i, b.i);
    return cmpNum(a.type == CellType::Real ? a.d : double(a.i), b.type == CellType::Real ? b.d : double(b.i));
}

// Reads the text through the cell's pointer, without the extra Val that valToVariant would need.
QVariant cellToVariant(const CellRef &c)
{
    switch (c.type) {
    case CellType::Null:
        return {};
    case CellType::Integer:
        return QVariant(qlonglong(c.i));
    case CellType::Real:
        return QVariant(c.d);
    case CellType::Date:
        return QVariant(QDate::fromJulianDay(c.i));
    case CellType::Text:
        return QVariant(c.s ? *c.s : QString());
    }
    return {};
}
