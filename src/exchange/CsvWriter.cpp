#include "CsvWriter.h"
#include "data/Conversion.h"
#include <vector>

namespace exchange
{

QString csvField(const QString &text)
{
    bool quote = false;
    for (const QChar c : text)
        if (c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    if (!quote)
        return text;
    QString q = text;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

ExportResult writeCsv(TableSource &source, QIODevice &out, const Progress &progress)
{
    ExportResult r;
    auto failed = [&] {
        r.status = ExportResult::Failed;
        r.error = out.errorString();
        return r;
    };
    // Rows gather in a buffer written in large pieces.
    QByteArray buf;
    buf.reserve(1 << 20);
    buf.append("\xEF\xBB\xBF");
    const QStringList titles = source.titles();
    const int columns = int(titles.size());
    for (int c = 0; c < columns; ++c) {
        if (c)
            buf.append(';');
        buf.append(csvField(titles[c]).toUtf8());
    }
    buf.append("\r\n");
    // A column's texts repeat (looked-up names, codes): each distinct text is quoted and
    // encoded once, by its id within the field.
    std::vector<std::vector<QByteArray>> texts(static_cast<size_t>(columns));
    while (source.next()) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                buf.append(';');
            const CellRef cell = source.cell(c);
            switch (cell.type) {
            case CellType::Null:
                break;
            case CellType::Text: {
                auto &cache = texts[size_t(c)];
                if (cell.textId >= cache.size())
                    cache.resize(size_t(cell.textId) + 1);
                QByteArray &t = cache[cell.textId];
                if (t.isNull())
                    t = csvField(*cell.s).toUtf8();
                buf.append(t);
                break;
            }
            default: { // numbers and dates need no quotes and are ASCII but for the grouping
                const QString s = conv::formatCell(cell);
                const qsizetype at = buf.size();
                buf.resize(at + s.size());
                char *p = buf.data() + at;
                bool ascii = true;
                for (const QChar ch : s) {
                    ascii = ascii && ch.unicode() < 0x80;
                    *p++ = char(ch.unicode());
                }
                if (!ascii) {
                    buf.resize(at);
                    buf.append(s.toUtf8());
                }
            }
            }
        }
        buf.append("\r\n");
        ++r.rows;
        if ((r.rows & 4095) == 0) {
            if (buf.size() > (1 << 19)) {
                if (out.write(buf) != buf.size())
                    return failed();
                buf.resize(0); // keeps the allocation
            }
            if (progress && !progress(r.rows)) {
                r.status = ExportResult::Cancelled;
                return r;
            }
        }
    }
    if (out.write(buf) != buf.size())
        return failed();
    r.status = ExportResult::Done;
    return r;
}

} // namespace exchange
