#pragma once
// The four printed reports: what each one holds and how it is laid out on the pages.
// Painted in two passes over the rows: the first only lays out and counts the pages, so
// that the second can print "Página N de M" while it streams page after page.
#include "Etiquetas.h"
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

class Database;
class QPagedPaintDevice;

enum class TipoRelatorio { Inventario, Termo, Depreciacao, Movimentacoes, Etiquetas, InventarioFisico };

struct OpcoesRelatorio {
    TipoRelatorio tipo = TipoRelatorio::Inventario;
    qint64 unidade = 0;      // 0: every unit
    qint64 categoria = 0;    // 0: every category
    int situacao = -1;       // tbInvent.ativo; -1: every situation
    QDate data;              // reference date (inventory, term)
    QDate de, ate;           // period (depreciation, transfers)
    bool porUnidade = false; // transfers grouped by unit instead of by item
    QString responsavel;     // term of one unit: the person in charge; empty: a blank line
    QString orgao;
    QString usuario;
    QDateTime emissao;
    qint64 contagem = 0;       // physical count: its id
    OpcoesEtiquetas etiquetas; // labels: layout and which items (unit and category as above)
};

// Called as rows are laid out and painted; returns false to cancel.
using Progresso = std::function<bool(qint64 feito, qint64 total)>;

QString tituloRelatorio(TipoRelatorio tipo);
// The page the report is painted on: A4, or the label sheet's or single label's size.
QPageSize paginaRelatorio(const OpcoesRelatorio &o);

// Paints the report onto the device (a PDF writer or a printer). False when cancelled.
// Throws DbError when the database cannot be read.
bool pintaRelatorio(Database &db, const OpcoesRelatorio &o, QPagedPaintDevice *device, const Progresso &progresso = {});

// Writes the report as an A4 PDF file. The file is replaced only when the report is
// complete: cancelled (false) or failed (throws std::runtime_error), it stays as it was.
bool gravaPdf(Database &db, const OpcoesRelatorio &o, const QString &arquivo, const Progresso &progresso = {});

// The organisation's name printed at the top of every page: config.ini [Relatorio] Orgao.
QString orgaoConfigurado();
void gravaOrgao(const QString &nome); // throws std::runtime_error when config.ini cannot be written
