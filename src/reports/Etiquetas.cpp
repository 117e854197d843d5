/*
 * Paints inventory labels, each with a Code 128, a QR code and text, onto a paged device, and
 * keeps the sheet's layout in the ini file. pintaEtiquetas() reads the rows, either by listed id
 * or by unit and category, and hands them one by one to a Pintor, which finds the next slot and
 * turns pages. Pintor divides by the rows and columns without testing them, so options should pass
 * problema() first. The device should have the page size given by pagina().
 */
#include "Etiquetas.h"
#include "PagePainter.h"
#include "core/IniFile.h"
#include "data/Conversion.h"
#include "data/EtiquetaData.h"
#include "data/ReportData.h"
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include <zint.h>

namespace
{
// Sizes in millimetres. The single label is a page of its own, so pagina() and Pintor both take
// its size from here.
constexpr double a4W = 210, a4H = 297;
constexpr double avulsaW = 50, avulsaH = 25;

// A symbol's modules, row by row, as libzint encoded them.
struct Simbolo {
    int rows = 0, width = 0;
    std::vector<bool> on;
    // Row-major index with no bounds check: r must be below rows and c below width.
    bool at(int r, int c) const { return on[size_t(r) * size_t(width) + size_t(c)]; }
};

// Encodes text into out; returns false, with no rows in out, when the text is empty or the library
// fails.
bool codifica(int symbology, const QString &text, Simbolo *out)
{
    // Cleared first because Pintor reuses the same Simbolo for label after label.
    out->rows = out->width = 0;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return false;
    zint_symbol *s = ZBarcode_Create();
    if (!s)
        return false;
    s->symbology = symbology;
    s->input_mode = UNICODE_MODE;
    if (symbology == BARCODE_QRCODE)
        s->option_1 = 2; // error correction M: a worn label still reads
    const int rc = ZBarcode_Encode(s, reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    // Codes below ZINT_ERROR are success or warnings, and a warning still leaves a usable symbol.
    if (rc < ZINT_ERROR) {
        out->rows = s->rows;
        out->width = s->width;
        out->on.assign(size_t(s->rows) * size_t(s->width), false);
        // The library packs eight modules to a byte, lowest bit first: column 10 is bit 2 of byte
        // 1.
        for (int r = 0; r < s->rows; ++r)
            for (int c = 0; c < s->width; ++c)
                out->on[size_t(r) * size_t(s->width) + size_t(c)] = (s->encoded_data[r][c >> 3] >> (c & 7)) & 1;
    }
    ZBarcode_Delete(s);
    return out->rows > 0;
}

// Drawn as a one-bit image of its modules, stretched over the rectangle without smoothing: on a
// PDF page a few bytes per symbol, where bars and squares as paths took kilobytes to write.
void pintaSimbolo(QPainter &p, const Simbolo &s, const QRectF &r)
{
    QImage img(s.width, s.rows, QImage::Format_Mono);
    // Index 0 is white and 1 black, so the fill below clears the image and only the dark modules
    // are set.
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    for (int y = 0; y < s.rows; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.at(y, x))
                img.setPixel(x, y, 1);
    p.drawImage(r, img);
}

// A module of whole device pixels when it is at least two wide, so that bars keep equal widths.
double modulo(double room, int modules)
{
    // Room of 543 for 121 modules gives 4.49, cut to 4; room of 200 gives 1.65, kept as it is,
    // since cutting it to 1 would shrink the symbol too much.
    const double m = room / modules;
    return m >= 2 ? std::floor(m) : m;
}

QFont fonte(double points, bool bold)
{
    QFont f = QGuiApplication::font();
    f.setFamily(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points); // in points: the program's font is set in pixels
    f.setBold(bold);
    return f;
}

struct Item {
    QString code, description, unit;
};

// Places labels on pages. It keeps a reference to the options and a plain pointer to the device,
// so both must outlive it. Call pinta() for each label and finish() once at the end.
class Pintor
{
public:
    Pintor(const OpcoesEtiquetas &o, QPagedPaintDevice *device) : o_(o), device_(device)
    {
        dpi_ = device_->logicalDpiY();
        if (o_.formato == OpcoesEtiquetas::Formato::Avulsa) {
            cell_ = QSizeF(mm(avulsaW), mm(avulsaH));
            origin_ = QPointF(0, 0);
            cols_ = rows_ = 1;
            pad_ = mm(2);
        } else {
            cols_ = o_.colunas;
            rows_ = o_.linhas;
            origin_ = QPointF(mm(o_.margemEsq), mm(o_.margemSup));
            // What the margins leave is shared equally: side margins adding up to 12 mm and three
            // columns give cells 66 mm wide.
            cell_ =
                QSizeF(mm(a4W - o_.margemEsq - o_.margemDir) / cols_, mm(a4H - o_.margemSup - o_.margemInf) / rows_);
            pad_ = mm(2.5);
        }
        // Type scaled to the label's height: 25 mm takes 9 / 7 / 6.5 points.
        const double k = std::clamp((cell_.height() - 2 * pad_) / mm(21), 0.8, 1.5);
        // A cell 29.7 mm high leaves 24.7 mm inside its padding, so k is about 1.18 and the code
        // takes 10.6 points. The clamp keeps it between 7.2 and 13.5.
        codeFont_ = fonte(9 * k, true);
        descrFont_ = fonte(7 * k, false);
        unitFont_ = fonte(6.5 * k, false);
    }

    void pinta(const Item &it)
    {
        if (!painter_) {
            painter_ = pagesetup::abrePintor(device_);
        } else if (n_ % (rows_ * cols_) == 0) {
            // The painter opens on the first page, so a page is added only when another label
            // comes after a full one: with 30 to a page, before the 31st. No blank page trails.
            device_->newPage();
        }
        // Slots run left to right, then down: with three columns, slot 7 is column 1 of row 2,
        // counting from 0.
        const int slot = int(n_ % (rows_ * cols_));
        ++n_;
        const QRectF cell(origin_.x() + (slot % cols_) * cell_.width(), origin_.y() + (slot / cols_) * cell_.height(),
                          cell_.width(), cell_.height());
        const QRectF in = cell.adjusted(pad_, pad_, -pad_, -pad_);
        QPainter &p = *painter_;

        // The Code 128 across the bottom, with its quiet zones of ten modules.
        const double barH = std::clamp(in.height() * 0.32, mm(5), mm(14));
        if (codifica(BARCODE_CODE128, it.code, &bar_)) {
            // The 20 extra modules keep the quiet zones free. On the 50 mm label at 300 dpi, 101
            // modules get 4 units each; the bars take 404 of 543, leaving about 70 on each side
            // where 40 are needed.
            const double m = modulo(in.width(), bar_.width + 20);
            const double w = m * bar_.width;
            pintaSimbolo(p, bar_, QRectF(in.left() + (in.width() - w) / 2, in.bottom() - barH, w, barH));
        }
        // The QR code top left; beside it the code, the description and the unit.
        const double topH = in.height() - barH - mm(1.2);
        // On the 50 × 25 mm label, 21 mm inside less 6.72 for the bars and 1.2 of gap leaves 13.08
        // mm, under the 18.4 that 40% of the width allows, so the height decides.
        const double qrSide = std::min(topH, in.width() * 0.4);
        if (codifica(BARCODE_QRCODE, it.code, &qr_)) {
            const double m = modulo(qrSide, qr_.width);
            const double side = m * qr_.width;
            pintaSimbolo(p, qr_, QRectF(in.left() + (qrSide - side) / 2, in.top() + (qrSide - side) / 2, side, side));
        }
        // Measured from the reserved square, not from the drawn symbol, so the text starts at the
        // same x on every label, even one without a code.
        const double x = in.left() + qrSide + mm(2);
        const double w = in.right() - x;
        double y = in.top();
        const double bottom = in.top() + topH;
        p.setPen(Qt::black);
        y = linha(p, codeFont_, it.code.isEmpty() ? QStringLiteral("(sem código)") : it.code, x, y, w, bottom);
        y += mm(0.6);
        const double unitH = QFontMetricsF(unitFont_, device_).height();
        // The description stops one unit line short of the bottom, which keeps room for the unit
        // below it.
        y = descricao(p, it.description, x, y, w, bottom - unitH);
        linha(p, unitFont_, it.unit, x, std::max(y, bottom - unitH), w, bottom);
    }

    void finish()
    {
        // After this pinta() must not be called again: painter_ stays set but is no longer active.
        if (!painter_)
            painter_ = pagesetup::abrePintor(device_); // no item: one blank page
        painter_->end();
    }

private:
    // Device units for both directions, from the vertical resolution: 50 mm at 300 dpi is about
    // 590.6.
    double mm(double v) const { return v * dpi_ / 25.4; }

    // One line, cut with "…" to the width; returns the y below it (nothing drawn past bottom).
    double linha(QPainter &p, const QFont &f, const QString &text, double x, double y, double w, double bottom)
    {
        const QFontMetricsF fm(f, device_);
        // The half unit of slack keeps rounding from dropping a line that exactly fits. An empty
        // or skipped line returns y unchanged and so takes no space.
        if (text.isEmpty() || y + fm.height() > bottom + 0.5)
            return y;
        p.setFont(f);
        // drawText() takes the baseline, hence the ascent added to the top y.
        p.drawText(QPointF(x, y + fm.ascent()), fm.elidedText(text, Qt::ElideRight, w));
        return y + fm.height();
    }

    // As many whole lines as fit (two at most), the last cut with "…".
    double descricao(QPainter &p, const QString &text, double x, double y, double w, double bottom)
    {
        const QFontMetricsF fm(descrFont_, device_);
        const int room = std::min(2, int((bottom - y + 0.5) / fm.height()));
        if (room <= 0 || text.isEmpty())
            return y;
        if (room == 1 || fm.horizontalAdvance(text) <= w)
            return linha(p, descrFont_, text, x, y, w, bottom);
        // The layout is used only to find where the first line breaks; linha() then draws both
        // parts, and the rest of the text is cut with "…" on the second line.
        QTextLayout layout(text, descrFont_, device_);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(w);
        layout.endLayout();
        const int cut = first.textLength();
        y = linha(p, descrFont_, text.left(cut).trimmed(), x, y, w, bottom);
        return linha(p, descrFont_, text.mid(cut).trimmed(), x, y, w, bottom);
    }

    const OpcoesEtiquetas &o_;
    QPagedPaintDevice *device_;
    std::unique_ptr<QPainter> painter_;
    double dpi_ = 300;
    QSizeF cell_;
    QPointF origin_;
    int cols_ = 1, rows_ = 1;
    double pad_ = 0;
    qint64 n_ = 0;
    QFont codeFont_, descrFont_, unitFont_;
    // Kept as members so that their module storage is reused from one label to the next.
    Simbolo bar_, qr_;
};

QString unidade(const QString &code, const QString &name)
{
    // With either part missing the other stands alone, without the dash.
    if (code.isEmpty() || name.isEmpty())
        return code + name;
    return QStringLiteral("%1 — %2").arg(code, name);
}

// Both the reading and the writing function use this section, and their key names must stay the
// same.
const QString secao = QStringLiteral("Etiquetas");
} // namespace

OpcoesEtiquetas OpcoesEtiquetas::padrao3x10()
{
    return OpcoesEtiquetas();
}

QPageSize OpcoesEtiquetas::pagina() const
{
    // ExactMatch keeps Qt from replacing the size with a standard one close to it.
    if (formato == Formato::Avulsa)
        return QPageSize(QSizeF(avulsaW, avulsaH), QPageSize::Millimeter, QStringLiteral("Etiqueta 50 × 25 mm"),
                         QPageSize::ExactMatch);
    return QPageSize(QPageSize::A4);
}

// Returns the message to show, or an empty string when the layout can be used. The single label
// ignores rows, columns and margins, so they are not tested for it.
QString OpcoesEtiquetas::problema() const
{
    if (formato == Formato::Avulsa)
        return QString();
    if (linhas < 1 || colunas < 1)
        return QStringLiteral("Informe ao menos uma linha e uma coluna de etiquetas.");
    if (std::min({margemSup, margemInf, margemEsq, margemDir}) < 0)
        return QStringLiteral("As margens não podem ser negativas.");
    // The counts were tested above, so neither division is by zero. Without margins, seven columns
    // give exactly 30 mm and pass, while eight give 26.25 and are refused.
    const double w = (a4W - margemEsq - margemDir) / colunas, h = (a4H - margemSup - margemInf) / linhas;
    if (w < 30 || h < 15)
        return QStringLiteral("Cada etiqueta ficaria com %1 × %2 mm: o mínimo é 30 × 15 mm. Use menos linhas ou "
                              "colunas, ou margens menores.")
            .arg(conv::formatReal(std::max(0.0, w), 1), conv::formatReal(std::max(0.0, h), 1));
    return QString();
}

// Starts from the defaults and replaces only what the ini file holds in readable form; a missing
// or malformed key keeps its default. Ranges are not tested here but in problema().
OpcoesEtiquetas etiquetasConfiguradas()
{
    OpcoesEtiquetas o;
    const QString ini = configIniPath();
    const auto real = [&](const char *key, double *v) {
        if (const auto r = conv::parseReal(ini::read(ini, secao, QString::fromLatin1(key))))
            *v = *r;
    };
    const auto inteiro = [&](const char *key, int *v) {
        bool ok = false;
        const int n = ini::read(ini, secao, QString::fromLatin1(key)).toInt(&ok);
        if (ok)
            *v = n;
    };
    if (ini::read(ini, secao, QStringLiteral("Formato")) == QLatin1String("50x25"))
        o.formato = OpcoesEtiquetas::Formato::Avulsa;
    inteiro("Linhas", &o.linhas);
    inteiro("Colunas", &o.colunas);
    real("MargemSuperior", &o.margemSup);
    real("MargemInferior", &o.margemInf);
    real("MargemEsquerda", &o.margemEsq);
    real("MargemDireita", &o.margemDir);
    return o;
}

// Saves the layout only; the chosen items, unit and category are not written.
void gravaEtiquetas(const OpcoesEtiquetas &o)
{
    const QString ini = configIniPath();
    ini::write(ini, secao, QStringLiteral("Formato"),
               o.formato == OpcoesEtiquetas::Formato::Avulsa ? QStringLiteral("50x25") : QStringLiteral("A4"));
    ini::write(ini, secao, QStringLiteral("Linhas"), QString::number(o.linhas));
    ini::write(ini, secao, QStringLiteral("Colunas"), QString::number(o.colunas));
    ini::write(ini, secao, QStringLiteral("MargemSuperior"), conv::formatReal(o.margemSup, 1));
    ini::write(ini, secao, QStringLiteral("MargemInferior"), conv::formatReal(o.margemInf, 1));
    ini::write(ini, secao, QStringLiteral("MargemEsquerda"), conv::formatReal(o.margemEsq, 1));
    ini::write(ini, secao, QStringLiteral("MargemDireita"), conv::formatReal(o.margemDir, 1));
}

// Listed items take precedence over the unit and category, as in pintaEtiquetas(), so the total
// matches the source of the rows.
qint64 contaEtiquetas(Database &db, const OpcoesEtiquetas &o)
{
    if (!o.itens.isEmpty())
        return o.itens.size();
    reportdata::ItemFilter f;
    f.unitId = o.unidade;
    f.categoryId = o.categoria;
    return reportdata::countItems(db, f);
}

bool pintaEtiquetas(Database &db, const OpcoesEtiquetas &o, QPagedPaintDevice *device,
                    const std::function<bool(qint64 feito, qint64 total)> &progresso)
{
    // The count is needed only for reporting, so it is skipped when nobody listens.
    const qint64 total = progresso ? contaEtiquetas(db, o) : 0;
    // Refusing at this first call ends the work before anything is painted.
    if (progresso && !progresso(0, total))
        return false;
    Pintor pintor(o, device);
    qint64 feito = 0;
    bool ok = true;
    const auto um = [&](const Item &it) {
        pintor.pinta(it);
        ++feito;
        // Reports after labels 64, 128 and so on; a false answer becomes the return value that
        // asks the row loop to stop.
        if (progresso && (feito & 63) == 0)
            ok = progresso(feito, total);
        return ok;
    };
    Item it;
    if (!o.itens.isEmpty()) {
        etiquetadata::forEachItemById(db, o.itens, [&](const etiquetadata::LabelItem &r) {
            it.code = r.code;
            it.description = r.description;
            it.unit = unidade(r.unitCode, r.unitName);
            return um(it);
        });
    } else {
        reportdata::ItemFilter f;
        f.unitId = o.unidade;
        f.categoryId = o.categoria;
        reportdata::forEachItem(db, f, reportdata::ItemOrder::ByUnit, [&](const reportdata::ItemRow &r) {
            it.code = r.code;
            it.description = r.description;
            it.unit = unidade(r.unitCode, r.unitName);
            return um(it);
        });
    }
    // Runs after a cancellation too, so the painter is ended in either case.
    pintor.finish();
    // The closing report covers the labels since the last multiple of 64; its answer is ignored,
    // as the work is done.
    if (ok && progresso)
        progresso(total, total);
    return ok;
}
