/*
 * Lays out pages from top to bottom, with y_ as the write position that the printing methods
 * share. Each of them asks ensureRoom() for its height, which closes the full page and opens the
 * next, and then moves y_ by the same amount whether or not anything is painted. That equality is
 * what lets a layout pass count the pages for a later painting pass. Columns stay in force, with
 * their titles repeated on new pages, until cleared or replaced. The pagesetup functions prepare
 * the devices and write the PDF file.
 */
#include "PagePainter.h"
#include "PaginasImagem.h"
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <stdexcept>

namespace
{
constexpr double marginMm = 12;
constexpr double footerMm = 9;
constexpr double padMm = 1;

QFont sized(const QFont &base, double points, bool bold)
{
    QFont f(base);
    f.setPointSizeF(points); // the program's font is set in pixels, which a 300 dpi page would shrink
    f.setBold(bold);
    return f;
}
} // namespace

// The device must outlive this object, since the destructor still uses it. One dpi value serves
// both directions: at 300 dpi the 12 mm margin becomes about 142 pixels on each side.
PagePainter::PagePainter(QPagedPaintDevice *device, int totalPages) : device_(device), totalPages_(totalPages)
{
    dpi_ = device_->logicalDpiY();
    const double m = mm(marginMm);
    area_ = QRectF(m, m, device_->width() - 2 * m, device_->height() - 2 * m);
    QFont base = QGuiApplication::font();
    base.setFamily(QStringLiteral("DejaVu Sans"));
    body_ = sized(base, 8, false);
    bold_ = sized(base, 8, true);
    small_ = sized(base, 7, false);
    colFont_ = sized(base, 7, true);
    titleFont_ = sized(base, 13, true);
    orgFont_ = sized(base, 10, true);
    rowHeight_ = QFontMetricsF(body_, device_).height() * 1.35;
}

// Closes the last page even when a report is stopped halfway; after an explicit finish() this does
// nothing.
PagePainter::~PagePainter()
{
    finish();
}

void PagePainter::setColumns(const QList<Column> &columns)
{
    columns_ = columns;
    layoutColumns();
    if (!pageOpen_)
        return; // the next page starts with the titles
    // The titles go on this page only if a row fits below them. Otherwise the page is closed, and
    // the next one paints them from startPage().
    if (y_ + titleHeight_ + rowHeight_ <= area_.bottom() - mm(footerMm))
        paintColumnTitles();
    else
        endPage();
}

void PagePainter::clearColumns()
{
    columns_.clear();
    colX_.clear();
    colW_.clear();
}

// Fixed columns take their millimetres and the zero-width ones share the rest equally. On A4, 210
// mm less two margins leaves 186 mm; with 128 mm of fixed columns, a single free column gets about
// 58 mm.
void PagePainter::layoutColumns()
{
    colX_.clear();
    colW_.clear();
    double fixed = 0;
    int free = 0;
    for (const Column &c : std::as_const(columns_)) {
        fixed += mm(c.widthMm);
        free += c.widthMm <= 0 ? 1 : 0;
    }
    // Clamped at zero so that fixed columns wider than the page cannot give a free column a
    // negative width.
    const double rest = free ? std::max(0.0, area_.width() - fixed) / free : 0;
    double x = area_.left();
    QFontMetricsF fm(colFont_, device_);
    int lines = 1;
    for (const Column &c : std::as_const(columns_)) {
        const double w = c.widthMm > 0 ? mm(c.widthMm) : rest;
        colX_ << x;
        colW_ << w;
        x += w;
        // The rectangle is practically endless in height, so only the column's width decides where
        // the title wraps.
        const QRectF r = fm.boundingRect(QRectF(0, 0, w - 2 * mm(padMm), 1e6), Qt::TextWordWrap, c.title);
        // The 0.01 absorbs rounding: a height of 2.005 lines counts as 2, not 3. The tallest title
        // sets the height of the whole title row.
        lines = std::max(lines, int(std::ceil(r.height() / fm.lineSpacing() - 0.01)));
    }
    titleHeight_ = lines * fm.lineSpacing() + mm(2.4);
}

void PagePainter::startPage()
{
    // The device already stands on its first page, so it advances only from the second one on.
    // Without a painter, in the layout pass, it does not advance at all.
    if (page_ > 0 && painter_)
        device_->newPage();
    ++page_;
    pageOpen_ = true;
    pageHasRows_ = false;
    // Opened with the first painted page, so a layout pass leaves the device untouched and free
    // for the painter of the second pass.
    if (painting() && !painter_) {
        painter_ = pagesetup::abrePintor(device_);
    }
    // Header: organisation and emission on one line, the title, the reference, a rule.
    const double orgH = QFontMetricsF(orgFont_, device_).height();
    const double titleH = QFontMetricsF(titleFont_, device_).height();
    const double refH = QFontMetricsF(body_, device_).height();
    // Must match the steps in paintHeader(): of the last 3 mm, 1.5 lie above the rule and 1.5
    // below it. It is computed outside the painting branch so that both passes start the body at
    // the same height.
    y_ = area_.top() + orgH + mm(1) + titleH + refH + mm(3);
    if (painting())
        paintHeader();
    bodyTop_ = y_;
    if (!columns_.isEmpty())
        paintColumnTitles();
}

void PagePainter::paintHeader()
{
    QPainter &p = *painter_;
    double y = area_.top();
    const double orgH = QFontMetricsF(orgFont_, device_).height();
    p.setFont(small_);
    p.setPen(Qt::black);
    p.drawText(QRectF(area_.left(), y, area_.width(), orgH), Qt::AlignRight | Qt::AlignVCenter, header_.emission);
    // The emission text is measured first, and the organisation is cut to what remains of the line
    // less a 4 mm gap, so the two cannot overlap.
    const double emissionW = QFontMetricsF(small_, device_).horizontalAdvance(header_.emission) + mm(4);
    p.setFont(orgFont_);
    p.drawText(
        QRectF(area_.left(), y, area_.width() - emissionW, orgH), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(orgFont_, device_).elidedText(header_.organisation, Qt::ElideRight, area_.width() - emissionW));
    y += orgH + mm(1);
    const double titleH = QFontMetricsF(titleFont_, device_).height();
    p.setFont(titleFont_);
    p.drawText(QRectF(area_.left(), y, area_.width(), titleH), Qt::AlignLeft | Qt::AlignVCenter, header_.title);
    y += titleH;
    const double refH = QFontMetricsF(body_, device_).height();
    p.setFont(body_);
    p.drawText(QRectF(area_.left(), y, area_.width(), refH), Qt::AlignLeft | Qt::AlignVCenter, header_.reference);
    y += refH + mm(1.5);
    p.setPen(QPen(Qt::black, mm(0.3)));
    p.drawLine(QPointF(area_.left(), y), QPointF(area_.right(), y));
}

void PagePainter::paintColumnTitles()
{
    if (painting()) {
        QPainter &p = *painter_;
        p.fillRect(QRectF(area_.left(), y_, area_.width(), titleHeight_), QColor(0xE4, 0xE4, 0xE4));
        p.setFont(colFont_);
        p.setPen(Qt::black);
        for (int i = 0; i < columns_.size(); ++i) {
            const QRectF r(colX_[i] + mm(padMm), y_, colW_[i] - 2 * mm(padMm), titleHeight_);
            p.drawText(r, int(columns_[i].align | Qt::AlignVCenter) | Qt::TextWordWrap, columns_[i].title);
        }
    }
    // Moves on outside the painting branch; otherwise the layout pass would fit more rows on a
    // page than the painting pass.
    y_ += titleHeight_ + mm(0.8);
}

// The footer is built upwards from the bottom of the area, inside the 9 mm that ensureRoom() keeps
// free. y_ keeps its old value afterwards and is meaningless until startPage() sets it again.
void PagePainter::endPage()
{
    if (!pageOpen_)
        return;
    if (painting()) {
        QPainter &p = *painter_;
        const double fh = QFontMetricsF(small_, device_).height();
        const double y = area_.bottom() - fh;
        p.setPen(QPen(Qt::black, mm(0.2)));
        p.drawLine(QPointF(area_.left(), y - mm(1)), QPointF(area_.right(), y - mm(1)));
        p.setFont(small_);
        const QString pagina = QStringLiteral("Página %1 de %2").arg(page_).arg(totalPages_);
        p.drawText(QRectF(area_.left(), y, area_.width(), fh), Qt::AlignRight | Qt::AlignVCenter, pagina);
        p.drawText(QRectF(area_.left(), y, area_.width() * 0.7, fh), Qt::AlignLeft | Qt::AlignVCenter, header_.title);
    }
    pageOpen_ = false;
}

// Opens the first page as well, since endPage() does nothing when no page is open. The height is
// taken as one block: it goes whole onto this page or whole onto the next.
void PagePainter::ensureRoom(double height)
{
    if (pageOpen_ && y_ + height <= area_.bottom() - mm(footerMm))
        return;
    endPage();
    startPage();
}

// Only closes the page. The next page is opened by the next line that needs room, so a call at the
// end of a report leaves no blank page behind.
void PagePainter::newPage()
{
    if (pageOpen_ && pageHasRows_)
        endPage();
}

void PagePainter::heading(const QString &text)
{
    const double h = rowHeight_ * 1.3;
    // A row's height is asked for along with the heading's, so a heading that would fit alone at
    // the foot of a page moves to the next one.
    ensureRoom(h + rowHeight_);
    if (painting()) {
        painter_->setFont(bold_);
        painter_->setPen(Qt::black);
        painter_->drawText(QRectF(area_.left(), y_, area_.width(), h), Qt::AlignLeft | Qt::AlignBottom,
                           QFontMetricsF(bold_, device_).elidedText(text, Qt::ElideRight, area_.width()));
    }
    y_ += h + mm(0.5);
    pageHasRows_ = true;
}

void PagePainter::row(const QStringList &cells, RowStyle style)
{
    // Subtotals and totals are 0.8 mm taller to make room for the line drawn above their text.
    const double h = style == RowStyle::Normal ? rowHeight_ : rowHeight_ + mm(0.8);
    ensureRoom(h);
    pageHasRows_ = true;
    // The layout pass needs only the height, so the cells are not read at all; this must stay
    // equal to the step at the end of the painting path.
    if (!painting()) {
        y_ += h;
        return;
    }
    QPainter &p = *painter_;
    const QFont &f = style == RowStyle::Normal ? body_ : bold_;
    const QFontMetricsF fm(f, device_);
    if (style != RowStyle::Normal) {
        p.setPen(QPen(Qt::black, mm(style == RowStyle::Total ? 0.3 : 0.15)));
        p.drawLine(QPointF(area_.left(), y_ + mm(0.3)), QPointF(area_.right(), y_ + mm(0.3)));
    }
    p.setFont(f);
    p.setPen(Qt::black);
    const double top = style == RowStyle::Normal ? y_ : y_ + mm(0.8);
    // Cells beyond the last column are dropped, and missing ones count as empty. With no columns
    // set, nothing is written but the height is still used.
    const int n = std::min(int(cells.size()), int(colX_.size()));
    for (int i = 0; i < n; ++i) {
        const QString &text = cells[i];
        if (text.isEmpty())
            continue;
        double w = colW_[i];
        Qt::Alignment a = columns_[i].align;
        // A left-aligned cell, or a row's label in the first column, runs on into empty cells.
        if ((a & Qt::AlignLeft) || i == 0) {
            // Testing j >= n first keeps cells[j] within its bounds. For a label followed by three
            // empty cells in columns of 15, 58, 27 and 20 mm, the text gets 120 mm.
            for (int j = i + 1; j < colW_.size() && (j >= n || cells[j].isEmpty()); ++j)
                w += colW_[j];
            // A centred or right-aligned first column turns left once its text spreads, as with a
            // total's label under a centred date column.
            if (w > colW_[i])
                a = Qt::AlignLeft;
        }
        const double inner = w - 2 * mm(padMm);
        // Measured from cached advances; only a text near the edge is shaped to measure it.
        double width = textWidth(style != RowStyle::Normal, fm, text);
        QString shown = text;
        // The cached sum ignores kerning, so it is trusted only up to 97% of the room. Closer to
        // the edge the text is measured properly and, if too long, shortened.
        if (width > inner * 0.97) {
            shown = fm.elidedText(text, Qt::ElideRight, inner);
            width = fm.horizontalAdvance(shown);
        }
        // Drawn at a point: a text drawn into a rectangle is laid out as a paragraph, which
        // costs several times more and adds nothing to one line.
        double x = colX_[i] + mm(padMm);
        if (a & Qt::AlignRight)
            x += inner - width;
        else if (a & Qt::AlignHCenter)
            x += (inner - width) / 2;
        // Centres the font's height in the row: a row is 1.35 times the body font's height, which
        // leaves 0.175 of it above and below normal text.
        const QPointF baseline(x, top + (rowHeight_ - fm.height()) / 2 + fm.ascent());
        if (!drawCached(style == RowStyle::Normal ? bodyGlyphs_ : boldGlyphs_, f, baseline, shown))
            p.drawText(baseline, shown);
    }
    y_ += h;
}

bool PagePainter::drawCached(GlyphCache &cache, const QFont &font, const QPointF &baseline, const QString &text)
{
    // Built once, from the first font passed in, so each cache must be used with one font only.
    // The font is bound to the device so that its size follows the device's dpi.
    if (!cache.raw.isValid())
        cache.raw = QRawFont::fromFont(QFont(font, device_));
    if (!cache.raw.isValid())
        return false;
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(text.size());
    positions.reserve(text.size());
    double x = 0;
    for (const QChar c : text) {
        auto it = cache.glyphs.constFind(c);
        if (it == cache.glyphs.constEnd()) {
            const QList<quint32> g = cache.raw.glyphIndexesForString(QString(c));
            // Index 0 is also stored for a character with no single glyph, so the font is not
            // asked about it again.
            std::pair<quint32, double> e{0, 0};
            if (g.size() == 1 && g[0] != 0)
                e = {g[0], cache.raw.advancesForGlyphIndexes(g).value(0).x()};
            it = cache.glyphs.insert(c, e);
        }
        // Leaves before anything is drawn, so the caller can draw the whole text itself without
        // printing part of it twice.
        if (it->first == 0)
            return false;
        indexes << it->first;
        positions << QPointF(x, 0);
        x += it->second;
    }
    QGlyphRun run;
    run.setRawFont(cache.raw);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    painter_->drawGlyphRun(baseline, run);
    return true;
}

// The flag picks the cache and fm fills it, so the two must describe the same font; a mismatch
// would leave wrong widths in the cache for later rows.
double PagePainter::textWidth(bool bold, const QFontMetricsF &fm, const QString &text)
{
    QHash<QChar, double> &cache = bold ? boldAdvance_ : bodyAdvance_;
    double w = 0;
    for (const QChar c : text) {
        auto it = cache.constFind(c);
        if (it == cache.constEnd())
            it = cache.insert(c, fm.horizontalAdvance(c));
        w += *it;
    }
    return w;
}

void PagePainter::paragraph(const QString &text, bool bold)
{
    const QFont &f = bold ? bold_ : body_;
    const QFontMetricsF fm(f, device_);
    // Measured with the same width and wrapping as the drawing below, so the reserved height fits
    // the wrapped text.
    const QRectF r = fm.boundingRect(QRectF(0, 0, area_.width(), 1e6), Qt::TextWordWrap, text);
    const double h = r.height() + mm(1);
    ensureRoom(h);
    pageHasRows_ = true;
    if (painting()) {
        painter_->setFont(f);
        painter_->setPen(Qt::black);
        painter_->drawText(QRectF(area_.left(), y_, area_.width(), h), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                           text);
    }
    y_ += h;
}

void PagePainter::gap(double v)
{
    // Stops at the bottom limit, so a gap cannot start a page by itself. With no page open it is
    // dropped.
    if (pageOpen_)
        y_ = std::min(y_ + mm(v), area_.bottom() - mm(footerMm));
}

void PagePainter::signatureLines(const QStringList &captions)
{
    const double lineH = QFontMetricsF(body_, device_).lineSpacing();
    // Two lines with 20 mm between them: on A4's 186 mm, each is 83 mm wide.
    const double w = (area_.width() - mm(20)) / 2;
    for (int i = 0; i < captions.size(); i += 2) {
        // Each pair asks for room as one block of 14 mm to sign in, two caption lines and 4 mm
        // below, so a line and its caption stay together. An odd last caption leaves the right
        // half empty.
        const double h = mm(14) + 2 * lineH + mm(4);
        ensureRoom(h);
        pageHasRows_ = true;
        if (painting()) {
            QPainter &p = *painter_;
            for (int k = 0; k < 2 && i + k < captions.size(); ++k) {
                const double x = area_.left() + k * (w + mm(20));
                const double y = y_ + mm(14);
                p.setPen(QPen(Qt::black, mm(0.2)));
                p.drawLine(QPointF(x, y), QPointF(x + w, y));
                p.setFont(body_);
                p.drawText(QRectF(x, y + mm(1), w, 2 * lineH), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                           captions[i + k]);
            }
        }
        y_ += h;
    }
}

void PagePainter::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (!pageOpen_ && page_ == 0)
        startPage(); // an empty report is still one page with its header
    endPage();
    // Ends the painting explicitly, so the device's output is complete before the caller goes on
    // to use it.
    if (painter_)
        painter_->end();
}

namespace pagesetup
{
std::unique_ptr<QPainter> abrePintor(QPagedPaintDevice *device)
{
    auto p = std::make_unique<QPainter>(device);
    p->setRenderHint(QPainter::Antialiasing, false);
    // Only the preview device needs a scale; the other devices already draw in their own pixels.
    if (auto *paginas = dynamic_cast<PaginasImagem *>(device))
        paginas->ajustaPintor(*p);
    return p;
}

void prepara(QPdfWriter &pdf, const QPageSize &page, const QString &title)
{
    pdf.setTitle(title);
    pdf.setCreator(QStringLiteral("Ordavel"));
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(page, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

void prepara(QPrinter &printer, const QPageSize &page, const QString &title)
{
    printer.setDocName(title);
    printer.setPageLayout(QPageLayout(page, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

bool gravaPdf(const QString &arquivo, const QPageSize &page, const QString &title,
              const std::function<bool(QPagedPaintDevice *)> &paint)
{
    const auto falha = [&](const QString &why) {
        return std::runtime_error(
            QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(arquivo, why).toStdString());
    };
    // QSaveFile writes to a temporary file and replaces the target only in commit(). If paint
    // throws, the destructor discards the temporary file and the old one remains.
    QSaveFile file(arquivo);
    if (!file.open(QIODevice::WriteOnly))
        throw falha(file.errorString());
    bool ok = false;
    {
        // The inner scope destroys the PDF writer before the file is committed or cancelled.
        QPdfWriter pdf(&file);
        prepara(pdf, page, title);
        ok = paint(&pdf);
    }
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        throw falha(file.errorString());
    return true;
}
} // namespace pagesetup
