#pragma once
// The report form: which report, its filters, the organisation's name for the page header,
// and "Visualizar" (print preview), "Imprimir" and "Salvar PDF". It has no record modes.
#include "Relatorio.h"
#include "ui/WorkForm.h"

class DateEdit;
class QDoubleSpinBox;
class QSpinBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;

// Print (printer dialog, then the pages with a progress bar and "Cancelar") and "Salvar PDF"
// (file dialog, progress, a message when written) of any report, for every form that offers one.
void imprimeRelatorio(QWidget *parent, const OpcoesRelatorio &o);
void salvaPdfRelatorio(QWidget *parent, const OpcoesRelatorio &o);

class TfRelatorio : public WorkForm
{
    Q_OBJECT
public:
    explicit TfRelatorio(QWidget *parent = nullptr);

    void FormCreate() override;

    // The options the controls describe; false (after telling the user) when a date is missing
    // or the period is reversed.
    bool opcoes(OpcoesRelatorio *o);

    void btVisualizarClick();
    void btImprimirClick();
    void btSalvarPDFClick();

    QComboBox *cbRelatorio;
    QLineEdit *edOrgao;
    QComboBox *cbUnidade;
    QComboBox *cbCategoria;
    QComboBox *cbSituacao;
    DateEdit *edData;
    DateEdit *edDe;
    DateEdit *edAte;
    QComboBox *cbAgrupar;
    QComboBox *cbResponsavel;
    // Labels: the layout and its sheet (rows, columns, margins in mm).
    QComboBox *cbFormato;
    QSpinBox *edLinhas;
    QSpinBox *edColunas;
    QDoubleSpinBox *edMargemSup;
    QDoubleSpinBox *edMargemInf;
    QDoubleSpinBox *edMargemEsq;
    QDoubleSpinBox *edMargemDir;
    QPushButton *btPadrao3x10;
    QPushButton *btVisualizar;
    QPushButton *btImprimir;
    QPushButton *btSalvarPDF;

    // The labels of these items (rows picked in the inventory grid) instead of unit and category.
    void setItensEtiquetas(const QList<qint64> &ids);

private:
    void atualizaFiltros();
    void mostraEtiquetas(const OpcoesEtiquetas &e);
    OpcoesEtiquetas etiquetas() const;
    void carregaResponsaveis();
    void guardaOrgao();
    QList<qint64> itensEtiquetas_;
    QLabel *lbItens_ = nullptr;
};
