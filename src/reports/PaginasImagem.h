#pragma once
// The pages of a report as images, for the preview. The painters see the page as the PDF
// writer shows it (its size at 300 dpi), so lines and pages break exactly as in the PDF, while
// the painter draws at the preview's resolution into one reused image. Each finished page is
// compressed into a temporary file, so a preview of thousands of pages keeps only a few of
// them in memory.
#include <QImage>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QTemporaryFile>
#include <functional>
#include <vector>

class QPainter;

class PaginasImagem : public QPagedPaintDevice
{
public:
    // dpi: the resolution the pages are kept at. pronta(n) is called when page n (from 0)
    // is finished and can be read with pagina(n).
    PaginasImagem(const QPageSize &page, int dpi, std::function<void(int)> pronta = {});
    ~PaginasImagem() override;

    bool newPage() override;
    QPaintEngine *paintEngine() const override;
    // Hands over the last page; call it once the painter has ended.
    void termina();

    int paginas() const { return int(offsets_.size()); }
    QImage pagina(int n);
    QSize tamanhoPagina() const { return imagem_.size(); }

    // Maps the page's 300 dpi coordinates onto the image (pagesetup::abrePintor calls it).
    void ajustaPintor(QPainter &p) const;

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    void guardaPagina();

    QPageSize page_;
    QSize pixels300_;
    QImage imagem_;
    mutable bool pintada_ = false; // a painter began: the current page is one
    QTemporaryFile arquivo_;
    std::vector<std::pair<qint64, qint64>> offsets_; // offset and length of each page in the file
    std::function<void(int)> pronta_;
};
