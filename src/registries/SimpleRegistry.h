#pragma once
// The four simple registries (personnel, units, categories, chart of accounts) share one
// edit area: name, code and ident on the first line, the activity list and the notes
// below. Each form gives its texts, limits, grid columns and rules.
#include "RecordForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The grid of personnel, categories and the chart of accounts: ident, code, name and
// activity titled, then the listed extra columns, the notes and the audit columns.
// Ident., Código, the name (descrTitle), extra, Em atividade, Observações, the audit columns.
QList<ColumnSpec> codeNameColumns(const QString &descrTitle, const QList<ColumnSpec> &extra = {},
                                  bool withReason = true);

struct SimpleRegistrySettings {
    QString caption;
    QString sql;
    QString recordName;
    QString descrLabel; // Label1, with its colon
    QString descrHint;  // placeholder of edDESCR
    int codMaxLength = 20;
    bool orderByCod = false;
    QList<ColumnSpec> columns;
    QList<RecordForm::Reference> usedBy; // what keeps a row from being deleted
    QString inUseText;
};

class SimpleRegistry : public RecordForm
{
    Q_OBJECT
public:
    SimpleRegistry(const SimpleRegistrySettings &s, QWidget *parent = nullptr);

protected:
    // What three of the four share: code tested first, then the name (under this label);
    // descr, cod, ativo, obs written and loaded; Enter in edCod confirms.
    void setStandardRules(const QString &descrRequired);
    // Record name, code edit and focus, the same in all four.
    Settings commonSettings() const;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5;
    QLineEdit *edDESCR;
    QLineEdit *edCod;
    QComboBox *cbAtivo;
    QPlainTextEdit *edObs;

private:
    QString recordName_;
    QList<Reference> usedBy_;
    QString inUseText_;
};
