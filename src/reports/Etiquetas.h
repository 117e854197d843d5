#pragma once
// Asset labels: each item's code as a Code 128 barcode and as a QR code (both from libzint),
// the code in text, the description cut to fit and the unit. On A4 sheets of rows × columns
// or one label of 50 × 25 mm per page for a label printer.
#include <QList>
#include <QPageSize>
#include <QString>
#include <functional>

class Database;
class QPagedPaintDevice;

struct OpcoesEtiquetas {
    enum class Formato { FolhaA4, Avulsa };
    Formato formato = Formato::FolhaA4;
    int linhas = 10, colunas = 3;
    double margemSup = 8.5, margemInf = 8.5, margemEsq = 5, margemDir = 5; // mm, A4 sheet
    // Which items: the ones chosen (ids, in this order) or else by unit and category (0: all).
    QList<qint64> itens;
    qint64 unidade = 0;
    qint64 categoria = 0;

    // The preset sheet: 3 columns × 10 rows on A4.
    static OpcoesEtiquetas padrao3x10();
    QPageSize pagina() const;
    // Why the layout cannot be printed (no room for a label), or empty.
    QString problema() const;
};

// Kept in config.ini [Etiquetas]; unset values come from the 3 × 10 preset.
OpcoesEtiquetas etiquetasConfiguradas();
void gravaEtiquetas(const OpcoesEtiquetas &o); // throws std::runtime_error when config.ini cannot be written

// Paints the labels onto a device set up with o.pagina(). False when cancelled.
bool pintaEtiquetas(Database &db, const OpcoesEtiquetas &o, QPagedPaintDevice *device,
                    const std::function<bool(qint64 feito, qint64 total)> &progresso = {});
qint64 contaEtiquetas(Database &db, const OpcoesEtiquetas &o);
