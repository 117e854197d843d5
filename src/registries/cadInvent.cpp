#include "cadInvent.h"
#include "InventoryImportDialog.h"
#include "LongSpinBox.h"
#include "MyComboBox2022.h"
#include "core/Depreciacao.h"
#include "core/ListasCodigo.h"
#include "data/Conversion.h"
#include "data/DtMod.h"
#include "data/Transferencia.h"
#include "exchange/InventoryRules.h"
#include "ui/funcoes.h"
#include "widgets/DateEdit.h"
#include "widgets/GridExport.h"
#include "widgets/LoadProgress.h"
#include "widgets/TableLayout.h"
#include <QAction>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>
#include <iterator>

// The history in the order "ORDER BY id_inv, data, tp_reg" gives: the rows read when the
// form opened by item, date and kind; rows written since then after them, in the order
// they were written (as rows appended to an ordered query show).
class HistoryOrder : public QSortFilterProxyModel
{
public:
    HistoryOrder(Dataset *ds, QObject *parent) : QSortFilterProxyModel(parent), ds_(ds) {}
    void setReadRows(int handles) { readRows_ = handles; }
    // The row header is a bare indicator, as in the item grid: no row numbers.
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Vertical && role == Qt::DisplayRole)
            return {};
        return QSortFilterProxyModel::headerData(section, o, role);
    }

protected:
    bool lessThan(const QModelIndex &a, const QModelIndex &b) const override
    {
        const int ha = ds_->handleOfRow(a.row());
        const int hb = ds_->handleOfRow(b.row());
        const bool newA = ha >= readRows_, newB = hb >= readRows_;
        if (newA != newB)
            return newB;
        if (!newA) {
            if (fields_[0] < 0)
                for (int i = 0; i < 3; ++i)
                    fields_[i] = ds_->fieldIndex(QStringList{"id_inv", "data", "tp_reg"}[i]);
            for (int f : fields_)
                if (const int c = compareCells(ds_->cell(ha, f), ds_->cell(hb, f)))
                    return c < 0;
        }
        return ha < hb;
    }

private:
    Dataset *ds_;
    int readRows_ = 0;
    mutable int fields_[3] = {-1, -1, -1};
};

namespace
{

using inventory::kAtivo;
using inventory::kSitua;
using inventory::kTpIncor;

// Dates the form writes: the date, or NULL for an empty edit.
QVariant dateValue(const DateEdit *e)
{
    const QDate d = e->date();
    return d.isNull() ? QVariant() : QVariant(d);
}

qint64 codeValue(const TMyComboBox *cb)
{
    return cb->CodigoIndex().toLongLong();
}

} // namespace

TfcadInvent::TfcadInvent(QWidget *parent) : RecordForm("Cadastro de Bens e Materiais", "select * from tbInvent", parent)
{
    setObjectName("fcadInvent");

    qyRec->addLookupField("categ", "id_cat", DM->qyCat, "id", "descr");
    qyRec->addLookupField("local", "id_local", DM->qyLoc, "id", "descr");

    // All movement rows, shown item by item through the row filter. They are read in the
    // table's order and the history grid orders each item's few rows (HistoryOrder): asking
    // SQLite for "ORDER BY id_inv, data, tp_reg" walks the index on those columns with one
    // table lookup per row, five to ten times the plain scan of a million rows.
    qyMov = new Dataset(DM->DBCON, "select * from plMovimento", this);
    qyMov->setObjectName("qyMov");
    // The text of each movement kind, and the unit's name.
    qyMov->addCalcField("ds_reg", [](const Dataset &ds, int handle) {
        return descricaoRegistro(ds.valueAt(handle, ds.fieldIndex("tp_reg")).toString());
    });
    qyMov->addLookupField("ds_loc", "id_loc", DM->qyLoc, "id", "descr");
    // Nothing of the history shows before an item is loaded; filtering from the start spares
    // a grid of every movement row that nobody sees before the include request empties it.
    qyMov->setFilterText(" id_inv = -1");
    dsMov = new DatasetModel(qyMov, this);
    dsMov->setObjectName("dsMov");

    buildView();

    auto text = [](QLineEdit *e) { return [e] { return QVariant(e->text()); }; };
    auto index = [](QComboBox *c) { return [c] { return QVariant(c->currentIndex()); }; };
    auto date = [](DateEdit *e) { return [e](const QVariant &v) { e->setDate(v.toDate()); }; };
    auto code = [](TMyComboBox *c) { return [c](const QVariant &v) { c->setCodigoIndex(v.toString()); }; };
    auto dated = [](DateEdit *e) { return [e] { return !e->isEmpty(); }; };
    configure({
        .recordName = "Inventário",
        .codeEdit = edCod,
        .required = {{.widget = edCod, .label = "Código"},
                     {.widget = edDESCR, .label = "Descrição do Inventário (Bem)"},
                     {.widget = cbIDCAT, .label = "Categoria"},
                     {.widget = cbIDLOC, .label = "Local"},
                     {.widget = edDTINCOR, .label = "Data da Incorporação", .filled = dated(edDTINCOR)}},
        .write =
            {
                {.column = "descr", .widget = edDESCR, .read = text(edDESCR)},
                {.column = "cod", .widget = edCod, .read = text(edCod)},
                {.column = "id_cat", .widget = cbIDCAT, .read = [this] { return QVariant(codeValue(cbIDCAT)); }},
                {.column = "id_local", .widget = cbIDLOC, .read = [this] { return QVariant(codeValue(cbIDLOC)); }},
                {.column = "dt_comp", .widget = edDTCOM, .read = [this] { return dateValue(edDTCOM); }},
                {.column = "vl_comp", .widget = edVLCOM, .read = [this] { return QVariant(edVLCOM->value()); }},
                {.column = "vid_util", .widget = edVIDUTIL, .read = [this] { return QVariant(edVIDUTIL->value()); }},
                {.column = "situa", .widget = cbSITUA, .read = index(cbSITUA)},
                {.column = "ativo", .widget = cbAtivo, .read = index(cbAtivo)},
                {.column = "dt_man", .widget = edDTMAN, .read = [this] { return dateValue(edDTMAN); }},
                {.column = "dt_incor", .widget = edDTINCOR, .read = [this] { return dateValue(edDTINCOR); }},
                {.column = "tp_incor", .widget = cbTPINCOR, .read = index(cbTPINCOR)},
                {.column = "obs", .widget = edOBS, .read = [this] { return QVariant(edOBS->toPlainText()); }},
            },
        .load =
            {
                {.column = "descr", .widget = edDESCR},
                {.column = "cod", .widget = edCod},
                {.column = "ativo", .widget = cbAtivo},
                {.column = "obs", .widget = edOBS},
                {.column = "situa", .widget = cbSITUA},
                {.column = "tp_incor", .widget = cbTPINCOR},
                {.column = "vl_comp", .widget = edVLCOM},
                {.column = "vid_util",
                 .widget = edVIDUTIL,
                 .load = [this](const QVariant &v) { edVIDUTIL->setValue(v.toLongLong()); }},
                {.column = "id_cat", .widget = cbIDCAT, .load = code(cbIDCAT)},
                {.column = "id_local", .widget = cbIDLOC, .load = code(cbIDLOC)},
                {.column = "dt_comp", .widget = edDTCOM, .load = date(edDTCOM)},
                {.column = "dt_man", .widget = edDTMAN, .load = date(edDTMAN)},
                {.column = "dt_incor", .widget = edDTINCOR, .load = date(edDTINCOR)},
            },
        // The lists with fixed entries go back to their first one in afterLimpa, the
        // code-keyed ones to nothing chosen.
        .clear = {edDESCR, edCod, edDTCOM, edDTMAN, edDTINCOR, edVLCOM, edVLDEP, edOBS},
        .focus = edDESCR,
        // An item with history stays: its movement rows would name an item that is gone.
        .usedBy = {{"plMovimento", "id_inv", "movimento", "movimentos"}},
        .inUseText = "Há histórico para este Item. Ele não poder ser excluído!",
    });

    for (QWidget *w : {static_cast<QWidget *>(edCod), static_cast<QWidget *>(cbIDLOC),
                       static_cast<QWidget *>(edDTINCOR), static_cast<QWidget *>(cbTPINCOR)})
        bindEnter(w);
}

TfcadInvent::~TfcadInvent() = default;

// ---- the view

namespace
{

// A caption above its control, in one cell of the tab's grid.
void addField(QGridLayout *grid, int row, int col, int span, QLabel *label, QWidget *w)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(1);
    box->addWidget(label);
    box->addWidget(w);
    grid->addLayout(box, row, col, 1, span);
}

} // namespace

void TfcadInvent::buildView()
{
    // Panel1: what identifies the item.
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(8, 3, 8, 3);
    top->setSpacing(6);
    edDESCR = makeEdit("edDESCR", "(Descrição)", inventory::kDescrLength);
    edCod = makeEdit("edCod", "(Código)", inventory::kCodLength);
    edCod->setFixedWidth(edCod->fontMetrics().horizontalAdvance("WWWWWWWW") + 16);
    makeIdEdit();
    top->addWidget(makeLabel("Label1", "Descrição:", edDESCR));
    top->addWidget(edDESCR, 1);
    top->addSpacing(6);
    top->addWidget(makeLabel("Label2", "Código", edCod));
    top->addWidget(edCod);
    top->addSpacing(6);
    top->addWidget(makeLabel("Label5", "Ident.:", edID));
    top->addWidget(edID);
    auto *importar = new QPushButton("Importar itens…", Panel1);
    importar->setObjectName("btImportarItens");
    importar->setFocusPolicy(Qt::NoFocus);
    connect(importar, &QPushButton::clicked, this,
            [this] { guarded([this] { importInventoryItems(this, *qyRec, *qyMov, *DM->qyCat, *DM->qyLoc); }); });
    top->addWidget(importar);

    // pcInv: the item's data and its history.
    pcInv = new QTabWidget(this);
    pcInv->setObjectName("pcInv");
    // As tall as its fields need, so the item grid below keeps the rest of the window.
    pcInv->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    tsCad = new QWidget;
    tsCad->setObjectName("tsCad");
    tsHist = new QWidget;
    tsHist->setObjectName("tsHist");
    pcInv->addTab(tsCad, "Dados do Cadastro");
    pcInv->addTab(tsHist, "Histórico");

    cbIDCAT = new TMyComboBox(tsCad);
    cbIDCAT->setObjectName("cbIDCAT");
    cbIDCAT->setMaxVisibleItems(20);

    edDTCOM = new DateEdit(tsCad);
    edDTCOM->setObjectName("edDTCOM");

    edVLCOM = new QDoubleSpinBox(tsCad);
    edVLCOM->setObjectName("edVLCOM");
    edVLCOM->setDecimals(2);
    edVLCOM->setRange(-999999999999.99, 999999999999.99);
    edVLCOM->setGroupSeparatorShown(true);
    edVLCOM->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edVLCOM->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edVLCOM->setValue(0);

    cbSITUA = new QComboBox(tsCad);
    cbSITUA->setObjectName("cbSITUA");
    cbSITUA->addItems(kSitua);

    edVIDUTIL = new LongSpinBox(tsCad);
    edVIDUTIL->setObjectName("edVIDUTIL");
    edVIDUTIL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    edVLDEP = new QLineEdit(tsCad);
    edVLDEP->setObjectName("edVLDEP");
    edVLDEP->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    showReadOnly(edVLDEP);

    cbAtivo = new QComboBox(tsCad);
    cbAtivo->setObjectName("cbAtivo");
    cbAtivo->addItems(kAtivo);

    edDTMAN = new DateEdit(tsCad);
    edDTMAN->setObjectName("edDTMAN");
    edDTMAN->setTodayButton(true);

    cbIDLOC = new TMyComboBox(tsCad);
    cbIDLOC->setObjectName("cbIDLOC");
    cbIDLOC->setMaxVisibleItems(20);

    edDTINCOR = new DateEdit(tsCad);
    edDTINCOR->setObjectName("edDTINCOR");

    cbTPINCOR = new QComboBox(tsCad);
    cbTPINCOR->setObjectName("cbTPINCOR");
    cbTPINCOR->addItems(kTpIncor);

    edOBS = makeMemo("edOBS", inventory::kObsLength);
    edOBS->setParent(tsCad);
    // Two lines show; a longer note scrolls.
    edOBS->setMinimumSize(0, 0);
    edOBS->setFixedHeight(edOBS->fontMetrics().lineSpacing() * 2 + 12);

    auto *grid = new QGridLayout(tsCad);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    // Read left to right, top to bottom, in the Tab order.
    addField(grid, 0, 0, 2, makeLabel("Label6", "Categoria:", cbIDCAT), cbIDCAT);
    addField(grid, 0, 2, 1, makeLabel("Label7", "Dt. da Compra:", edDTCOM), edDTCOM);
    addField(grid, 0, 3, 1, makeLabel("Label8", "Valor de Compra:", edVLCOM), edVLCOM);
    addField(grid, 1, 0, 1, makeLabel("Label10", "Conservação:", cbSITUA), cbSITUA);
    addField(grid, 1, 1, 1, makeLabel("Label9", "Vida Útill (Anos):", edVIDUTIL), edVIDUTIL);
    addField(grid, 1, 2, 1, makeLabel("Label11", "Valor Depreciado (Linear):", edVLDEP), edVLDEP);
    addField(grid, 1, 3, 1, makeLabel("Label3", "Situação:", cbAtivo), cbAtivo);
    addField(grid, 2, 0, 1, makeLabel("Label13", "Últ. Manutenção:", edDTMAN), edDTMAN);
    addField(grid, 2, 1, 2, makeLabel("Label14", "Localização:", cbIDLOC), cbIDLOC);
    addField(grid, 2, 3, 1, makeLabel("Label12", "Incorporado em:", edDTINCOR), edDTINCOR);
    addField(grid, 3, 0, 1, makeLabel("Label15", "Motivo:", cbTPINCOR), cbTPINCOR);
    // The note's caption beside it: the line is no taller than the memo.
    auto *obs = new QHBoxLayout;
    obs->setSpacing(6);
    obs->addWidget(makeLabel("Label4", "Obs.", edOBS), 0, Qt::AlignTop);
    obs->addWidget(edOBS, 1);
    grid->addLayout(obs, 3, 1, 1, 3, Qt::AlignBottom);

    // DBGrid1: the loaded item's movements.
    DBGrid1 = new QTableView(tsHist);
    DBGrid1->setObjectName("DBGrid1");
    dsMov->setColumns({
        hiddenColumn("id"),
        hiddenColumn("id_inv"),
        gridColumn("tp_reg", "Movimento", 204, {}, listaTipoMovimento()),
        gridColumn("data", "Data"),
        hiddenColumn("ds_reg"),
        gridColumn("ds_loc", "Unidade", 265),
        gridColumn("id_loc", "Unidade (Ident.)"),
        hiddenColumn("st_ini"),
        hiddenColumn("st_fim"),
        gridColumn("nt_reg", "Natureza"),
        gridColumn("cd_mov", "Cód. Movimento"),
        gridColumn("valor", "Valor", -1, ",0.00"),
        gridColumn("obs", "Observações", 300),
        hiddenColumn("dt_inc"),
        hiddenColumn("us_inc"),
    });
    historyOrder_ = new HistoryOrder(qyMov, this);
    historyOrder_->setSourceModel(dsMov);
    historyOrder_->setDynamicSortFilter(true);
    historyOrder_->sort(0);
    DBGrid1->setModel(historyOrder_);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setAlternatingRowColors(true);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    DBGrid1->verticalHeader()->setFixedWidth(14);
    DBGrid1->horizontalHeader()->setHighlightSections(false);
    fitColumns(DBGrid1, *dsMov);
    addExportCommand(DBGrid1);
    connect(dsMov, &QAbstractItemModel::modelReset, this, [this] { fitColumns(DBGrid1, *dsMov); });
    // The movements are read in the background: every one read is ordered by item, date and
    // kind; the export waits for the last.
    connect(qyMov, &Dataset::loadFinished, this, [this] { historyOrder_->setReadRows(qyMov->handleCount()); });
    // In the corner of the tabs, where it takes no room from the edit area.
    auto *progress = new LoadProgress(pcInv);
    progress->setMaximumWidth(260);
    pcInv->setCornerWidget(progress, Qt::TopRightCorner);
    progress->follow(qyMov, {DBGrid1->findChild<QAction *>("actExportar")});
    auto *hist = new QVBoxLayout(tsHist);
    hist->setContentsMargins(0, 0, 0, 0);
    hist->addWidget(DBGrid1);

    editArea()->addWidget(Panel1, 0, 0);
    editArea()->addWidget(pcInv, 1, 0);

    makeGrid(QList<ColumnSpec>{
                 gridColumn("id", "Ident."),
                 gridColumn("cod", "Código", 160),
                 gridColumn("descr", "Descrição", 300),
                 hiddenColumn("id_cat"),
                 gridColumn("categ", "Categoria", 210),
                 hiddenColumn("id_local"),
                 gridColumn("local", "Localização", 210),
                 gridColumn("dt_comp", "Dt. da Compra"),
                 gridColumn("vl_comp", "Valor de Compra", -1, ",0.00"),
                 gridColumn("vid_util", "Vida Útil (Anos)"),
                 gridColumn("situa", "Conservação", -1, {}, kSitua),
                 gridColumn("dt_man", "Últ. Manutenção"),
                 gridColumn("id_man", "Manutenção (Ident.)"),
                 gridColumn("dt_incor", "Incorporado em"),
                 gridColumn("tp_incor", "Motivo", -1, {}, kTpIncor),
                 gridColumn("ativo", "Situação", -1, {}, kAtivo),
                 gridColumn("obs", "Observações", 300),
             } +
             auditColumns());

    // edVLDEP is read-only: no stop of its own.
    QWidget *order[] = {edDESCR, edCod,   cbIDCAT, edDTCOM,   edVLCOM,   cbSITUA, edVIDUTIL,
                        cbAtivo, edDTMAN, cbIDLOC, edDTINCOR, cbTPINCOR, edOBS};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// ---- life of the form

void TfcadInvent::FormCreate()
{
    // A million movement rows and the items: read while the form answers, the movements
    // first, the longest read. A write waits for the last row, so every row meanwhile is one
    // read.
    historyOrder_->setReadRows(INT_MAX);
    qyMov->openInBackground();
    DM->qyCat->open();
    DM->qyLoc->open();
    qyRec->openInBackground();
    fillCombos();
    pcInv->setCurrentWidget(tsCad);
}

void TfcadInvent::FormClose()
{
    qyMov->close();
    qyRec->close();
    DM->qyCat->close();
    DM->qyLoc->close();
}

void TfcadInvent::fillCombos()
{
    // Every row, in the order the query gives them; once for the life of the form.
    for (const auto &[ds, cb] : {std::pair{DM->qyCat, cbIDCAT}, std::pair{DM->qyLoc, cbIDLOC}}) {
        const int descr = ds->fieldIndex("descr");
        const int id = ds->fieldIndex("id");
        const int n = ds->rowCount();
        for (int row = 0; row < n; ++row)
            cb->AppendItem(ds->value(row, descr).toString(), ds->value(row, id).toString());
    }
}

// ---- the record steps

bool TfcadInvent::Valida()
{
    edDESCR->setFocus(); // where the focus stays when every field is filled
    return RecordForm::Valida();
}

void TfcadInvent::afterLimpa()
{
    cbIDCAT->setCurrentIndex(-1);
    cbIDLOC->setCurrentIndex(-1);
    edVIDUTIL->setValue(0);
    cbSITUA->setCurrentIndex(0);
    cbAtivo->setCurrentIndex(0);
    cbTPINCOR->setCurrentIndex(0);
}

void TfcadInvent::Carrega()
{
    RecordForm::Carrega(); // the controls in order, then edID outside include mode
    // A life beyond the int range depreciates as the longest one (nothing in practice).
    const int vida = int(qBound(qint64(INT_MIN), edVIDUTIL->value(), qint64(INT_MAX)));
    edVLDEP->setText(valorDepreciado(edVLCOM->value(), vida, edDTCOM->date(), QDate::currentDate()));
    if (nModo != 1)
        filterHistory(edID->text());
}

QString TfcadInvent::valorDepreciado(double valor, int vidaUtil, const QDate &compra, const QDate &hoje)
{
    // Without a purchase date or a useful life there is no rate: nothing shown.
    const Depreciacao d = calculaDepreciacao(valor, vidaUtil, compra, hoje);
    return d.calculada ? conv::formatReal(d.liquido) : QString();
}

QString TfcadInvent::descricaoRegistro(const QString &tpReg)
{
    bool ok = false;
    const int n = tpReg.toInt(&ok);
    return ok && n > 0 && n < listaTipoMovimento().size() ? listaTipoMovimento()[n] : QString();
}

void TfcadInvent::filterHistory(const QString &id)
{
    qyMov->setFilterText(" id_inv = " + id);
}

void TfcadInvent::onIncludeMessage()
{
    qyMov->setFilterText(" id_inv = -1");
}

void TfcadInvent::gdRecDblClick()
{
    if (qyRec->rowCount() > 0)
        Carrega();
    qtModoInc = 0;
}

bool TfcadInvent::confirmExtra()
{
    if (nModo == 3)
        return true;
    novoLocal_ = codeValue(cbIDLOC);
    localAnterior_ = nModo == 1 ? -1 : qyRec->value("id_local").toLongLong();
    if (localAnterior_ == -1 || novoLocal_ == localAnterior_)
        return true;
    if (!Confirma("Mudar o Local atual do item sleceionado?", "Mudança de Local"))
        return false;
    // The move is dated with the day it happened: not before the item was incorporated,
    // not in the future.
    const QDate hoje = QDate::currentDate();
    const QDate incorporado = edDTINCOR->date();
    const QDate desde = incorporado.isValid() && incorporado < hoje ? incorporado : hoje;
    dataTransferencia_ = presenter().askDate("Mudança de Local", "Data da transferência:", hoje, desde, hoje);
    if (!dataTransferencia_.isValid())
        return false;
    if (dataTransferencia_ < desde || dataTransferencia_ > hoje) {
        Aviso(QStringLiteral("A data da transferência deve estar entre %1 e %2.")
                  .arg(conv::formatDate(desde), conv::formatDate(hoje)));
        return false;
    }
    return true;
}

bool TfcadInvent::moving() const
{
    return nModo == 2 && localAnterior_ != -1 && novoLocal_ != localAnterior_;
}

void TfcadInvent::writeColumns()
{
    RecordForm::writeColumns();
    // The row keeps its unit: the move itself is transfereItem's, after the row is posted.
    if (moving())
        qyRec->setValue("id_local", localAnterior_);
}

bool TfcadInvent::Grava()
{
    if (!RecordForm::Grava())
        return false;
    // The move was written past the form's queries: read the item and its history again.
    if (movedNow_) {
        movedNow_ = false;
        guarded([this] {
            reloadRows();
            // The two rows just written are the table's last: they stay after the others.
            historyOrder_->setReadRows(qyMov->handleCount() - 2);
        });
    }
    return true;
}

void TfcadInvent::reloadRows()
{
    RecordForm::reloadRows();
    qyMov->close();
    qyMov->open();
    historyOrder_->setReadRows(qyMov->handleCount());
}

void TfcadInvent::afterPost()
{
    movedNow_ = false;
    if (novoLocal_ == localAnterior_)
        return;
    const qint64 idInv = qyRec->value("id").toLongLong();
    if (localAnterior_ == -1) {
        appendMovimento(idInv, novoLocal_, "1", "C", dateValue(edDTINCOR)); // acquired when incorporated
    } else {
        // Checks inside the transaction that the item is still in its former unit
        // (DbConflict when another copy moved it meanwhile).
        transfereItem(DM->DBCON, idInv, localAnterior_, novoLocal_, dataTransferencia_, sUsuario);
        movedNow_ = true;
    }
}

void TfcadInvent::appendMovimento(qint64 idInv, qint64 idLoc, const QString &tpReg, const QString &ntReg,
                                  const QVariant &data)
{
    qyMov->append();
    qyMov->setValue("id_inv", idInv);
    qyMov->setValue("id_loc", idLoc);
    qyMov->setValue("tp_reg", tpReg);
    qyMov->setValue("nt_reg", ntReg);
    qyMov->setValue("st_ini", "N");
    qyMov->setValue("st_fim", "N");
    qyMov->setValue("data", data);
    qyMov->setValue("dt_inc", QDate::currentDate());
    qyMov->setValue("us_inc", sUsuario);
    qyMov->post();
}
