/*
 * Turns typed values into display text and typed text back into values, using the default QLocale
 * for numbers and day-first text for dates. formatCell and parseValue choose the routine from the
 * cell or field type, and editText gives an editor text that parseReal can read back without loss.
 * Input that is no value comes back as a null date or an empty optional, not as an exception.
 */
#include "Conversion.h"
#include <QLocale>
#include <QStringList>
#include <cmath>

namespace conv
{

namespace
{
bool isZeroDay(const QDate &d)
{
    return d == QDate(1899, 12, 30);
}

int twoDigitYear(int yy)
{
    // 49 becomes 2049 and 50 becomes 1950.
    return yy < 50 ? 2000 + yy : 1900 + yy;
}
} // namespace

QString formatInteger(qint64 v)
{
    return QString::number(v);
}

QString formatReal(double v, int decimals)
{
    // A value that rounds to zero shows no sign ("-0,00" reads as a mistake).
    static constexpr double half[] = {0.5, 0.05, 0.005, 0.0005, 0.00005, 0.000005, 0.0000005};
    // With 2 decimals the threshold is 0.005: -0.004 becomes 0 and prints without a sign, while
    // -0.006 keeps its sign and rounds to -0.01. The table spares a call to pow for the usual
    // numbers of decimals.
    const double tiny = decimals >= 0 && decimals < 7 ? half[decimals] : 0.5 * std::pow(10.0, -decimals);
    if (std::fabs(v) < tiny)
        v = 0;
    return QLocale().toString(v, 'f', decimals);
}

QString formatDate(const QDate &d)
{
    if (!d.isValid() || isZeroDay(d))
        return QString();
    // By hand: QDate::toString parses its format at every call, and exports format millions.
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    // The buffer below has room for four year digits, so other years go through Qt.
    if (y < 1 || y > 9999)
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    const char16_t s[10] = {char16_t('0' + day / 10), char16_t('0' + day % 10),     u'/',
                            char16_t('0' + m / 10),   char16_t('0' + m % 10),       u'/',
                            char16_t('0' + y / 1000), char16_t('0' + y / 100 % 10), char16_t('0' + y / 10 % 10),
                            char16_t('0' + y % 10)};
    return QString(reinterpret_cast<const QChar *>(s), 10);
}

QString formatCell(const CellRef &c)
{
    switch (c.type) {
    case CellType::Null:
        return {};
    case CellType::Integer:
        return formatInteger(c.i);
    case CellType::Real:
        return formatReal(c.d);
    case CellType::Date:
        return formatDate(QDate::fromJulianDay(c.i));
    case CellType::Text:
        return c.s ? *c.s : QString();
    }
    return {};
}

QString editText(const CellRef &c)
{
    if (c.type == CellType::Real) {
        QLocale l;
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        // The shortest form has the fewest digits that still read back as the same double, so 0.1
        // shows one decimal and no long tail.
        return l.toString(c.d, 'f', QLocale::FloatingPointShortest);
    }
    return formatCell(c);
}

QDate parseDate(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    int d = 0, m = 0, y = 0;
    bool ok1 = false, ok2 = false, ok3 = false;
    if (t.size() == 10 && t.at(4) == QLatin1Char('-') && t.at(7) == QLatin1Char('-')) {
        y = t.left(4).toInt(&ok1);
        m = t.mid(5, 2).toInt(&ok2);
        d = t.mid(8, 2).toInt(&ok3);
    } else if (t.contains(QLatin1Char('/'))) {
        // Slashes are tested before the length because "05/03/24" also has 8 characters and
        // "5/3/24" has 6.
        const QStringList parts = t.split(QLatin1Char('/'));
        if (parts.size() != 3 || parts[0].size() > 2 || parts[1].size() > 2)
            return {};
        d = parts[0].toInt(&ok1);
        m = parts[1].toInt(&ok2);
        y = parts[2].toInt(&ok3);
        if (parts[2].size() == 2)
            y = twoDigitYear(y);
        else if (parts[2].size() != 4)
            return {};
    } else if (t.size() == 8 || t.size() == 6) {
        d = t.left(2).toInt(&ok1);
        m = t.mid(2, 2).toInt(&ok2);
        y = t.mid(4).toInt(&ok3);
        if (t.size() == 6)
            y = twoDigitYear(y);
    } else {
        return {};
    }
    if (!ok1 || !ok2 || !ok3)
        return {};
    // The 31st of February passes the number checks above and is refused here.
    const QDate date(y, m, d);
    return date.isValid() ? date : QDate();
}

std::optional<qint64> parseInteger(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    // Plain digits are tried first; "1.234" fails here and is left to the locale. A number too
    // large for qint64 fails both ways and gives nullopt.
    qint64 v = t.toLongLong(&ok);
    if (!ok)
        v = QLocale().toLongLong(t, &ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<double> parseReal(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    // The locale goes first on purpose: where the dot groups thousands, "1.234" must be 1234, and
    // the C form would make it 1.234.
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<QVariant> parseValue(const QString &text, FieldType type)
{
    if (type == FieldType::Text)
        return QVariant(text);
    // An invalid QVariant inside a filled optional means NULL, while an empty optional means
    // refused, so callers must test the optional first.
    if (text.trimmed().isEmpty())
        return QVariant();
    switch (type) {
    case FieldType::Integer:
        if (const auto v = parseInteger(text))
            return QVariant(qlonglong(*v));
        return std::nullopt;
    case FieldType::Real:
        if (const auto v = parseReal(text))
            return QVariant(*v);
        return std::nullopt;
    case FieldType::Date:
        if (const QDate d = parseDate(text); d.isValid())
            return QVariant(d);
        return std::nullopt;
    case FieldType::Text:
        break;
    }
    return QVariant(text);
}

QString invalidTemplate(FieldType type)
{
    switch (type) {
    case FieldType::Date:
        return QStringLiteral("\"%1\" não é uma data válida. Digite a data como dd/mm/aaaa.");
    case FieldType::Integer:
        return QStringLiteral("\"%1\" não é um número inteiro válido.");
    default:
        return QStringLiteral("\"%1\" não é um número válido.");
    }
}

QString invalidMessage(const QString &text, FieldType type)
{
    return invalidTemplate(type).arg(text);
}

} // namespace conv
