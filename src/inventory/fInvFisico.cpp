/*
 * Builds and drives the form for a physical inventory count. The choice in cbContagem is loaded
 * into contagem_, and contagemEscolhida sets the whole form from it: which fields can be edited,
 * the units, the earlier readings. A code entered in edLeitura is stored by registra, and the
 * Leitura that comes back feeds the coloured answer, the sound and a new grid row. The second tab
 * fills conciliacao_ from the database and shows its totals, with the lists of the selected row
 * below; applying it reloads the form from the stored count. An id of 0 stands for a count not yet
 * created.
 */
#include "fInvFisico.h"
#include "Sinal.h"
#include "core/Estado.h"
#include "data/Conversion.h"
#include "data/DtMod.h"
#include "reports/fRelatorio.h"
#include "ui/funcoes.h"
#include "widgets/DateEdit.h"
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

using namespace contagem;

namespace
{

// Background and text colour of each answer: green, amber, blue, red.
struct Cores {
    // Both point to string literals in coresDe, so a Cores can be copied and kept without owning
    // anything.
    const char *fundo;
    const char *texto;
};
// Shared by the answer label, the readings grid and the reconciliation lists, so a change of
// colour here shows in all three. Desconhecido leaves the switch and takes the red pair at the
// end.
Cores coresDe(Resposta r)
{
    switch (r) {
    case Resposta::Aqui:
        return {"#C8EBC9", "#14521A"};
    case Resposta::OutraUnidade:
        return {"#FFE2A8", "#6B4200"};
    case Resposta::JaLido:
        return {"#CFE0F5", "#1C3F6E"};
    case Resposta::Desconhecido:
        break;
    }
    return {"#F6C4C4", "#7A1010"};
}

QTableWidget *grade(QWidget *parent, const QString &name, const QStringList &titulos)
{
    auto *g = new QTableWidget(0, int(titulos.size()), parent);
    g->setObjectName(name);
    g->setHorizontalHeaderLabels(titulos);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->setVisible(false);
    g->verticalHeader()->setDefaultSectionSize(22);
    g->horizontalHeader()->setStretchLastSection(true);
    g->setAlternatingRowColors(true);
    return g;
}

// The new item has no owner until setItem hands it to a table.
QTableWidgetItem *celula(const QString &t, bool numero = false)
{
    auto *i = new QTableWidgetItem(t);
    if (numero)
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return i;
}

} // namespace

TfInvFisico::TfInvFisico(QWidget *parent) : WorkForm(parent)
{
    setCaption(QStringLiteral("Inventário físico"));
    montaTela();
}

QString TfInvFisico::textoResposta(Resposta r)
{
    switch (r) {
    case Resposta::Aqui:
        return QStringLiteral("Encontrado aqui");
    case Resposta::OutraUnidade:
        return QStringLiteral("Registrado em outra unidade");
    case Resposta::JaLido:
        return QStringLiteral("Já lido");
    case Resposta::Desconhecido:
        break;
    }
    return QStringLiteral("Código desconhecido");
}

// Creates the widgets and their connections but reads nothing from the database; FormCreate fills
// them afterwards. The order of the two addTab calls matters, because the rest of the form knows
// the reconciliation tab by its index, 1.
void TfInvFisico::montaTela()
{
    auto *lv = new QVBoxLayout(this);
    lv->setContentsMargins(8, 8, 8, 8);
    lv->setSpacing(6);

    // The count: choose one to continue, or fill in a new one.
    auto *gbCont = new QGroupBox(QStringLiteral("Contagem"), this);
    gbCont->setObjectName(QStringLiteral("gbCont"));
    auto *lc = new QHBoxLayout(gbCont);
    auto *fc = new QFormLayout;
    fc->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    cbContagem = new QComboBox(gbCont);
    cbContagem->setObjectName(QStringLiteral("cbContagem"));
    cbContagem->setMinimumContentsLength(28);
    fc->addRow(QStringLiteral("Contagem:"), cbContagem);
    edData = new DateEdit(gbCont);
    edData->setObjectName(QStringLiteral("edData"));
    edData->setTodayButton(true);
    edData->setMaximumWidth(150);
    fc->addRow(QStringLiteral("Data:"), edData);
    edResp = new QLineEdit(gbCont);
    edResp->setObjectName(QStringLiteral("edResp"));
    edResp->setMaxLength(255);
    edResp->setPlaceholderText(QStringLiteral("(Comissão: nomes de quem conta)"));
    fc->addRow(QStringLiteral("Quem conta:"), edResp);
    lc->addLayout(fc, 3);
    auto *lu = new QVBoxLayout;
    auto *lt = new QHBoxLayout;
    lt->addWidget(new QLabel(QStringLiteral("Unidades da contagem:"), gbCont), 1);
    btTodas = new QPushButton(QStringLiteral("Marcar todas"), gbCont);
    btTodas->setObjectName(QStringLiteral("btTodas"));
    lt->addWidget(btTodas);
    lu->addLayout(lt);
    lsLocais = new QListWidget(gbCont);
    lsLocais->setObjectName(QStringLiteral("lsLocais"));
    lsLocais->setFixedHeight(70);
    lu->addWidget(lsLocais);
    lc->addLayout(lu, 3);
    btIniciar = new QPushButton(QStringLiteral("Iniciar contagem"), gbCont);
    btIniciar->setObjectName(QStringLiteral("btIniciar"));
    lc->addWidget(btIniciar, 0, Qt::AlignBottom);
    lv->addWidget(gbCont);

    pcCont = new QTabWidget(this);
    pcCont->setObjectName(QStringLiteral("pcCont"));
    lv->addWidget(pcCont, 1);

    // Reading: the unit, the field the scanner types into, the answer, the readings.
    auto *tsLeit = new QWidget;
    tsLeit->setObjectName(QStringLiteral("tsLeit"));
    auto *ll = new QVBoxLayout(tsLeit);
    auto *lr = new QHBoxLayout;
    lr->addWidget(new QLabel(QStringLiteral("Unidade:"), tsLeit));
    cbUnidade = new QComboBox(tsLeit);
    cbUnidade->setObjectName(QStringLiteral("cbUnidade"));
    cbUnidade->setMinimumContentsLength(24);
    lr->addWidget(cbUnidade, 1);
    lr->addSpacing(12);
    lr->addWidget(new QLabel(QStringLiteral("Código:"), tsLeit));
    edLeitura = new QLineEdit(tsLeit);
    edLeitura->setObjectName(QStringLiteral("edLeitura"));
    edLeitura->setMaxLength(50);
    edLeitura->setPlaceholderText(QStringLiteral("Leia a etiqueta ou digite o código e tecle Enter"));
    QFont grande = edLeitura->font();
    grande.setPointSizeF(grande.pointSizeF() * 1.4);
    edLeitura->setFont(grande);
    lr->addWidget(edLeitura, 2);
    ll->addLayout(lr);
    lbResposta = new QLabel(tsLeit);
    lbResposta->setObjectName(QStringLiteral("lbResposta"));
    QFont resp = grande;
    resp.setBold(true);
    lbResposta->setFont(resp);
    lbResposta->setMinimumHeight(44);
    lbResposta->setWordWrap(true);
    lbResposta->setContentsMargins(10, 4, 10, 4);
    ll->addWidget(lbResposta);
    lbContador = new QLabel(tsLeit);
    lbContador->setObjectName(QStringLiteral("lbContador"));
    ll->addWidget(lbContador);
    // What the clerk checks first comes first.
    gdLeit = grade(tsLeit, QStringLiteral("gdLeit"),
                   {QStringLiteral("Data"), QStringLiteral("Hora"), QStringLiteral("Código"),
                    QStringLiteral("Resposta"), QStringLiteral("Descrição"), QStringLiteral("Unidade")});
    gdLeit->setFocusPolicy(Qt::NoFocus); // the reading field keeps the focus
    gdLeit->setColumnWidth(0, 86);
    gdLeit->setColumnWidth(1, 66);
    gdLeit->setColumnWidth(2, 110);
    gdLeit->setColumnWidth(3, 250);
    gdLeit->setColumnWidth(4, 220);
    ll->addWidget(gdLeit, 1);
    pcCont->addTab(tsLeit, QStringLiteral("Leitura"));

    // Reconciliation: totals per unit and for the whole count, the lists of the chosen row.
    auto *tsConc = new QWidget;
    tsConc->setObjectName(QStringLiteral("tsConc"));
    auto *lk = new QVBoxLayout(tsConc);
    gdConc =
        grade(tsConc, QStringLiteral("gdConc"),
              {QStringLiteral("Unidade"), QStringLiteral("Esperados"), QStringLiteral("Encontrados"),
               QStringLiteral("Em outra unidade"), QStringLiteral("Não encontrados"), QStringLiteral("Desconhecidos")});
    gdConc->horizontalHeader()->setStretchLastSection(false);
    gdConc->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 6; ++c)
        gdConc->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    lk->addWidget(gdConc);
    gdDet = grade(tsConc, QStringLiteral("gdDet"),
                  {QStringLiteral("Resultado"), QStringLiteral("Código"), QStringLiteral("Descrição"),
                   QStringLiteral("Registrado em"), QStringLiteral("Lido em"), QStringLiteral("Data da leitura")});
    gdDet->setColumnWidth(0, 130);
    gdDet->setColumnWidth(1, 90);
    gdDet->setColumnWidth(2, 200);
    gdDet->setColumnWidth(3, 150);
    gdDet->setColumnWidth(4, 150);
    lk->addWidget(gdDet, 1);
    auto *lb = new QHBoxLayout;
    lb->addStretch(1);
    btAtualizar = new QPushButton(QStringLiteral("Atualizar"), tsConc);
    btAtualizar->setObjectName(QStringLiteral("btAtualizar"));
    lb->addWidget(btAtualizar);
    btAplicar = new QPushButton(QStringLiteral("Aplicar conciliação..."), tsConc);
    btAplicar->setObjectName(QStringLiteral("btAplicar"));
    lb->addWidget(btAplicar);
    lb->addSpacing(16);
    // The count's report: its lists per unit, totals and the commission's signatures.
    btImprimirRel = new QPushButton(QStringLiteral("Imprimir relatório..."), tsConc);
    btImprimirRel->setObjectName(QStringLiteral("btImprimirRel"));
    lb->addWidget(btImprimirRel);
    btPdfRel = new QPushButton(QStringLiteral("Relatório em PDF..."), tsConc);
    btPdfRel->setObjectName(QStringLiteral("btPdfRel"));
    lb->addWidget(btPdfRel);
    lk->addLayout(lb);
    pcCont->addTab(tsConc, QStringLiteral("Conciliação"));

    // activated comes from the user's choice and not from setCurrentIndex. Code that changes the
    // selection itself, through carregaLista, therefore has to call contagemEscolhida afterwards.
    connect(cbContagem, &QComboBox::activated, this, [this] { guarded([this] { contagemEscolhida(); }); });
    connect(btTodas, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < lsLocais->count(); ++i)
            lsLocais->item(i)->setCheckState(Qt::Checked);
    });
    connect(btIniciar, &QPushButton::clicked, this, [this] { guarded([this] { iniciaContagem(); }); });
    connect(edLeitura, &QLineEdit::returnPressed, this, [this] { guarded([this] { leituraDigitada(); }); });
    // Choosing a unit takes the focus from the reading field; giving it back lets the next scan
    // land there and not in the combo box.
    connect(cbUnidade, &QComboBox::activated, this, [this] { edLeitura->setFocus(); });
    // The reconciliation is worked out again on entering its tab, so readings made since the last
    // visit are counted.
    connect(pcCont, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 1)
            guarded([this] { atualizaConciliacao(); });
    });
    connect(gdConc, &QTableWidget::itemSelectionChanged, this, [this] { guarded([this] { mostraDetalhe(); }); });
    connect(btAtualizar, &QPushButton::clicked, this, [this] { guarded([this] { atualizaConciliacao(); }); });
    connect(btAplicar, &QPushButton::clicked, this, [this] { guarded([this] { aplicaConciliacao(); }); });
    connect(btImprimirRel, &QPushButton::clicked, this,
            [this] { guarded([this] { imprimeRelatorio(this, opcoesRelatorio()); }); });
    connect(btPdfRel, &QPushButton::clicked, this,
            [this] { guarded([this] { salvaPdfRelatorio(this, opcoesRelatorio()); }); });
}

// Loads the unit names first, because contagemEscolhida ticks the items of lsLocais and looks the
// names up in unidades_. Clearing both beforehand keeps a second call from listing the units
// twice.
void TfInvFisico::FormCreate()
{
    unidades_.clear();
    lsLocais->clear();
    for (const Unidade &u : unidades(DM->DBCON)) {
        unidades_.insert(u.id, u.descr);
        auto *i = new QListWidgetItem(u.descr, lsLocais);
        i->setData(Qt::UserRole, u.id);
        // Without ItemIsSelectable a unit can be ticked but not highlighted, so the tick is the
        // one mark that counts.
        i->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        i->setCheckState(Qt::Unchecked);
    }
    // The latest open count is the one most likely continued.
    qint64 aberta = 0;
    // Takes the first open count in the order lista gives. With none open, aberta stays 0 and the
    // form starts on the entry for a new count.
    for (const Contagem &c : lista(DM->DBCON))
        if (c.situa == Aberta) {
            aberta = c.id;
            break;
        }
    carregaLista(aberta);
    contagemEscolhida();
}

void TfInvFisico::FormShow()
{
    (contagem_.id ? static_cast<QWidget *>(edLeitura) : edResp)->setFocus();
}

// An id missing from unidades_ is shown as its number, so a unit that is no longer listed can
// still be told apart: 57 gives "57". The id 0, used for no unit, gives an empty text.
QString TfInvFisico::nomeUnidade(qint64 id) const
{
    return unidades_.value(id, id ? QString::number(id) : QString());
}

// Rebuilds the combo box and selects the count with the given id. The first entry carries id 0 and
// becomes current when it is added to the empty box, so 0 or an id not found leaves a new count
// selected. contagem_ is not touched here; contagemEscolhida must follow to load the choice.
void TfInvFisico::carregaLista(qint64 selecionar)
{
    cbContagem->clear();
    cbContagem->addItem(QStringLiteral("(Nova contagem)"), qint64(0));
    for (const Contagem &c : lista(DM->DBCON)) {
        cbContagem->addItem(QStringLiteral("Nº %1 de %2 - %3")
                                .arg(c.id)
                                .arg(conv::formatDate(c.data),
                                     c.situa == Aberta ? QStringLiteral("em andamento") : QStringLiteral("aplicada")),
                            c.id);
        if (c.id == selecionar)
            cbContagem->setCurrentIndex(cbContagem->count() - 1);
    }
}

// Brings the whole form in line with the entry selected in cbContagem. There are three states: a
// new count (id 0) has its date, people and units open to editing; an open count takes readings
// and can be applied; an applied one can be viewed and printed but not changed. It reads the count
// from the database again, so it also serves as the refresh after a count is created or applied.
void TfInvFisico::contagemEscolhida()
{
    const qint64 id = cbContagem->currentData().toLongLong();
    contagem_ = id ? carrega(DM->DBCON, id) : Contagem{};
    const bool nova = contagem_.id == 0;
    const bool aberta = !nova && contagem_.situa == Aberta;
    edData->setDate(nova ? QDate::currentDate() : contagem_.data);
    edResp->setText(contagem_.responsaveis);
    edData->setEnabled(nova);
    edResp->setReadOnly(!nova);
    btIniciar->setEnabled(nova);
    btTodas->setEnabled(nova);
    // A new count has no units yet, so its items come out unticked, visible and checkable. For a
    // stored count the items of other units are hidden and the rest lose their check box flag,
    // which makes the list a plain display of what the count covers.
    for (int i = 0; i < lsLocais->count(); ++i) {
        QListWidgetItem *it = lsLocais->item(i);
        const bool dela = contagem_.locais.contains(it->data(Qt::UserRole).toLongLong());
        it->setCheckState(dela ? Qt::Checked : Qt::Unchecked);
        it->setFlags(nova ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsEnabled);
        it->setHidden(!nova && !dela);
    }
    // The units offered for reading are those of the count and no others. For a new count the box
    // stays empty, with current index -1, which leituraDigitada tests.
    cbUnidade->clear();
    for (qint64 loc : std::as_const(contagem_.locais))
        cbUnidade->addItem(nomeUnidade(loc), loc);
    cbUnidade->setEnabled(aberta);
    edLeitura->setEnabled(aberta);
    btAplicar->setEnabled(aberta);
    btImprimirRel->setEnabled(!nova);
    btPdfRel->setEnabled(!nova);
    lbResposta->clear();
    lbResposta->setStyleSheet({});
    gdLeit->setRowCount(0);
    if (!nova) {
        const QList<Leitura> ls = leituras(DM->DBCON, contagem_.id);
        gdLeit->setUpdatesEnabled(false);
        // Each reading goes in at row 0 and pushes the earlier ones down, so the last one leituras
        // returns ends on top. New scans are added the same way and continue that order. Updates
        // are off so that a long list is painted once.
        for (const Leitura &l : ls)
            adicionaLinha(l, true);
        gdLeit->setUpdatesEnabled(true);
    }
    lbContador->setText(nova ? QStringLiteral("Para uma nova contagem, preencha a data, quem conta e as unidades, e "
                                              "clique em \"Iniciar contagem\".")
                        : aberta ? QStringLiteral("%1 leitura(s) nesta contagem.").arg(gdLeit->rowCount())
                                 : QStringLiteral("Contagem aplicada: não recebe mais leituras."));
    // Changing the count does not change the tab, so currentChanged does not fire; without this
    // call the reconciliation tab would go on showing the previous count.
    if (pcCont->currentIndex() == 1)
        atualizaConciliacao();
    if (aberta)
        edLeitura->setFocus();
}

// Checks the date, the people and the units in turn, and at the first one missing warns, moves the
// focus there and stops. Nothing is stored before the user confirms.
void TfInvFisico::iniciaContagem()
{
    if (edData->isEmpty()) {
        AvisoCampo(QStringLiteral("Data"));
        edData->setFocus();
        return;
    }
    if (edResp->text().trimmed().isEmpty()) {
        AvisoCampo(QStringLiteral("Quem conta"));
        edResp->setFocus();
        return;
    }
    QList<qint64> locais;
    for (int i = 0; i < lsLocais->count(); ++i)
        if (lsLocais->item(i)->checkState() == Qt::Checked)
            locais << lsLocais->item(i)->data(Qt::UserRole).toLongLong();
    if (locais.isEmpty()) {
        Aviso(QStringLiteral("Marque as unidades que esta contagem vai percorrer."));
        lsLocais->setFocus();
        return;
    }
    if (!Confirma(QStringLiteral("Iniciar a contagem de %1 unidade(s) em %2?")
                      .arg(locais.size())
                      .arg(conv::formatDate(edData->date())),
                  QStringLiteral("Inventário físico")))
        return;
    // The new count is selected by its id and then loaded like a stored one, which locks its
    // fields, limits cbUnidade to its units and puts the focus on the reading field.
    const qint64 id = cria(DM->DBCON, edData->date(), locais, edResp->text(), sUsuario);
    carregaLista(id);
    contagemEscolhida();
}

// Handles one code, ended by Enter from the scanner or the keyboard. Spaces around it are dropped,
// and an empty field is ignored without a message, so a stray Enter does nothing. The code is
// stored first and shown afterwards: the answer on screen is the one registra returned.
void TfInvFisico::leituraDigitada()
{
    const QString codigo = edLeitura->text().trimmed();
    if (codigo.isEmpty())
        return;
    if (!contagem_.id || contagem_.situa != Aberta || cbUnidade->currentIndex() < 0) {
        Aviso(QStringLiteral("Abra uma contagem em andamento e escolha a unidade antes de ler."));
        return;
    }
    Leitura l;
    try {
        l = registra(DM->DBCON, contagem_.id, cbUnidade->currentData().toLongLong(), codigo, sUsuario);
    } catch (const DbError &e) {
        // Nothing was stored: the code stays in the field to be read again.
        sinal::toca(Resposta::Desconhecido);
        // The sound starts before the message, since Aviso may hold the form until it is answered
        // and the clerk may not be looking at the screen. Selecting the text lets the next scan
        // replace the code instead of being added to it.
        Aviso(e.message());
        edLeitura->selectAll();
        return;
    }
    edLeitura->clear();
    mostraResposta(l);
    adicionaLinha(l, true);
    // The grid gets a row for every answer, so a repeated or unknown code raises this number too.
    // It counts readings, not items found.
    lbContador->setText(QStringLiteral("%1 leitura(s) nesta contagem.").arg(gdLeit->rowCount()));
}

// Shows the answer in words and colour and plays its tune. The code is followed by the description
// when there is one: code 1234 with "Mesa" reads "1234 - Mesa", and without a description just
// "1234".
void TfInvFisico::mostraResposta(const Leitura &l)
{
    QString t;
    const QString item = l.descr.isEmpty() ? l.codigo : l.codigo + QStringLiteral(" - ") + l.descr;
    switch (l.resposta) {
    case Resposta::Aqui:
        t = QStringLiteral("ENCONTRADO AQUI: %1").arg(item);
        break;
    case Resposta::OutraUnidade:
        // Both texts go into a single arg call, which fills the two places in one pass. With
        // chained calls, a unit name containing "%2" would be taken for the second place.
        t = QStringLiteral("ENCONTRADO, MAS REGISTRADO EM \"%1\": %2").arg(nomeUnidade(l.idReg), item);
        break;
    case Resposta::JaLido:
        t = QStringLiteral("JÁ LIDO nesta contagem (em \"%1\"): %2").arg(nomeUnidade(l.idLocAnterior), item);
        break;
    case Resposta::Desconhecido:
        t = QStringLiteral("CÓDIGO DESCONHECIDO: %1").arg(l.codigo);
        break;
    }
    const Cores c = coresDe(l.resposta);
    lbResposta->setText(t);
    lbResposta->setProperty("resposta", int(l.resposta));
    lbResposta->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; }")
                                  .arg(QLatin1String(c.fundo), QLatin1String(c.texto)));
    sinal::toca(l.resposta);
}

// Adds one reading to the grid, at the top or at the end. The cells must follow the column order
// given to grade in montaTela; the answer, column 3, is made last because it also gets colours.
void TfInvFisico::adicionaLinha(const Leitura &l, bool noTopo)
{
    const int r = noTopo ? 0 : gdLeit->rowCount();
    gdLeit->insertRow(r);
    gdLeit->setItem(r, 0, celula(conv::formatDate(l.data)));
    gdLeit->setItem(r, 1, celula(l.hora));
    gdLeit->setItem(r, 2, celula(l.codigo));
    gdLeit->setItem(r, 4, celula(l.descr));
    gdLeit->setItem(r, 5, celula(nomeUnidade(l.idLoc)));
    QString resp = textoResposta(l.resposta);
    // This answer names the unit where the item is registered (idReg), while column 5 shows the
    // one where it was read (idLoc). An item of "Sala 1" read in "Sala 2" shows "Registrado em:
    // Sala 1" beside "Sala 2".
    if (l.resposta == Resposta::OutraUnidade)
        resp = QStringLiteral("Registrado em: %1").arg(nomeUnidade(l.idReg));
    auto *ri = celula(resp);
    ri->setBackground(QColor(QLatin1String(coresDe(l.resposta).fundo)));
    ri->setForeground(QColor(QLatin1String(coresDe(l.resposta).texto)));
    gdLeit->setItem(r, 3, ri);
}

// Works out the reconciliation of the current count and fills the totals grid: one row per unit in
// the order of conciliacao_.unidades, then the total of the count. mostraDetalhe finds its lists
// by row number, so this order must hold and the grid must not be sorted. For a new count both
// grids are left empty.
void TfInvFisico::atualizaConciliacao()
{
    gdConc->setRowCount(0);
    gdDet->setRowCount(0);
    if (!contagem_.id)
        return;
    conciliacao_ = concilia(DM->DBCON, contagem_.id);
    auto linha = [this](const QString &nome, const ResultadoUnidade &u) {
        const int r = gdConc->rowCount();
        gdConc->insertRow(r);
        gdConc->setItem(r, 0, celula(nome));
        // In the order of the headings after the unit name: n[0] goes to column 1 and n[4] to
        // column 5. Except for the expected items, the figures are the lengths of the lists
        // mostraDetalhe shows.
        const int n[] = {u.esperados, int(u.encontrados.size()), int(u.outraUnidade.size()),
                         int(u.naoEncontrados.size()), int(u.desconhecidos.size())};
        for (int c = 0; c < 5; ++c)
            gdConc->setItem(r, c + 1, celula(conv::formatInteger(n[c]), true));
    };
    for (const ResultadoUnidade &u : std::as_const(conciliacao_.unidades))
        linha(nomeUnidade(u.idLoc), u);
    linha(QStringLiteral("Total da contagem"), conciliacao_.total);
    QFont f = gdConc->font();
    f.setBold(true);
    for (int c = 0; c < 6; ++c)
        gdConc->item(gdConc->rowCount() - 1, c)->setFont(f);
    // Selecting the total row sets off itemSelectionChanged, and so mostraDetalhe fills the lower
    // grid. conciliacao_ and the rows must both be in place by now.
    gdConc->selectRow(gdConc->rowCount() - 1);
    // As high as its rows (up to eight), so the lists below get the rest.
    const int shown = std::min(gdConc->rowCount(), 8);
    // With three units there are four rows of 22 pixels, 88 plus the heading and the frame. With
    // twelve units the thirteen rows are held to eight, 176 pixels, and the grid scrolls.
    gdConc->setFixedHeight(gdConc->horizontalHeader()->height() +
                           shown * gdConc->verticalHeader()->defaultSectionSize() + 2 * gdConc->frameWidth() +
                           (gdConc->horizontalScrollBar()->isVisible() ? gdConc->horizontalScrollBar()->height() : 0));
}

// Lists the items behind the selected row of totals. Row r stands for unidades.at(r), and the row
// after the last unit for the whole count: with three units, rows 0 to 2 are units and row 3 is
// the total.
void TfInvFisico::mostraDetalhe()
{
    gdDet->setRowCount(0);
    const int r = gdConc->currentRow();
    // While the totals grid is being emptied or has no rows, the current row is -1 and there is
    // nothing to show. Equality with the size is let through because it is the total row.
    if (r < 0 || r > conciliacao_.unidades.size())
        return;
    const ResultadoUnidade &u = r < conciliacao_.unidades.size() ? conciliacao_.unidades.at(r) : conciliacao_.total;
    // Adds one line to the lower grid. An id of 0 for either unit leaves that cell empty through
    // nomeUnidade.
    auto linha = [this](const QString &res, Resposta cor, const QString &cod, const QString &descr, qint64 reg,
                        qint64 lido, const QDate &data) {
        const int n = gdDet->rowCount();
        gdDet->insertRow(n);
        auto *ri = celula(res);
        ri->setBackground(QColor(QLatin1String(coresDe(cor).fundo)));
        ri->setForeground(QColor(QLatin1String(coresDe(cor).texto)));
        gdDet->setItem(n, 0, ri);
        gdDet->setItem(n, 1, celula(cod));
        gdDet->setItem(n, 2, celula(descr));
        gdDet->setItem(n, 3, celula(nomeUnidade(reg)));
        gdDet->setItem(n, 4, celula(nomeUnidade(lido)));
        gdDet->setItem(n, 5, celula(conv::formatDate(data)));
    };
    gdDet->setUpdatesEnabled(false);
    // What needs attention comes first and the items found in place come last. The Resposta passed
    // here just picks a colour: items not found take red, and unknown codes take the blue of
    // JaLido, which keeps the two groups apart, although in the readings grid an unknown code is
    // red.
    for (const ItemConciliado &i : u.outraUnidade)
        linha(QStringLiteral("Em outra unidade"), Resposta::OutraUnidade, i.cod, i.descr, i.idReg, i.idLido, i.data);
    for (const ItemConciliado &i : u.naoEncontrados)
        linha(QStringLiteral("Não encontrado"), Resposta::Desconhecido, i.cod, i.descr, i.idReg, 0, {});
    for (const Leitura &l : u.desconhecidos)
        linha(QStringLiteral("Código desconhecido"), Resposta::JaLido, l.codigo, {}, 0, l.idLoc, l.data);
    for (const ItemConciliado &i : u.encontrados)
        linha(QStringLiteral("Encontrado"), Resposta::Aqui, i.cod, i.descr, i.idReg, i.idLido, i.data);
    gdDet->setUpdatesEnabled(true);
}

// Carries the result of the count over to the stored items, after the user has seen how many it
// affects. It does nothing unless the count is open, so an applied one is not applied again from
// here.
void TfInvFisico::aplicaConciliacao()
{
    if (!contagem_.id || contagem_.situa != Aberta)
        return;
    // Worked out anew, so the numbers in the question include readings made since the tab was last
    // refreshed.
    atualizaConciliacao();
    const int mover = int(conciliacao_.total.outraUnidade.size());
    const int marcar = int(conciliacao_.total.naoEncontrados.size());
    if (!Confirma(QStringLiteral("Transferir %1 item(ns) encontrado(s) em outra unidade para a unidade onde foram "
                                 "lidos, com a data da leitura, e marcar %2 item(ns) não encontrado(s) com a "
                                 "situação \"Em Desuso\"?\nOs códigos desconhecidos continuam listados. Depois "
                                 "disso a contagem não recebe mais leituras.")
                      .arg(mover)
                      .arg(marcar),
                  QStringLiteral("Aplicar conciliação")))
        return;
    // The closing message uses the numbers aplica returns, not the ones in the question, so it
    // tells what was done rather than what was foreseen.
    const Aplicacao a = aplica(DM->DBCON, contagem_.id, sUsuario);
    MensagemSimples(QStringLiteral("Conciliação aplicada: %1 item(ns) transferido(s), %2 marcado(s) como não "
                                   "encontrado(s).")
                        .arg(a.movidos)
                        .arg(a.marcados));
    // The stored state has changed: the list is rebuilt for its label, and the count is loaded
    // again so that the form follows its new state.
    carregaLista(contagem_.id);
    contagemEscolhida();
}

// Used for both printing and PDF, so the two reports get the same options. Their buttons are
// disabled for a new count, so contagem_.id is that of a stored one here.
OpcoesRelatorio TfInvFisico::opcoesRelatorio() const
{
    OpcoesRelatorio o;
    o.tipo = TipoRelatorio::InventarioFisico;
    o.contagem = contagem_.id;
    o.orgao = orgaoConfigurado();
    o.usuario = sUsuario;
    return o;
}
