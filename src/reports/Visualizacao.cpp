/*
 * Shows a print preview in a dialog that fills while the report is still being painted. gera()
 * runs pintaRelatorio on a device that turns pages into images, and each page it reports ready
 * updates the scrolling view, the label and the progress bar. Painting happens on the dialog's own
 * thread, so the callbacks pump the event loop to keep the window alive. Closing the dialog
 * therefore sets a flag that the next progress call reads to cancel the painting. The view keeps
 * no full set of pages: it asks the dialog for the ones in sight and caches a few at the current
 * zoom.
 */
#include "Visualizacao.h"
#include "PaginasImagem.h"
#include "data/Database.h"
#include "data/DtMod.h"
#include "fRelatorio.h"
#include "ui/funcoes.h"
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <map>

namespace
{
// An A4 page at this resolution is about 827 by 1169 pixels.
constexpr int kDpi = 100;   // the pages' images: about their real size on a common screen
constexpr int kMargem = 12; // around and between the pages, pixels
} // namespace

// The pages one under another on a grey ground, each drawn from its image when it is in sight.
class TfVisualizacao::Vista : public QAbstractScrollArea
{
public:
    explicit Vista(TfVisualizacao *dlg) : dlg_(dlg)
    {
        setObjectName(QStringLiteral("vsPaginas"));
        setFocusPolicy(Qt::StrongFocus);
        verticalScrollBar()->setSingleStep(40);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, dlg, [dlg] { dlg->atualizaRotulo(); });
    }

    // Sets the unscaled size alone; atualiza() has to run afterwards for the scroll ranges to
    // follow.
    void setPagina(QSize s) { pagina_ = s; }
    void atualiza()
    {
        const int n = dlg_->paginas();
        // One margin above each page and one below the last: three pages 1169 high give 3 * 1181 +
        // 12 = 3555.
        const int h = n * (alturaPagina() + kMargem) + kMargem;
        verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        horizontalScrollBar()->setRange(0, std::max(0, larguraPagina() + 2 * kMargem - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
        viewport()->update();
    }
    // Zoom: the width a page is drawn at, as a part of its image's width.
    void setEscala(double e)
    {
        // The position is kept in pages, not pixels, so the same spot stays on top after zooming:
        // 2.5 is halfway down the third page at either scale.
        const double topo = double(verticalScrollBar()->value()) / std::max(1, alturaPagina() + kMargem);
        escala_ = std::clamp(e, 0.25, 3.0);
        // The cached images were scaled for the old zoom.
        cache_.clear();
        // The new range must be in place before setValue, which clamps to it; zooming in would
        // otherwise stop at the old maximum.
        atualiza();
        verticalScrollBar()->setValue(int(topo * (alturaPagina() + kMargem)));
    }
    double escala() const { return escala_; }
    void ajustaLargura()
    {
        // Without a page size the division would be by zero. Room for the vertical bar is
        // subtracted whether or not it is showing.
        if (pagina_.width() > 0)
            setEscala(double(viewport()->width() - 2 * kMargem - verticalScrollBar()->sizeHint().width()) /
                      pagina_.width());
    }
    // Zero-based. With pages 1169 high, a scroll value of 1180 still gives page 0 and 1181 gives
    // page 1.
    int paginaNoTopo() const { return verticalScrollBar()->value() / std::max(1, alturaPagina() + kMargem); }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        atualiza();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), QColor(0x80, 0x80, 0x80));
        const int h = alturaPagina(), w = larguraPagina();
        // Centred when the page is narrower than the viewport; otherwise it starts at the margin
        // and moves with the horizontal bar.
        const int x = std::max(kMargem, (viewport()->width() - w) / 2) - horizontalScrollBar()->value();
        const int y0 = verticalScrollBar()->value();
        // Jumps straight to the first page that can be in sight, so pages scrolled past are not
        // decoded.
        const int primeira = std::max(0, (y0 - kMargem) / (h + kMargem));
        for (int n = primeira; n < dlg_->paginas(); ++n) {
            const int y = kMargem + n * (h + kMargem) - y0;
            if (y > viewport()->height())
                break;
            const QRect r(x, y, w, h);
            p.fillRect(r.translated(3, 3), QColor(0x50, 0x50, 0x50));
            p.drawImage(r.topLeft(), imagem(n));
        }
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->matches(QKeySequence::ZoomIn))
            setEscala(escala_ * 1.25);
        else if (e->matches(QKeySequence::ZoomOut))
            setEscala(escala_ / 1.25);
        else
            QAbstractScrollArea::keyPressEvent(e);
    }

private:
    int larguraPagina() const { return qRound(pagina_.width() * escala_); }
    int alturaPagina() const { return qRound(pagina_.height() * escala_); }
    // A few pages stay decoded and scaled; the rest are read back when they come into sight.
    const QImage &imagem(int n)
    {
        auto it = cache_.find(n);
        if (it != cache_.end())
            return it->second;
        // Makes room before inserting, so at most nine images are held. The map is ordered by page
        // number, so its two ends are the candidates, and the one farther from n goes: with pages
        // 0 to 8 cached, asking for 9 drops page 0.
        if (cache_.size() > 8)
            cache_.erase(std::abs(cache_.begin()->first - n) > std::abs(cache_.rbegin()->first - n)
                             ? cache_.begin()
                             : std::prev(cache_.end()));
        QImage img = dlg_->pagina(n);
        if (!img.isNull() && escala_ != 1.0)
            img = img.scaled(larguraPagina(), alturaPagina(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return cache_.emplace(n, std::move(img)).first->second;
    }

    TfVisualizacao *dlg_;
    QSize pagina_;
    double escala_ = 1.0;
    std::map<int, QImage> cache_;
};

TfVisualizacao::TfVisualizacao(Database &db, const OpcoesRelatorio &o, QWidget *parent)
    : QDialog(parent), db_(db), o_(o)
{
    setObjectName(QStringLiteral("TfVisualizacao"));
    setWindowTitle(QStringLiteral("Visualizar — %1").arg(tituloRelatorio(o.tipo)));
    const auto botao = [this](const QString &texto, const char *nome) {
        auto *b = new QPushButton(texto, this);
        b->setObjectName(QLatin1String(nome));
        // In a QDialog, Enter would otherwise press one of these buttons.
        b->setAutoDefault(false);
        return b;
    };
    btReduzir = botao(QStringLiteral("Reduzir"), "btReduzir");
    btAmpliar = botao(QStringLiteral("Ampliar"), "btAmpliar");
    btLargura = botao(QStringLiteral("Ajustar à largura"), "btLargura");
    btImprimir = botao(QStringLiteral("Imprimir…"), "btImprimir");
    btSalvarPDF = botao(QStringLiteral("Salvar PDF…"), "btSalvarPDF");
    btFechar = botao(QStringLiteral("Fechar"), "btFechar");
    btReduzir->setToolTip(QStringLiteral("Reduzir (Ctrl+-)"));
    btAmpliar->setToolTip(QStringLiteral("Ampliar (Ctrl++)"));
    lbPagina = new QLabel(this);
    lbPagina->setObjectName(QStringLiteral("lbPagina"));
    pbGera = new QProgressBar(this);
    pbGera->setObjectName(QStringLiteral("pbGera"));
    pbGera->setMaximumWidth(180);
    pbGera->setTextVisible(false);
    vista_ = new Vista(this);

    auto *barra = new QHBoxLayout;
    for (QPushButton *b : {btReduzir, btAmpliar, btLargura})
        barra->addWidget(b);
    barra->addSpacing(16);
    barra->addWidget(lbPagina);
    barra->addWidget(pbGera);
    barra->addStretch(1);
    for (QPushButton *b : {btImprimir, btSalvarPDF, btFechar})
        barra->addWidget(b);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(barra);
    lay->addWidget(vista_, 1);

    connect(btReduzir, &QPushButton::clicked, this, [this] { vista_->setEscala(vista_->escala() / 1.25); });
    connect(btAmpliar, &QPushButton::clicked, this, [this] { vista_->setEscala(vista_->escala() * 1.25); });
    connect(btLargura, &QPushButton::clicked, this, [this] { vista_->ajustaLargura(); });
    connect(btImprimir, &QPushButton::clicked, this, [this] { guarded([this] { imprimeRelatorio(this, o_); }); });
    connect(btSalvarPDF, &QPushButton::clicked, this, [this] { guarded([this] { salvaPdfRelatorio(this, o_); }); });
    connect(btFechar, &QPushButton::clicked, this, &TfVisualizacao::reject);

    // Created after vista_, because the callback uses both. Events handled inside it may close the
    // dialog, which merely hides it; the object must outlive gera().
    paginas_ = std::make_unique<PaginasImagem>(paginaRelatorio(o), kDpi, [this](int n) {
        if (n == 0)
            vista_->setPagina(paginas_->tamanhoPagina());
        vista_->atualiza();
        atualizaRotulo();
        emit paginaPronta(n);
        QCoreApplication::processEvents(); // the page on the screen now, not at the end
    });
    vista_->setPagina(paginas_->tamanhoPagina());
    // A page 827 wide asks for 907, leaving room for margins and the scroll bar; narrower ones get
    // 900.
    resize(std::max(900, paginas_->tamanhoPagina().width() + 80), 760);
    atualizaRotulo();
}

TfVisualizacao::~TfVisualizacao() = default;

int TfVisualizacao::paginas() const
{
    return paginas_->paginas();
}

QImage TfVisualizacao::pagina(int n) const
{
    return paginas_->pagina(n);
}

int TfVisualizacao::paginaAtual() const
{
    // Limited to the last existing page, and 0 when there is none yet; the label adds 1 for
    // display.
    return std::min(vista_->paginaNoTopo(), std::max(0, paginas() - 1));
}

void TfVisualizacao::atualizaRotulo()
{
    const int n = paginas();
    // While pages are still coming, their count so far is not the report's: said as such.
    QString t;
    // Also the state before gera() starts, when there are no pages and the text stays empty.
    if (!gerando_)
        t = n == 0 ? QString() : QStringLiteral("Página %1 de %2").arg(paginaAtual() + 1).arg(n);
    else if (n == 0)
        t = QStringLiteral("Preparando as páginas…");
    else
        t = QStringLiteral("Página %1 · %2 prontas, preparando as demais…").arg(paginaAtual() + 1).arg(n);
    lbPagina->setText(t);
    pbGera->setVisible(gerando_);
    // Printing or saving paints the report again; not while the preview is still painting it.
    btImprimir->setEnabled(!gerando_);
    btSalvarPDF->setEnabled(!gerando_);
}

bool TfVisualizacao::gera()
{
    // Set before atualizaRotulo(), which reads it to show the bar and disable printing and saving.
    gerando_ = true;
    parar_ = false;
    atualizaRotulo();
    bool ok = false;
    try {
        ok = pintaRelatorio(db_, o_, paginas_.get(), [this](qint64 feito, qint64 total) {
            // The bar takes int while the counts are 64-bit, so a total of 3,000,000,000 is shown
            // as 2,147,483,647.
            pbGera->setMaximum(int(std::min<qint64>(total, INT_MAX)));
            pbGera->setValue(int(std::min<qint64>(feito, INT_MAX)));
            // Runs before parar_ is tested, so a click on Fechar handled here cancels at this same
            // call.
            QCoreApplication::processEvents();
            return !parar_;
        });
        // A cancelled report is not finished off; the pages already made remain.
        if (ok)
            paginas_->termina();
    } catch (...) {
        // Leaves the generating state before rethrowing, so the label and buttons do not stay
        // stuck on it.
        gerando_ = false;
        atualizaRotulo();
        throw;
    }
    gerando_ = false;
    vista_->atualiza();
    atualizaRotulo();
    return ok;
}

void TfVisualizacao::reject()
{
    // QDialog::reject() hides the dialog but does not unwind gera(), which may be further up the
    // stack; the flag is what ends it.
    parar_ = true; // a report still being painted stops at its next row
    QDialog::reject();
}

void visualizaRelatorio(QWidget *parent, const OpcoesRelatorio &o)
{
    TfVisualizacao dlg(DM->DBCON, o, parent);
    // show() returns at once, unlike exec(), so modality has to be set by hand to block the parent
    // while pages are painted.
    dlg.setModal(true);
    dlg.show();
    dlg.gera();
    // exec() would show a dialog already closed during painting again.
    if (dlg.isVisible()) // not closed while the pages were painted
        dlg.exec();
}
