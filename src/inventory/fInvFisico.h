#pragma once
// "Inventário físico": opens or continues a count, reads the codes of one unit at a time
// (a USB scanner types the code and Enter into edLeitura), answers each reading at once in
// colour, text and sound, and shows and applies the reconciliation.
#include "data/Contagem.h"
#include "reports/Relatorio.h"
#include "ui/WorkForm.h"
#include <QHash>

class DateEdit;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;

class TfInvFisico : public WorkForm
{
    Q_OBJECT
public:
    explicit TfInvFisico(QWidget *parent = nullptr);

    void FormCreate() override;
    void FormShow() override;

    qint64 contagemAtual() const { return contagem_.id; }
    // The text of an answer (distinct per kind).
    static QString textoResposta(contagem::Resposta r);

private:
    void montaTela();
    void carregaLista(qint64 selecionar);
    void contagemEscolhida();
    void iniciaContagem();
    void leituraDigitada();
    void mostraResposta(const contagem::Leitura &l);
    void adicionaLinha(const contagem::Leitura &l, bool noTopo);
    void atualizaConciliacao();
    void mostraDetalhe();
    void aplicaConciliacao();
    QString nomeUnidade(qint64 id) const;
    OpcoesRelatorio opcoesRelatorio() const;

    QComboBox *cbContagem;
    DateEdit *edData;
    QLineEdit *edResp;
    QListWidget *lsLocais;
    QPushButton *btTodas;
    QPushButton *btIniciar;
    QTabWidget *pcCont;
    QComboBox *cbUnidade;
    QLineEdit *edLeitura;
    QLabel *lbResposta;
    QLabel *lbContador;
    QTableWidget *gdLeit;
    QTableWidget *gdConc;
    QTableWidget *gdDet;
    QPushButton *btAtualizar;
    QPushButton *btAplicar;
    QPushButton *btImprimirRel;
    QPushButton *btPdfRel;

    contagem::Contagem contagem_;
    contagem::Conciliacao conciliacao_;
    QHash<qint64, QString> unidades_;
};
