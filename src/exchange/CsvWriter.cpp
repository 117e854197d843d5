#include "CsvWriter.h"
#include "data/Conversion.h"
#include <QDate>
#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace exchange
{

namespace
{

bool needsQuotes(QStringView text)
{
    for (const QChar c : text)
        if (c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return true;
    return false;
}

// The separators of the user's locale, when each is one ASCII character (pt_BR: "." "," "-");
// otherwise the numbers go through conv as QStrings.
struct NumberMarks {
    char group = 0, decimal = 0, minus = 0;
    bool ascii = false;
    NumberMarks()
    {
        const QLocale l;
        const QString g = l.groupSeparator(), d = l.decimalPoint(), m = l.negativeSign();
        auto one = [](const QString &s, char *c) {
            if (s.size() != 1 || s[0].unicode() >= 0x80 || s[0].unicode() == 0)
                return false;
            *c = char(s[0].unicode());
            return true;
        };
        // Digits other than 0-9 (some locales have their own) rule the shortcut out too.
        ascii = one(g, &group) && one(d, &decimal) && one(m, &minus) && l.zeroDigit() == QLatin1String("0") &&
                !(l.numberOptions() & QLocale::OmitGroupSeparator);
    }
};

char *twoDigits(char *p, int v)
{
    *p++ = char('0' + v / 10);
    *p++ = char('0' + v % 10);
    return p;
}

} // namespace

QString csvField(const QString &text)
{
    // A text that a spreadsheet program would take for a formula is kept a text.
    const bool formula = !text.isEmpty() && (text[0] == QLatin1Char('=') || text[0] == QLatin1Char('+') ||
                                             text[0] == QLatin1Char('-') || text[0] == QLatin1Char('@'));
    QString q = formula ? QLatin1Char('\'') + text : text;
    if (!needsQuotes(text))
        return q;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

char *formatCellBytes(char *out, const CellRef &c)
{
    static const NumberMarks marks;
    switch (c.type) {
    case CellType::Null:
    case CellType::Text:
        return nullptr;
    case CellType::Integer:
        return std::to_chars(out, out + 24, c.i).ptr;
    case CellType::Real: {
        // Two decimals as conv::formatReal gives them: the nearest to the exact binary value,
        // an exact tie (x.125, x.375...) away from zero; grouped by thousands. Huge and
        // non-finite values go the long way.
        double a = std::fabs(c.d);
        if (!marks.ascii || !std::isfinite(a) || a >= 1e12)
            return nullptr;
        if (a < 0.005)
            a = 0; // shows no sign
        else if (const double cents = a * 100; a * 8 == std::floor(a * 8) && cents - std::floor(cents) == 0.5)
            a = (std::floor(cents) + 1) / 100; // exact below 1e12; no longer a tie
        char digits[32];
        const auto r = std::to_chars(digits, digits + sizeof digits, a, std::chars_format::fixed, 2);
        const char *point =
            r.ec == std::errc() ? static_cast<const char *>(std::memchr(digits, '.', size_t(r.ptr - digits))) : nullptr;
        if (!point)
            return nullptr;
        if (a != 0 && c.d < 0)
            *out++ = marks.minus;
        const int whole = int(point - digits);
        for (int i = 0; i < whole; ++i) {
            if (i && (whole - i) % 3 == 0)
                *out++ = marks.group;
            *out++ = digits[i];
        }
        *out++ = marks.decimal;
        *out++ = point[1];
        *out++ = point[2];
        return out;
    }
    case CellType::Date: {
        // Julian day to the proleptic Gregorian date QDate uses (days since 0000-03-01).
        const qint64 z = c.i - 1721120;
        if (c.i == 2415019 || z < 0) // the zero day shows empty
            return nullptr;
        const qint64 era = z / 146097;
        const qint64 doe = z - era * 146097;
        const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const qint64 mp = (5 * doy + 2) / 153;
        const int day = int(doy - (153 * mp + 2) / 5 + 1);
        const int month = int(mp < 10 ? mp + 3 : mp - 9);
        const qint64 year = yoe + era * 400 + (month <= 2);
        if (year < 1 || year > 9999)
            return nullptr;
        out = twoDigits(out, day);
        *out++ = '/';
        out = twoDigits(out, month);
        *out++ = '/';
        out = twoDigits(out, int(year / 100));
        return twoDigits(out, int(year % 100));
    }
    }
    return nullptr;
}

namespace
{

// The file's bytes gather in a large buffer that goes out a megabyte at a time.
class Output
{
public:
    explicit Output(QIODevice &out) : out_(out) { buf_.resize(kSize); }
    // Room for n more bytes at pos(); false when the device refused a write.
    bool reserve(qsizetype n)
    {
        if (used_ + n <= buf_.size())
            return true;
        if (!flush())
            return false;
        if (n > buf_.size())
            buf_.resize(n);
        return true;
    }
    char *pos() { return buf_.data() + used_; }
    void advance(char *end) { used_ = end - buf_.data(); }
    void put(char c) { buf_.data()[used_++] = c; }
    bool append(const char *p, qsizetype n)
    {
        if (!reserve(n))
            return false;
        std::memcpy(pos(), p, size_t(n));
        used_ += n;
        return true;
    }
    // The same for bytes that are followed by at least 16 more readable ones: a short
    // text goes in one 16-byte move instead of a call.
    bool appendPadded(const char *p, qsizetype n)
    {
        if (n > 16)
            return append(p, n);
        if (!reserve(16))
            return false;
        std::memcpy(pos(), p, 16);
        used_ += n;
        return true;
    }
    bool flush()
    {
        if (used_ && out_.write(buf_.constData(), used_) != used_)
            return false;
        used_ = 0;
        return true;
    }

private:
    static constexpr qsizetype kSize = 1 << 20;
    QIODevice &out_;
    QByteArray buf_;
    qsizetype used_ = 0;
};

// The CSV form of each distinct text of a column, encoded once, by its id within the field:
// a column's texts repeat (looked-up names, codes).
class TextForms
{
public:
    // The bytes of the field for the text, made now if they were not yet.
    std::pair<const char *, qsizetype> of(const CellRef &c)
    {
        if (c.textId >= spans_.size())
            spans_.resize(std::max<size_t>(c.textId + 1, spans_.size() * 2));
        Span &s = spans_[c.textId];
        if (!s.known) {
            const QByteArray b = csvField(*c.s).toUtf8();
            bytes_.chop(kPad);
            s.at = bytes_.size();
            s.size = b.size();
            s.known = true;
            bytes_.append(b);
            bytes_.append(kPad, '\0');
        }
        return {bytes_.constData() + s.at, s.size};
    }

private:
    struct Span {
        qsizetype at = 0;
        qsizetype size = 0;
        bool known = false;
    };
    static constexpr qsizetype kPad = 16; // after the last text, for Output::appendPadded
    std::vector<Span> spans_;
    QByteArray bytes_ = QByteArray(kPad, '\0');
};

} // namespace

ExportResult writeCsv(TableSource &source, QIODevice &out, const Progress &progress)
{
    ExportResult r;
    Output o(out);
    auto failed = [&] {
        r.status = ExportResult::Failed;
        r.error = out.errorString();
        return r;
    };
    const QStringList titles = source.titles();
    const int columns = int(titles.size());
    QByteArray head("\xEF\xBB\xBF");
    for (int c = 0; c < columns; ++c) {
        if (c)
            head.append(';');
        head.append(csvField(titles[c]).toUtf8());
    }
    head.append("\r\n");
    if (!o.append(head.constData(), head.size()))
        return failed();
    std::vector<TextForms> texts(static_cast<size_t>(columns));
    constexpr qsizetype kCellRoom = 64; // a number or a date with its separator, at most
    while (source.next()) {
        for (int c = 0; c < columns; ++c) {
            if (!o.reserve(kCellRoom))
                return failed();
            if (c)
                o.put(';');
            const CellRef cell = source.cell(c);
            if (cell.type == CellType::Null)
                continue;
            if (cell.type == CellType::Text) {
                if (cell.s && !cell.s->isEmpty()) {
                    const auto [p, n] = texts[size_t(c)].of(cell);
                    if (!o.appendPadded(p, n))
                        return failed();
                }
                continue;
            }
            if (char *end = formatCellBytes(o.pos(), cell)) {
                o.advance(end);
                continue;
            }
            const QByteArray b = conv::formatCell(cell).toUtf8();
            if (!o.append(b.constData(), b.size()))
                return failed();
        }
        if (!o.append("\r\n", 2))
            return failed();
        ++r.rows;
        if ((r.rows & 4095) == 0 && progress && !progress(r.rows)) {
            r.status = ExportResult::Cancelled;
            return r;
        }
    }
    if (!o.flush())
        return failed();
    r.status = ExportResult::Done;
    return r;
}

} // namespace exchange
