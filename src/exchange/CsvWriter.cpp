#include "CsvWriter.h"
#include "data/Conversion.h"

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
    // Rows gather in a buffer written in large pieces: one write per row costs more than
    // the formatting.
    QString chunk;
    chunk.reserve(1 << 17);
    QByteArray bytes;
    auto flush = [&] {
        bytes = chunk.toUtf8();
        chunk.clear();
        return out.write(bytes) == bytes.size();
    };
    auto failed = [&] {
        r.status = ExportResult::Failed;
        r.error = out.errorString();
        return r;
    };
    if (out.write("\xEF\xBB\xBF", 3) != 3)
        return failed();
    const QStringList titles = source.titles();
    const int columns = int(titles.size());
    for (int c = 0; c < columns; ++c) {
        if (c)
            chunk += QLatin1Char(';');
        chunk += csvField(titles[c]);
    }
    chunk += QLatin1String("\r\n");
    while (source.next()) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                chunk += QLatin1Char(';');
            const CellRef cell = source.cell(c);
            if (cell.type == CellType::Text)
                chunk += csvField(*cell.s);
            else
                chunk += conv::formatCell(cell); // numbers and dates need no quotes
        }
        chunk += QLatin1String("\r\n");
        ++r.rows;
        if ((r.rows & 4095) == 0) {
            if (chunk.size() > (1 << 16) && !flush())
                return failed();
            if (progress && !progress(r.rows)) {
                r.status = ExportResult::Cancelled;
                return r;
            }
        }
    }
    if (!flush())
        return failed();
    r.status = ExportResult::Done;
    return r;
}

} // namespace exchange
