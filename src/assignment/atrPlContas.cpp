/*
 * Builds the edit form and grid over atrPlContas and leaves the record steps to RecordForm, which
 * gets its rules through configure(). The constructor wires controls, lookup columns and the write
 * list but opens no dataset; FormCreate does that, and FormClose closes the same five. Typed
 * values go from the controls through the write list to the table, while the grid reads qyRec plus
 * names looked up in the data module's queries. Ctrl+Delete in the grid takes its own path, from
 * eventFilter to gdRecDeleteKey.
 */
#include "atrPlContas.h"
#include "core/ListasCodigo.h"
#include "core/traducao.h"
#include "data/Conversion.h"
#include "data/DtMod.h"
#include "ui/funcoes.h"
#include "widgets/LookupCombo.h"
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace
{
// A number edit showing ",0.00" in the locale's separators. The value itself keeps every
// decimal typed: money is stored unrounded.
class ValueEdit : public QDoubleSpinBox
{
public:
    explicit ValueEdit(QWidget *parent) : QDoubleSpinBox(parent)
    {
        // The spin box rounds its value to this many places, so the default of 2 would turn a
        // typed 1.239 into 1.24.
        setDecimals(9);
        // Without a range of its own the box would stop at 0 to 99.99 and refuse negative amounts.
        setRange(-1e15, 1e15);
        setButtonSymbols(QAbstractSpinBox::NoButtons);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Text still incomplete when editing ends, such as an emptied field, goes back to the last
        // valid value instead of becoming 0.
        setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    }
    QString textFromValue(double v) const override { return conv::formatReal(v); }
    double valueFromText(const QString &text) const override { return conv::parseReal(text).value_or(0); }
    // Judges the text after each keystroke: a character that can't belong to a number is refused
    // at once, while a number not yet complete stays Intermediate so typing can go on. With a
    // comma as decimal separator, "12a" is Invalid, "1,2,3" is Intermediate and "1,25" is
    // Acceptable.
    QValidator::State validate(QString &text, int &) const override
    {
        const QLocale l = locale();
        const QString t = text.trimmed();
        if (t.isEmpty() || t == l.negativeSign())
            return QValidator::Intermediate;
        for (int i = 0; i < t.size(); ++i) {
            const QChar c = t.at(i);
            // A minus counts only in first place; the plain hyphen is taken as well, since a
            // locale's negative sign can be another character.
            const bool sign = i == 0 && (t.mid(0, 1) == l.negativeSign() || c == '-');
            if (!c.isDigit() && !sign && QString(c) != l.decimalPoint() && QString(c) != l.groupSeparator())
                return QValidator::Invalid;
        }
        bool ok = false;
        l.toDouble(t, &ok);
        return ok ? QValidator::Acceptable : QValidator::Intermediate;
    }
};
} // namespace

QString TfatrPlContas::comptText(const QVariant &compt)
{
    bool ok = false;
    // A failed conversion also returns 0, so ok has to be tested with the number; otherwise a
    // non-numeric value would read as "Mês Anterior".
    const qlonglong n = compt.isValid() ? compt.toLongLong(&ok) : -1;
    if (ok && n == 0)
        return "Mês Anterior";
    if (ok && n == 2)
        return "Próximo Mês";
    // Code 1 ends here, and so do -1, an invalid value and text that is no number.
    return "Mês Atual";
}

QString TfatrPlContas::QYRECCalcFields(const Dataset &ds, int handle)
{
    // Reads the row of the given handle, which need not be the current record.
    return comptText(ds.valueAt(handle, ds.fieldIndex("compt")));
}

TfatrPlContas::TfatrPlContas(QWidget *parent)
    : RecordForm("Atribuição de Plano de Contas", "select * from atrPlContas", parent)
{
    qyRec->setObjectName("QYREC");
    dsRec->setObjectName("DSREC");
    // The combos list from these two datasets, owned by the form, while the grid's name columns
    // use DM->qyLoc and DM->qyPLC; both pairs must be open for the form to show everything.
    TBLOC = new Dataset(DM->DBCON, "select * from tbLocal", this);
    TBLOC->setObjectName("TBLOC");
    TBPLC = new Dataset(DM->DBCON, "select * from tbPlContas", this);
    TBPLC->setObjectName("TBPLC");

    cbIDLOC = new LookupCombo(this);
    cbIDLOC->setObjectName("cbIDLOC");
    cbIDLOC->setSource(TBLOC, "id", {"cod", "descr"}, "descr");
    cbIDPLC = new LookupCombo(this);
    cbIDPLC->setObjectName("cbIDPLC");
    cbIDPLC->setSource(TBPLC, "id", {"cod", "descr"}, "descr");
    cbCOMPT = new QComboBox(this);
    cbCOMPT->setObjectName("cbCOMPT");
    cbCOMPT->addItems(listaCompetencia());
    // Adding items to an empty combo selects the first one, so the choice is taken back here.
    cbCOMPT->setCurrentIndex(-1);
    edVLBAS = new ValueEdit(this);
    edVLBAS->setObjectName("edVLBAS");
    edVLBAS->setValue(0.0);
    makeIdEdit();
    Label1 = makeLabel("Label1", "Ponto:", cbIDLOC);
    Label2 = makeLabel("Label2", "Plano de Contas:", cbIDPLC);
    Label3 = makeLabel("Label3", "Competência:", cbCOMPT);
    Label4 = makeLabel("Label4", "Valor Base:", edVLBAS);
    Label5 = makeLabel("Label5", "Ident.:", edID);
    cbIDLOC->setMinimumWidth(300);
    cbIDPLC->setMinimumWidth(300);
    cbCOMPT->setMinimumWidth(150);
    edVLBAS->setMinimumWidth(150);

    QGridLayout *g = editArea();
    g->addWidget(Label1, 0, 0);
    g->addWidget(cbIDLOC, 0, 1);
    g->addWidget(Label5, 0, 2);
    g->addWidget(edID, 0, 3);
    g->addWidget(Label2, 1, 0);
    g->addWidget(cbIDPLC, 1, 1);
    g->addWidget(Label3, 2, 0);
    g->addWidget(cbCOMPT, 2, 1, Qt::AlignLeft);
    g->addWidget(Label4, 3, 0);
    g->addWidget(edVLBAS, 3, 1, Qt::AlignLeft);
    g->setColumnStretch(1, 1);

    // Names of the unit and the account come from the data module's shared queries.
    qyRec->addLookupField("local", "id_loc", DM->qyLoc, "id", "local");
    qyRec->addLookupField("plcnt", "id_plc", DM->qyPLC, "id", "descr");
    qyRec->addCalcField("compt_ds", &TfatrPlContas::QYRECCalcFields);
    // The competence shows as compt_ds, which also words the codes outside the list (an
    // assignment saved with none chosen is "Mês Atual").
    makeGrid(
        QList<ColumnSpec>{gridColumn("id", "Ident."), gridColumn("local", "Localização", 250),
                          gridColumn("plcnt", "Plano de Contas", 250), gridColumn("vl_bas", "Valor Base", -1, ",0.00"),
                          gridColumn("compt_ds", "Competência"), hiddenColumn("compt"),
                          gridColumn("id_loc", "Unidade (Ident.)"), gridColumn("id_plc", "Conta (Ident.)"),
                          gridColumn("vl_efet", "Valor Efetivo", -1, ",0.00"), gridColumn("dt_efet", "Efetivado em"),
                          gridColumn("st_ini", "St. Inicial"), gridColumn("st_fim", "St. Final")} +
        auditColumns(false));
    gdRec->setObjectName("GDREC");
    gdRec->setMinimumHeight(200);

    // Each write entry ties a column to its control, with read and load as the two directions;
    // vl_bas gives neither. For compt the list position itself is the stored code, so reordering
    // listaCompetencia() would change what saved rows mean and part them from comptText. The
    // unique pair names the same columns findCode searches by.
    configure({
        .recordName = "Atribuição",
        .required = {{.widget = cbIDLOC, .label = "Local"}, {.widget = cbIDPLC, .label = "Plano de Contas"}},
        .write =
            {
                {.column = "id_loc",
                 .widget = cbIDLOC,
                 .read = [this] { return QVariant(cbIDLOC->value().toLongLong()); },
                 .load = [this](const QVariant &v) { cbIDLOC->setValue(v); }},
                {.column = "id_plc",
                 .widget = cbIDPLC,
                 .read = [this] { return QVariant(cbIDPLC->value().toLongLong()); },
                 .load = [this](const QVariant &v) { cbIDPLC->setValue(v); }},
                {.column = "compt",
                 .widget = cbCOMPT,
                 .read = [this] { return QVariant(cbCOMPT->currentIndex()); },
                 .load = [this](const QVariant &v) { cbCOMPT->setCurrentIndex(v.isValid() ? v.toInt() : -1); }},
                {.column = "vl_bas", .widget = edVLBAS},
            },
        // Limpa only shows "(AUTOM)": the next assignment starts from the last values.
        .clear = {},
        .focusOnMode = false,
        .unique = {"id_loc", "id_plc"},
    });
    bindEnter(edVLBAS);

    // Each call puts its second widget right after its first, so the chain is built front to back;
    // the grid sits between the account and the competence.
    setTabOrder(cbIDLOC, cbIDPLC);
    setTabOrder(cbIDPLC, gdRec);
    setTabOrder(gdRec, cbCOMPT);
    setTabOrder(cbCOMPT, edVLBAS);
}

// The sources of names and lists open before qyRec, whose lookup fields draw on the shared
// queries.
void TfatrPlContas::FormCreate()
{
    DM->qyLoc->open();
    DM->qyPLC->open();
    TBPLC->open();
    TBLOC->open();
    qyRec->open();
    // Opening fills the lists; nothing is chosen until the user chooses.
    cbIDLOC->setCurrentIndex(-1);
    cbIDPLC->setCurrentIndex(-1);
}

void TfatrPlContas::FormClose()
{
    // Closed first, while the queries its lookup fields use are still open.
    qyRec->close();
    TBPLC->close();
    TBLOC->close();
    DM->qyLoc->close();
    DM->qyPLC->close();
}

// Looks for the chosen unit and account together; a row matching just one of them doesn't count.
bool TfatrPlContas::findCode()
{
    return qyRec->locate("id_loc", cbIDLOC->value(), "id_plc", cbIDPLC->value());
}

bool TfatrPlContas::eventFilter(QObject *watched, QEvent *event)
{
    // Only the grid's key presses are examined, so Ctrl+Delete in an edit keeps its usual meaning
    // there. Returning true keeps the key from the grid; a plain Delete goes on to RecordForm.
    if (watched == gdRec && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
            guarded([this] { gdRecDeleteKey(); });
            return true;
        }
    }
    return RecordForm::eventFilter(watched, event);
}

// Ctrl+Delete in the grid deletes the current assignment after one question, without the
// form's own steps: the controls keep what they show and the mode stays.
void TfatrPlContas::gdRecDeleteKey()
{
    // With an empty grid or no current row there is nothing to delete, so the question isn't
    // asked.
    if (qyRec->rowCount() == 0 || qyRec->recNo() < 0)
        return;
    if (Mensagem(tr1046("DeleteConfirm", "Excluir o registro?"), "Ordavel", MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    safeWrite([this] { qyRec->remove(); });
}
