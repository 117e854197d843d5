/*
 * Builds the report form and turns its controls into an OpcoesRelatorio that the preview, the
 * printer or the PDF writer then works from. A button handler fills the options through opcoes,
 * which refuses incomplete input and remembers the label settings and the organisation name, and
 * only then starts the output. Changing the report, the unit or the label layout leads back to
 * atualizaFiltros, which enables just the controls that report uses. Printing and PDF saving are
 * free functions, so they need no form, but they read the shared DM, which must be set before they
 * are called.
 */
#include "fRelatorio.h"
#include "PagePainter.h"
#include "Visualizacao.h"
#include "core/Estado.h"
#include "core/ListasCodigo.h"
#include "data/Conversion.h"
#include "data/DtMod.h"
#include "data/ReportData.h"
#include "ui/funcoes.h"
#include "widgets/DateEdit.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>

namespace
{
// The label is made without a parent; the layout it is added to hands it to the form. The buddy
// ties it to its field for keyboard and accessibility use.
QLabel *rotulo(const QString &text, QWidget *buddy)
{
    auto *l = new QLabel(text);
    l->setBuddy(buddy);
    return l;
}

// A progress bar with "Cancelar" while a report is painted.
class BarraProgresso
{
public:
    BarraProgresso(QWidget *parent, const OpcoesRelatorio &o)
        : pd_(QStringLiteral("Gerando \"%1\"…").arg(tituloRelatorio(o.tipo)), QStringLiteral("Cancelar"), 0, 100,
              parent)
    {
        pd_.setWindowTitle(QStringLiteral("Relatórios"));
        pd_.setWindowModality(Qt::WindowModal);
        // A short report should not flash a dialog: Qt shows the bar only once the work is
        // expected to take longer than 400 ms.
        pd_.setMinimumDuration(400);
    }
    ::Progresso funcao()
    {
        // The callback captures this, so the BarraProgresso must outlive the painting it is passed
        // to; both callers keep it on the stack for the whole call.
        return [this](qint64 feito, qint64 total) {
            // Counts are 64-bit but the dialog takes int, so both are capped before the cast: a
            // total of 3,000,000,000 becomes 2,147,483,647 instead of overflowing.
            pd_.setMaximum(int(std::min<qint64>(total, INT_MAX)));
            pd_.setValue(int(std::min<qint64>(feito, INT_MAX)));
            // Painting runs on the interface thread, so a click on "Cancelar" is only seen if
            // events are processed here, before wasCanceled is asked. Returning false is the
            // request to stop.
            QCoreApplication::processEvents();
            return !pd_.wasCanceled();
        };
    }
    // Hides the bar early, for callers that show another box while this object is still alive.
    void fim() { pd_.reset(); }

private:
    QProgressDialog pd_;
};

// Paints onto the printer with the progress bar; false when cancelled.
bool pinta(QWidget *parent, const OpcoesRelatorio &o, QPrinter *printer)
{
    BarraProgresso barra(parent, o);
    // DM is dereferenced without a check, so the database module must exist by now. The bar goes
    // away with the local object on return, or when an exception leaves.
    return pintaRelatorio(DM->DBCON, o, printer, barra.funcao());
}

// Millimetres as the program writes numbers ("8,5"), whatever the system's locale.
class MmSpinBox : public QDoubleSpinBox
{
public:
    MmSpinBox()
    {
        setRange(0, 100);
        setDecimals(1);
        setSingleStep(0.5);
        setSuffix(QStringLiteral(" mm"));
        setFixedWidth(95);
    }
    // This and valueFromText must stay a pair: what one writes the other has to read back, or the
    // value would change when the field is edited.
    QString textFromValue(double v) const override { return conv::formatReal(v, 1); }
    double valueFromText(const QString &text) const override
    {
        // Qt passes the whole text, suffix included, so " mm" is taken off before parsing: "8,5
        // mm" is parsed as "8,5". Text that does not parse counts as 0.
        return conv::parseReal(QString(text).remove(suffix()).trimmed()).value_or(0);
    }
    QValidator::State validate(QString &text, int &) const override
    {
        const QString t = QString(text).remove(suffix()).trimmed();
        // Unparsable text is Intermediate and not Invalid, because Invalid would make Qt refuse
        // the keystroke and block half-typed numbers. An empty field is accepted.
        return t.isEmpty() || conv::parseReal(t) ? QValidator::Acceptable : QValidator::Intermediate;
    }
};

// Returns the same pointer with its own type, so a widget can be created, named and stored in one
// expression. The names let the widgets be found with findChild.
template <class T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
} // namespace

TfRelatorio::TfRelatorio(QWidget *parent) : WorkForm(parent)
{
    setObjectName(QStringLiteral("fRelatorio"));
    setCaption(QStringLiteral("Relatórios"));
    cbRelatorio = named(new QComboBox, "cbRelatorio");
    // Each row carries its enum value as data, and the rest of the form reads that data, not the
    // row number, so the order here can change freely.
    for (TipoRelatorio t : {TipoRelatorio::Inventario, TipoRelatorio::Termo, TipoRelatorio::Depreciacao,
                            TipoRelatorio::Movimentacoes, TipoRelatorio::Etiquetas})
        cbRelatorio->addItem(tituloRelatorio(t), int(t));
    edOrgao = named(new QLineEdit, "edOrgao");
    edOrgao->setPlaceholderText(QStringLiteral("Nome impresso no alto de cada página"));
    cbUnidade = named(new QComboBox, "cbUnidade");
    cbCategoria = named(new QComboBox, "cbCategoria");
    cbSituacao = named(new QComboBox, "cbSituacao");
    // The value -1 means no filter because 0 is already the first real situation; the loop below
    // stores each list index as its code.
    cbSituacao->addItem(QStringLiteral("(Todas)"), -1);
    for (int i = 0; i < listaSituacaoBem().size(); ++i)
        cbSituacao->addItem(listaSituacaoBem()[i], i);
    edData = named(new DateEdit, "edData");
    edDe = named(new DateEdit, "edDe");
    edAte = named(new DateEdit, "edAte");
    for (DateEdit *e : {edData, edDe, edAte}) {
        e->setTodayButton(true);
        e->setCalendarButton(true);
        e->setFixedWidth(175); // the whole date beside its three buttons
    }
    const QDate hoje = QDate::currentDate();
    edData->setDate(hoje);
    // The period starts out as the current year so far: on 15 March it runs from 1 January to 15
    // March.
    edDe->setDate(QDate(hoje.year(), 1, 1));
    edAte->setDate(hoje);
    cbAgrupar = named(new QComboBox, "cbAgrupar");
    cbAgrupar->addItems({QStringLiteral("Por bem"), QStringLiteral("Por unidade")});
    cbResponsavel = named(new QComboBox, "cbResponsavel");
    cbFormato = named(new QComboBox, "cbFormato");
    cbFormato->addItem(QStringLiteral("Folha A4"), int(OpcoesEtiquetas::Formato::FolhaA4));
    cbFormato->addItem(QStringLiteral("Etiqueta avulsa 50 × 25 mm (impressora de etiquetas)"),
                       int(OpcoesEtiquetas::Formato::Avulsa));
    edLinhas = named(new QSpinBox, "edLinhas");
    edColunas = named(new QSpinBox, "edColunas");
    for (QSpinBox *e : {edLinhas, edColunas}) {
        // A sheet has at least one row and one column, so the counts read back by etiquetas() are
        // never zero.
        e->setRange(1, 20);
        e->setFixedWidth(70);
    }
    edMargemSup = named(new MmSpinBox, "edMargemSup");
    edMargemInf = named(new MmSpinBox, "edMargemInf");
    edMargemEsq = named(new MmSpinBox, "edMargemEsq");
    edMargemDir = named(new MmSpinBox, "edMargemDir");
    btPadrao3x10 = named(new QPushButton(QStringLiteral("Padrão 3 × 10")), "btPadrao3x10");
    lbItens_ = named(new QLabel, "lbItens");
    btVisualizar = named(new QPushButton(QStringLiteral("Visualizar")), "btVisualizar");
    btImprimir = named(new QPushButton(QStringLiteral("Imprimir")), "btImprimir");
    btSalvarPDF = named(new QPushButton(QStringLiteral("Salvar PDF")), "btSalvarPDF");

    auto *g = new QGridLayout;
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(8);
    // The row counter advances only with the last widget of a row, so a label and its fields share
    // one row. A new field needs its r++ in the same place.
    int r = 0;
    g->addWidget(rotulo(QStringLiteral("Relatório:"), cbRelatorio), r, 0);
    g->addWidget(cbRelatorio, r++, 1, 1, 3);
    g->addWidget(rotulo(QStringLiteral("Órgão / entidade:"), edOrgao), r, 0);
    g->addWidget(edOrgao, r++, 1, 1, 3);
    g->addWidget(rotulo(QStringLiteral("Unidade:"), cbUnidade), r, 0);
    g->addWidget(cbUnidade, r++, 1, 1, 3);
    g->addWidget(rotulo(QStringLiteral("Categoria:"), cbCategoria), r, 0);
    g->addWidget(cbCategoria, r++, 1, 1, 3);
    g->addWidget(rotulo(QStringLiteral("Situação:"), cbSituacao), r, 0);
    g->addWidget(cbSituacao, r++, 1);
    g->addWidget(rotulo(QStringLiteral("Data de referência:"), edData), r, 0);
    g->addWidget(edData, r++, 1);
    g->addWidget(rotulo(QStringLiteral("Período de:"), edDe), r, 0);
    g->addWidget(edDe, r, 1);
    g->addWidget(rotulo(QStringLiteral("até:"), edAte), r, 2, Qt::AlignRight);
    g->addWidget(edAte, r++, 3, Qt::AlignLeft);
    g->addWidget(rotulo(QStringLiteral("Agrupar:"), cbAgrupar), r, 0);
    g->addWidget(cbAgrupar, r++, 1);
    g->addWidget(rotulo(QStringLiteral("Responsável:"), cbResponsavel), r, 0);
    g->addWidget(cbResponsavel, r++, 1, 1, 3);
    g->addWidget(rotulo(QStringLiteral("Modelo de etiqueta:"), cbFormato), r, 0);
    g->addWidget(cbFormato, r++, 1, 1, 3);
    auto *folha = new QHBoxLayout;
    folha->addWidget(rotulo(QStringLiteral("Linhas:"), edLinhas));
    folha->addWidget(edLinhas);
    folha->addSpacing(14);
    folha->addWidget(rotulo(QStringLiteral("Colunas:"), edColunas));
    folha->addWidget(edColunas);
    folha->addSpacing(14);
    folha->addWidget(btPadrao3x10);
    folha->addStretch(1);
    g->addWidget(rotulo(QStringLiteral("Folha:"), edLinhas), r, 0);
    g->addLayout(folha, r++, 1, 1, 3);
    auto *margens = new QHBoxLayout;
    // The pairs keep each caption with its own spin box, and the order here is the order on the
    // screen.
    for (auto [texto, e] : {std::pair{"Superior:", edMargemSup}, std::pair{"Inferior:", edMargemInf},
                            std::pair{"Esquerda:", edMargemEsq}, std::pair{"Direita:", edMargemDir}}) {
        margens->addWidget(rotulo(QString::fromUtf8(texto), e));
        margens->addWidget(e);
        margens->addSpacing(14);
    }
    margens->addStretch(1);
    g->addWidget(rotulo(QStringLiteral("Margens:"), edMargemSup), r, 0);
    g->addLayout(margens, r++, 1, 1, 3);
    g->addWidget(lbItens_, r++, 1, 1, 3);
    g->setColumnStretch(3, 1);

    auto *botoes = new QHBoxLayout;
    for (QPushButton *b : {btVisualizar, btImprimir, btSalvarPDF}) {
        b->setMinimumSize(110, 30);
        botoes->addWidget(b);
    }
    botoes->addStretch(1);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    auto *box = new QHBoxLayout;
    box->addLayout(g);
    box->addStretch(1);
    // Adding the nested layouts to v, which already belongs to the form, is what gives the widgets
    // created above their parent and so their owner.
    v->addLayout(box);
    v->addSpacing(12);
    v->addLayout(botoes);
    v->addStretch(1);
    cbRelatorio->setMaximumWidth(420);
    edOrgao->setMaximumWidth(420);
    cbUnidade->setMaximumWidth(420);
    cbCategoria->setMaximumWidth(420);
    cbResponsavel->setMaximumWidth(420);
    cbFormato->setMaximumWidth(420);

    // The signals are connected last because filling the combo boxes above already changes their
    // current index; connected earlier, the slots would run on a half-built form.
    connect(cbRelatorio, &QComboBox::currentIndexChanged, this, [this] { atualizaFiltros(); });
    // Loading the names queries the database and may throw, so it runs guarded; an exception must
    // not travel up into Qt's event loop.
    connect(cbUnidade, &QComboBox::currentIndexChanged, this, [this] { guarded([this] { carregaResponsaveis(); }); });
    connect(cbFormato, &QComboBox::currentIndexChanged, this, [this] { atualizaFiltros(); });
    connect(btPadrao3x10, &QPushButton::clicked, this, [this] {
        // Only layout, rows, columns and margins are replaced; items picked in the inventory live
        // in itensEtiquetas_ and stay picked.
        OpcoesEtiquetas e = OpcoesEtiquetas::padrao3x10();
        mostraEtiquetas(e);
    });
    connect(btVisualizar, &QPushButton::clicked, this, [this] { guarded([this] { btVisualizarClick(); }); });
    connect(btImprimir, &QPushButton::clicked, this, [this] { guarded([this] { btImprimirClick(); }); });
    connect(btSalvarPDF, &QPushButton::clicked, this, [this] { guarded([this] { btSalvarPDFClick(); }); });
}

// Loads the saved settings and the database lists. The lists are cleared first, so a second call
// does not repeat their rows.
void TfRelatorio::FormCreate()
{
    edOrgao->setText(orgaoConfigurado());
    cbUnidade->clear();
    // Id 0 stands for no filter. Adding this first row also makes it current, which already
    // triggers carregaResponsaveis through the signal.
    cbUnidade->addItem(QStringLiteral("(Todas)"), 0);
    cbCategoria->clear();
    cbCategoria->addItem(QStringLiteral("(Todas)"), 0);
    // With no open database the form still works as a window: both lists then hold just "(Todas)".
    if (DM && DM->DBCON.isOpen()) {
        for (const reportdata::NamedRow &u : reportdata::units(DM->DBCON))
            cbUnidade->addItem(QStringLiteral("%1 — %2").arg(u.code, u.name), u.id);
        for (const reportdata::NamedRow &c : reportdata::categories(DM->DBCON))
            cbCategoria->addItem(c.name, c.id);
    }
    mostraEtiquetas(etiquetasConfiguradas());
    // Called directly so that the list is filled whether or not the unit's index changed above.
    carregaResponsaveis();
    atualizaFiltros();
}

// Puts label settings on the screen; etiquetas() is the way back. The spin boxes clamp and round
// what they are given: 25 rows become 20, and a margin of 8.24 mm becomes 8.2. The items in e are
// not shown or stored here.
void TfRelatorio::mostraEtiquetas(const OpcoesEtiquetas &e)
{
    cbFormato->setCurrentIndex(cbFormato->findData(int(e.formato)));
    edLinhas->setValue(e.linhas);
    edColunas->setValue(e.colunas);
    edMargemSup->setValue(e.margemSup);
    edMargemInf->setValue(e.margemInf);
    edMargemEsq->setValue(e.margemEsq);
    edMargemDir->setValue(e.margemDir);
}

OpcoesEtiquetas TfRelatorio::etiquetas() const
{
    OpcoesEtiquetas e;
    e.formato = OpcoesEtiquetas::Formato(cbFormato->currentData().toInt());
    e.linhas = edLinhas->value();
    e.colunas = edColunas->value();
    e.margemSup = edMargemSup->value();
    e.margemInf = edMargemInf->value();
    e.margemEsq = edMargemEsq->value();
    e.margemDir = edMargemDir->value();
    // The picked items come from the member, since no control holds them. An empty list leaves the
    // choice to the unit and category filters.
    e.itens = itensEtiquetas_;
    return e;
}

void TfRelatorio::setItensEtiquetas(const QList<qint64> &ids)
{
    // The list is stored before the report is switched, because the switch can run atualizaFiltros
    // at once and that reads the list.
    itensEtiquetas_ = ids;
    cbRelatorio->setCurrentIndex(cbRelatorio->findData(int(TipoRelatorio::Etiquetas)));
    // Needed when labels were already the selected report: the index then does not change, no
    // signal fires, and the count and the locked filters would stay old.
    atualizaFiltros();
}

// Recomputes every dependent control from the current selections, so it can be called at any time
// and repeatedly. It changes only enabled state, visibility and the item count; a disabled control
// keeps its value, and opcoes still reads it.
void TfRelatorio::atualizaFiltros()
{
    const auto t = TipoRelatorio(cbRelatorio->currentData().toInt());
    const bool periodo = t == TipoRelatorio::Depreciacao || t == TipoRelatorio::Movimentacoes;
    const bool bens = t == TipoRelatorio::Inventario || t == TipoRelatorio::Depreciacao;
    edData->setEnabled(!periodo);
    edDe->setEnabled(periodo);
    edAte->setEnabled(periodo);
    cbCategoria->setEnabled(bens);
    cbSituacao->setEnabled(bens);
    cbAgrupar->setEnabled(t == TipoRelatorio::Movimentacoes);
    // A responsible person can be chosen only once a unit is, since carregaResponsaveis lists
    // names for a nonzero unit alone.
    cbResponsavel->setEnabled(t == TipoRelatorio::Termo && cbUnidade->currentData().toLongLong() != 0);
    const bool rotulos = t == TipoRelatorio::Etiquetas;
    const bool escolhidos = rotulos && !itensEtiquetas_.isEmpty();
    // Labels override the general rules set above, so this block must come after them. Picked
    // items replace the unit and category filters, which are therefore locked.
    if (rotulos) {
        edData->setEnabled(false);
        cbSituacao->setEnabled(false);
        cbUnidade->setEnabled(!escolhidos);
        cbCategoria->setEnabled(!escolhidos);
    } else {
        // Undoes the lock that picked items may have left on the unit when the report was labels.
        cbUnidade->setEnabled(true);
    }
    cbFormato->setEnabled(rotulos);
    // Rows, columns and margins describe an A4 sheet, so they are closed for single labels as well
    // as for the other reports.
    const bool folha = rotulos && cbFormato->currentData().toInt() == int(OpcoesEtiquetas::Formato::FolhaA4);
    for (QWidget *w : std::initializer_list<QWidget *>{edLinhas, edColunas, edMargemSup, edMargemInf, edMargemEsq,
                                                       edMargemDir, btPadrao3x10})
        w->setEnabled(folha);
    lbItens_->setVisible(escolhidos);
    lbItens_->setText(itensEtiquetas_.size() == 1
                          ? QStringLiteral("1 bem escolhido no inventário.")
                          : QStringLiteral("%1 bens escolhidos no inventário.").arg(itensEtiquetas_.size()));
}

void TfRelatorio::carregaResponsaveis()
{
    // Clearing drops the earlier choice, so a person of the previous unit cannot stay selected.
    // Row 0 is always the blank entry, which opcoes relies on.
    cbResponsavel->clear();
    cbResponsavel->addItem(QStringLiteral("(em branco: linha para preencher)"));
    const qint64 unidade = cbUnidade->currentData().toLongLong();
    if (unidade && DM && DM->DBCON.isOpen())
        for (const reportdata::NamedRow &p : reportdata::personnelOf(DM->DBCON, unidade))
            cbResponsavel->addItem(p.name);
    // The unit has just changed or been loaded, and whether cbResponsavel is open depends on it.
    atualizaFiltros();
}

// Fills all fields first, then checks those the chosen report needs, stopping at the first problem
// with the focus moved to a field to correct. When it returns false, o is already partly filled
// and must not be used.
bool TfRelatorio::opcoes(OpcoesRelatorio *o)
{
    o->tipo = TipoRelatorio(cbRelatorio->currentData().toInt());
    o->unidade = cbUnidade->currentData().toLongLong();
    o->categoria = cbCategoria->currentData().toLongLong();
    o->situacao = cbSituacao->currentData().toInt();
    o->data = edData->date();
    o->de = edDe->date();
    o->ate = edAte->date();
    o->porUnidade = cbAgrupar->currentIndex() == 1;
    // Row 0 is the blank-line text, not a name, so it yields an empty string; so does having no
    // selection (-1).
    o->responsavel = cbResponsavel->currentIndex() > 0 ? cbResponsavel->currentText() : QString();
    o->orgao = edOrgao->text().trimmed();
    o->usuario = sUsuario;
    const bool periodo = o->tipo == TipoRelatorio::Depreciacao || o->tipo == TipoRelatorio::Movimentacoes;
    if (!periodo && o->data.isNull()) {
        AvisoCampo(QStringLiteral("Data de referência"));
        edData->setFocus();
        return false;
    }
    if (periodo && (o->de.isNull() || o->ate.isNull())) {
        AvisoCampo(QStringLiteral("Período"));
        (o->de.isNull() ? edDe : edAte)->setFocus();
        return false;
    }
    // Equal dates pass: a period of a single day is valid.
    if (periodo && o->de > o->ate) {
        Aviso(QStringLiteral("O período termina antes de começar."));
        edDe->setFocus();
        return false;
    }
    if (o->tipo == TipoRelatorio::Etiquetas) {
        o->etiquetas = etiquetas();
        // An empty text from problema() means the sheet is usable; otherwise the text itself is
        // the warning shown.
        if (const QString p = o->etiquetas.problema(); !p.isEmpty()) {
            Aviso(p);
            edLinhas->setFocus();
            return false;
        }
        // Saved only after the check, so a layout that was refused is not offered again the next
        // time the form opens.
        gravaEtiquetas(o->etiquetas);
    }
    // Reached only when every check has passed, so a refused attempt leaves the stored name as it
    // was.
    guardaOrgao();
    return true;
}

void TfRelatorio::guardaOrgao()
{
    const QString nome = edOrgao->text().trimmed();
    // Compares first, so the setting is written only when the name really changed.
    if (nome != orgaoConfigurado())
        gravaOrgao(nome);
}

void TfRelatorio::btVisualizarClick()
{
    OpcoesRelatorio o;
    // A false result needs no message here, since opcoes has already told the user why.
    if (opcoes(&o))
        visualizaRelatorio(this, o);
}

void TfRelatorio::btImprimirClick()
{
    OpcoesRelatorio o;
    if (opcoes(&o))
        imprimeRelatorio(this, o);
}

void TfRelatorio::btSalvarPDFClick()
{
    OpcoesRelatorio o;
    if (opcoes(&o))
        salvaPdfRelatorio(this, o);
}

void imprimeRelatorio(QWidget *parent, const OpcoesRelatorio &o)
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so that it starts from the report's own page; the dialog then
    // changes this same printer object.
    pagesetup::prepara(printer, paginaRelatorio(o), tituloRelatorio(o.tipo));
    QPrintDialog dlg(&printer, parent);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The result is ignored: a cancelled print simply ends, with no message.
    pinta(parent, o, &printer);
}

void salvaPdfRelatorio(QWidget *parent, const OpcoesRelatorio &o)
{
    // The suggestion is the report's title in the current working directory.
    const QString sugerido = QDir::current().filePath(tituloRelatorio(o.tipo) + QStringLiteral(".pdf"));
    QString arquivo = presenter().saveFile(QStringLiteral("Salvar PDF"), QStringLiteral("PDF (*.pdf)"), sugerido);
    if (arquivo.isEmpty())
        return;
    // The extension is added only when the name has none: "bens" becomes "bens.pdf", while
    // "bens.txt" is kept as typed.
    if (QFileInfo(arquivo).suffix().isEmpty())
        arquivo += QStringLiteral(".pdf");
    BarraProgresso barra(parent, o);
    const bool ok = gravaPdf(DM->DBCON, o, arquivo, barra.funcao());
    // The bar is window-modal and lives until the function ends, so it is hidden before the
    // message box opens.
    barra.fim();
    // A cancelled or failed write returns false and gives no success message; an exception skips
    // this line too and goes to the caller.
    if (ok)
        MensagemSimples(QStringLiteral("Relatório gravado em \"%1\".").arg(QDir::toNativeSeparators(arquivo)));
}
