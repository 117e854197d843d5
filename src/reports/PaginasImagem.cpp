/*
 * Presents itself to painters as a 300 dpi page while drawing into one smaller grayscale image.
 * Each newPage() compresses that image, appends it to a temporary file, records its position and
 * wipes it for the next page. termina() does the same for the last page, which no newPage()
 * follows. pagina() reads a stored page back by its position.
 */
#include "PaginasImagem.h"
#include <QPainter>
#include <cstring>
#include <stdexcept>

namespace
{
constexpr double kDpi = 300; // as pagesetup::prepara sets the PDF writer
}

// QPagedPaintDevice keeps its page layout in a private part that only Qt's own devices
// fill; nothing here asks the device for its layout, so it has none.
PaginasImagem::PaginasImagem(const QPageSize &page, int dpi, std::function<void(int)> pronta)
    : QPagedPaintDevice(nullptr), page_(page), pronta_(std::move(pronta))
{
    const QSizeF mm = page.size(QPageSize::Millimeter);
    // A4 gives 2480 × 3508 here at 300 dpi, whatever resolution the image itself has.
    pixels300_ = QSize(qRound(mm.width() / 25.4 * kDpi), qRound(mm.height() / 25.4 * kDpi));
    imagem_ = QImage(qRound(mm.width() / 25.4 * dpi), qRound(mm.height() / 25.4 * dpi), QImage::Format_Grayscale8);
    imagem_.fill(Qt::white);
    if (!arquivo_.open())
        throw std::runtime_error(QStringLiteral("Não foi possível criar um arquivo temporário para a visualização: %1")
                                     .arg(arquivo_.errorString())
                                     .toStdString());
}

PaginasImagem::~PaginasImagem() = default;

QPaintEngine *PaginasImagem::paintEngine() const
{
    // QPainter asks for the engine when it begins, so this marks that there is a page to store at
    // the end.
    pintada_ = true;
    return imagem_.paintEngine();
}

void PaginasImagem::ajustaPintor(QPainter &p) const
{
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The logical window is the 300 dpi page and the viewport is the image, so QPainter scales all
    // coordinates from one to the other.
    p.setWindow(0, 0, pixels300_.width(), pixels300_.height());
    p.setViewport(0, 0, imagem_.width(), imagem_.height());
}

int PaginasImagem::metric(PaintDeviceMetric m) const
{
    const QSizeF mm = page_.size(QPageSize::Millimeter);
    switch (m) {
    case PdmWidth:
        return pixels300_.width();
    case PdmHeight:
        return pixels300_.height();
    case PdmWidthMM:
        return qRound(mm.width());
    case PdmHeightMM:
        return qRound(mm.height());
    case PdmNumColors:
        return 256;
    case PdmDepth:
        return 8;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return int(kDpi);
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return 0;
}

bool PaginasImagem::newPage()
{
    guardaPagina();
    return true;
}

void PaginasImagem::termina()
{
    if (pintada_)
        guardaPagina();
    // Makes a second call harmless: the last page is not stored twice.
    pintada_ = false;
}

void PaginasImagem::guardaPagina()
{
    // Level 1: a page of text shrinks about tenfold at a fraction of the default's time.
    const QByteArray dados =
        qCompress(reinterpret_cast<const uchar *>(imagem_.constBits()), int(imagem_.sizeInBytes()), 1);
    // Goes back to the end each time, because pagina() moves the position in the file when it
    // reads.
    const qint64 onde = arquivo_.size();
    arquivo_.seek(onde);
    if (arquivo_.write(dados) != dados.size())
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar a visualização: %1").arg(arquivo_.errorString()).toStdString());
    offsets_.emplace_back(onde, dados.size());
    // Cleared in place: the painter still draws into this image for the next page.
    std::memset(imagem_.bits(), 0xff, size_t(imagem_.sizeInBytes()));
    // Called after the offset is recorded and the image wiped, so the callback can already read
    // the page with pagina().
    if (pronta_)
        pronta_(paginas() - 1);
}

QImage PaginasImagem::pagina(int n)
{
    if (n < 0 || n >= paginas())
        return QImage();
    const auto [onde, tamanho] = offsets_[size_t(n)];
    arquivo_.seek(onde);
    const QByteArray bruto = qUncompress(arquivo_.read(tamanho));
    // A failed or short read does not unpack to the image's size, and gives a null image instead
    // of a partly filled one.
    if (bruto.size() != imagem_.sizeInBytes())
        return QImage();
    QImage img(imagem_.size(), imagem_.format());
    std::memcpy(img.bits(), bruto.constData(), size_t(bruto.size()));
    return img;
}
