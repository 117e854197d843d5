#pragma once
// Paints pages of a document onto a paged device (PDF writer or printer), A4 in millimetres:
// the page header, the footer with "Página N de M", tables with fixed column widths whose
// titles repeat on every page, totals, paragraphs and signature lines; a new page starts
// when the next line does not fit. The same painter lays out without painting (no total
// known yet) so that a first pass can count the pages; both passes break pages alike.
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;

// The one place where PDF writers and printers get their page: its size, no margins (the
// painters keep their own), 300 dpi for a PDF.
namespace pagesetup
{
void prepara(QPdfWriter &pdf, const QPageSize &page, const QString &title);
void prepara(QPrinter &printer, const QPageSize &page, const QString &title);
// The painter every page painter draws with: no antialiasing (sharp lines on paper), and on
// the preview's pages the scale from the page's 300 dpi to the preview's images.
std::unique_ptr<QPainter> abrePintor(QPagedPaintDevice *device);
// Writes a PDF file through paint(device). The file is replaced only when paint returns true:
// cancelled (false) or failed (throws), it stays as it was. Throws std::runtime_error when the
// file cannot be written.
bool gravaPdf(const QString &arquivo, const QPageSize &page, const QString &title,
              const std::function<bool(QPagedPaintDevice *)> &paint);
} // namespace pagesetup

class PagePainter
{
public:
    struct Column {
        QString title;
        double widthMm = 0; // 0: what the other columns leave
        Qt::Alignment align = Qt::AlignLeft;
    };
    struct Header {
        QString organisation;
        QString title;
        QString reference; // reference date or period
        QString emission;  // when and by whom
    };
    enum class RowStyle { Normal, Subtotal, Total };

    // totalPages 0: layout only (nothing is painted; the device only gives its metrics).
    PagePainter(QPagedPaintDevice *device, int totalPages);
    ~PagePainter();
    PagePainter(const PagePainter &) = delete;
    PagePainter &operator=(const PagePainter &) = delete;

    bool painting() const { return totalPages_ > 0; }
    void setHeader(const Header &h) { header_ = h; }
    // A table from here on; its titles start it and repeat at the top of every page.
    void setColumns(const QList<Column> &columns);
    void clearColumns();
    // The next line starts a page (nothing when the current page has nothing yet).
    void newPage();
    // A bold line over a group of rows, kept on one page with the group's first row.
    void heading(const QString &text);
    // One table row; a cell's text runs on into the empty cells right of it, and what is
    // still too long is cut with "…".
    void row(const QStringList &cells, RowStyle style = RowStyle::Normal);
    void paragraph(const QString &text, bool bold = false);
    void gap(double mm);
    // Lines to sign on, two side by side, each with its caption (one or two lines) below.
    void signatureLines(const QStringList &captions);
    // Ends the last page (its footer). Called by the destructor too.
    void finish();
    int pageCount() const { return page_; }
    double mm(double v) const { return v * dpi_ / 25.4; }

private:
    void ensureRoom(double height);
    void startPage();
    void endPage();
    void paintHeader();
    void paintColumnTitles();
    void layoutColumns();
    // A one-line text's width from the advances of its characters (kerning left out: the
    // caller shapes the text when the sum comes near the edge).
    double textWidth(bool bold, const QFontMetricsF &fm, const QString &text);

    QPagedPaintDevice *device_;
    int totalPages_;
    std::unique_ptr<QPainter> painter_;
    double dpi_ = 300;
    QRectF area_; // inside the margins, device pixels
    double y_ = 0;
    double bodyTop_ = 0;
    int page_ = 0;
    bool pageOpen_ = false;
    bool pageHasRows_ = false;
    bool finished_ = false;
    Header header_;
    QList<Column> columns_;
    QList<double> colX_, colW_;
    double titleHeight_ = 0;
    QFont body_, bold_, small_, titleFont_, orgFont_, colFont_;
    double rowHeight_ = 0;
    QHash<QChar, double> bodyAdvance_, boldAdvance_;
    // A table row's text is laid out from cached glyphs, one per character, without shaping:
    // the rows are plain Latin text, and shaping each cell took most of a long report's time.
    struct GlyphCache {
        QRawFont raw;
        QHash<QChar, std::pair<quint32, double>> glyphs; // index 0: none in the font
    };
    GlyphCache bodyGlyphs_, boldGlyphs_;
    // False when a character has no glyph of its own (drawn the usual way then).
    bool drawCached(GlyphCache &cache, const QFont &font, const QPointF &baseline, const QString &text);
};
