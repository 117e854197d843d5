#pragma once
// Assignments of an account of the chart of accounts to a unit, with a competence and a
// base value. The record protocol of the registries, keyed by the pair (unit, account);
// after a save the last values stay, ready for the next assignment.
#include "registries/RecordForm.h"

class LookupCombo;
class QComboBox;
class QDoubleSpinBox;
class QLabel;

class TfatrPlContas : public RecordForm
{
    Q_OBJECT
public:
    explicit TfatrPlContas(QWidget *parent = nullptr);

    void FormCreate() override;
    void FormShow() override {} // this form has no show handler
    void FormClose() override;

    // compt_ds: the text of a competence code.
    static QString comptText(const QVariant &compt);
    static QString QYRECCalcFields(const Dataset &ds, int handle);

protected:
    bool findCode() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void gdRecDeleteKey();

    Dataset *TBLOC;
    Dataset *TBPLC;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5;
    LookupCombo *cbIDLOC;
    LookupCombo *cbIDPLC;
    QComboBox *cbCOMPT;
    QDoubleSpinBox *edVLBAS;
};
