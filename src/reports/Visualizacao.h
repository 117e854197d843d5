#pragma once
// The preview of a report: its pages appear as they are painted, so the first one is on the
// screen at once while a long report is still being laid down; "Imprimir" and "Salvar PDF"
// from it. Qt's own preview paints every page before it shows the first.
#include "Relatorio.h"
#include <QDialog>
#include <QImage>
#include <memory>

class Database;
class PaginasImagem;
class QLabel;
class QProgressBar;
class QPushButton;

class TfVisualizacao : public QDialog
{
    Q_OBJECT
public:
    TfVisualizacao(Database &db, const OpcoesRelatorio &o, QWidget *parent = nullptr);
    ~TfVisualizacao() override;

    // Paints the pages, each shown as soon as it is finished, until the last one or until the
    // dialog is closed. False when it was stopped. Throws DbError when the database fails.
    bool gera();
    bool gerando() const { return gerando_; }
    int paginas() const;
    QImage pagina(int n) const;
    int paginaAtual() const; // the page at the top of the view, from 0

    QPushButton *btReduzir;
    QPushButton *btAmpliar;
    QPushButton *btLargura;
    QPushButton *btImprimir;
    QPushButton *btSalvarPDF;
    QPushButton *btFechar;
    QLabel *lbPagina;
    QProgressBar *pbGera;

signals:
    void paginaPronta(int n);

public slots:
    void reject() override;

private:
    void atualizaRotulo();

    Database &db_;
    OpcoesRelatorio o_;
    std::unique_ptr<PaginasImagem> paginas_;
    class Vista;
    Vista *vista_;
    bool gerando_ = false;
    bool parar_ = false;
};

// The preview, modal, for every form that offers one.
void visualizaRelatorio(QWidget *parent, const OpcoesRelatorio &o);
