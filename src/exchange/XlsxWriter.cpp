#include "XlsxWriter.h"
#include <QDate>
#include <QFile>
#include <cmath>
#include <vector>
#include <xlsxwriter.h>

namespace exchange
{

namespace
{

// Characters a cell's text takes, for the column widths: what the grid would show.
int shownWidth(const CellRef &c)
{
    switch (c.type) {
    case CellType::Null:
        return 0;
    case CellType::Integer:
        return c.i == 0 ? 1 : int(std::log10(std::fabs(double(c.i)))) + 1 + (c.i < 0);
    case CellType::Real: {
        const double a = std::fabs(c.d);
        const int digits = a < 1 ? 1 : int(std::log10(a)) + 1;
        return digits + (digits - 1) / 3 + 3 + (c.d < 0); // grouping, comma and two decimals
    }
    case CellType::Date:
        return 10;
    case CellType::Text:
        return int(c.s->size());
    }
    return 0;
}

} // namespace

ExportResult writeXlsx(TableSource &source, const QString &path, const Progress &progress)
{
    ExportResult r;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new_opt(file.constData(), &options);
    if (!wb) {
        r.error = QStringLiteral("Não foi possível criar o arquivo.");
        return r;
    }
    lxw_format *title = workbook_add_format(wb);
    format_set_bold(title);
    // Stored in the file's own notation; a Brazilian spreadsheet shows it as #.##0,00.
    lxw_format *money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");

    const QStringList titles = source.titles();
    const int columns = int(titles.size());
    std::vector<int> width(size_t(columns), 0);
    std::vector<QByteArray> titleBytes;
    for (int c = 0; c < columns; ++c) {
        titleBytes.push_back(titles[c].toUtf8());
        width[size_t(c)] = int(titles[c].size()) + 3; // room for the filter button
    }
    const qint64 perSheet = std::max<qint64>(2, xlsxRowsPerSheet) - 1;
    const qint64 dayZero = QDate(1899, 12, 30).toJulianDay();

    lxw_worksheet *ws = nullptr;
    std::vector<lxw_worksheet *> sheets;
    std::vector<qint64> sheetRows;
    lxw_error err = LXW_NO_ERROR;
    qint64 row = 0; // in the current sheet, 1 = first data row
    auto newSheet = [&] {
        const QByteArray name = QStringLiteral("Planilha%1").arg(sheets.size() + 1).toUtf8();
        ws = workbook_add_worksheet(wb, name.constData());
        if (!ws)
            return false;
        sheets.push_back(ws);
        sheetRows.push_back(0);
        for (int c = 0; c < columns; ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), titleBytes[size_t(c)].constData(), title);
        worksheet_freeze_panes(ws, 1, 0);
        row = 0;
        return true;
    };
    bool ok = newSheet();
    std::vector<std::vector<QByteArray>> texts(static_cast<size_t>(columns));
    while (ok && source.next()) {
        if (row == perSheet)
            ok = newSheet();
        if (!ok)
            break;
        ++row;
        for (int c = 0; c < columns && err == LXW_NO_ERROR; ++c) {
            const CellRef cell = source.cell(c);
            const auto col = lxw_col_t(c);
            switch (cell.type) {
            case CellType::Null:
                break;
            case CellType::Integer:
                err = worksheet_write_number(ws, lxw_row_t(row), col, double(cell.i), nullptr);
                break;
            case CellType::Real:
                err = worksheet_write_number(ws, lxw_row_t(row), col, cell.d, money);
                break;
            case CellType::Date:
                err = worksheet_write_number(ws, lxw_row_t(row), col, double(cell.i - dayZero), date);
                break;
            case CellType::Text: {
                if (cell.s->isEmpty())
                    break;
                // A cell holds at most 32,767 characters. A column's texts repeat: each
                // distinct one is encoded once, by its id within the field.
                auto &cache = texts[size_t(c)];
                if (cell.textId >= cache.size())
                    cache.resize(size_t(cell.textId) + 1);
                if (cache[cell.textId].isNull())
                    cache[cell.textId] = cell.s->left(32767).toUtf8();
                const QByteArray *bytes = &cache[cell.textId];
                err = worksheet_write_string(ws, lxw_row_t(row), col, bytes->constData(), nullptr);
                break;
            }
            }
            width[size_t(c)] = std::max(width[size_t(c)], shownWidth(cell));
        }
        if (err != LXW_NO_ERROR)
            break;
        sheetRows.back() = row;
        ++r.rows;
        if ((r.rows & 4095) == 0 && progress && !progress(r.rows)) {
            lxw_workbook_free(wb);
            r.status = ExportResult::Cancelled;
            return r;
        }
    }
    if (!ok || err != LXW_NO_ERROR) {
        lxw_workbook_free(wb);
        r.error = err != LXW_NO_ERROR ? QString::fromUtf8(lxw_strerror(err))
                                      : QStringLiteral("Não foi possível criar a planilha.");
        return r;
    }
    for (size_t s = 0; s < sheets.size(); ++s) {
        if (columns > 0)
            worksheet_autofilter(sheets[s], 0, 0, lxw_row_t(sheetRows[s]), lxw_col_t(columns - 1));
        for (int c = 0; c < columns; ++c)
            worksheet_set_column(sheets[s], lxw_col_t(c), lxw_col_t(c), std::min(width[size_t(c)], 80) + 1, nullptr);
    }
    err = workbook_close(wb);
    if (err != LXW_NO_ERROR) {
        r.error = QString::fromUtf8(lxw_strerror(err));
        return r;
    }
    r.status = ExportResult::Done;
    return r;
}

} // namespace exchange
