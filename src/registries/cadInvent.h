#pragma once
// The inventory registry: items of tbInvent with their category and unit picked by name,
// the history of where each item stood (plMovimento), and its linear depreciation.
// Putting an item into a unit, or moving it, writes the movement rows in the same
// transaction as the item row.
#include "RecordForm.h"
#include <QDate>

class DateEdit;
class HistoryOrder;
class QDoubleSpinBox;
class QFrame;
class LongSpinBox;
class QTabWidget;
class TMyComboBox;

class TfcadInvent : public RecordForm
{
    Q_OBJECT
public:
    explicit TfcadInvent(QWidget *parent = nullptr);
    ~TfcadInvent() override;

    void FormCreate() override;
    void FormClose() override;

    // V - (V / (12 L)) M, M the whole months (of 30.4375 days) between the purchase and
    // today, in the locale's ",0.00"; empty when there is no purchase date or L is 0.
    static QString valorDepreciado(double valor, int vidaUtil, const QDate &compra, const QDate &hoje);
    // The text of a movement kind in the history.
    static QString descricaoRegistro(const QString &tpReg);

protected:
    bool Valida() override;
    void Carrega() override;
    void afterLimpa() override;
    bool confirmExtra() override;
    void writeColumns() override;
    void afterPost() override;
    bool Grava() override;
    void reloadRows() override;
    void onIncludeMessage() override;
    void gdRecDblClick() override;

private:
    void buildView();
    void fillCombos();
    void appendMovimento(qint64 idInv, qint64 idLoc, const QString &tpReg, const QString &ntReg, const QVariant &data);
    void filterHistory(const QString &id);

    // ---- components (object names are what tests and the main window find them by)
    Dataset *qyMov = nullptr;
    DatasetModel *dsMov = nullptr;
    QFrame *Panel1 = nullptr;
    QLineEdit *edDESCR = nullptr;
    QLineEdit *edCod = nullptr;
    QTabWidget *pcInv = nullptr;
    QWidget *tsCad = nullptr;
    QWidget *tsHist = nullptr;
    TMyComboBox *cbIDCAT = nullptr;
    DateEdit *edDTCOM = nullptr;
    QDoubleSpinBox *edVLCOM = nullptr;
    QComboBox *cbSITUA = nullptr;
    LongSpinBox *edVIDUTIL = nullptr;
    QLineEdit *edVLDEP = nullptr;
    QComboBox *cbAtivo = nullptr;
    DateEdit *edDTMAN = nullptr;
    TMyComboBox *cbIDLOC = nullptr;
    DateEdit *edDTINCOR = nullptr;
    QComboBox *cbTPINCOR = nullptr;
    QPlainTextEdit *edOBS = nullptr;
    QTableView *DBGrid1 = nullptr;
    HistoryOrder *historyOrder_ = nullptr;

    // The units of the save under way: N the chosen one, F the one the item had (-1: none).
    qint64 novoLocal_ = 0;
    qint64 localAnterior_ = -1;
    bool moving() const;      // this alteration changes the item's unit
    bool movedNow_ = false;   // the last save moved the item
    QDate dataTransferencia_; // the day of a change of unit, asked for each one
};
