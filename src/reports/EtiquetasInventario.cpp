/*
 * Adds a label-printing entry to the context menu of the grid in a form. Triggering it turns the
 * picked rows into item ids in the grid's order and opens a modal dialog holding the report form,
 * already loaded with those ids.
 */
#include "EtiquetasInventario.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "fRelatorio.h"
#include "ui/funcoes.h"
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace
{
QList<qint64> escolhidos(QTableView *grid)
{
    auto *model = qobject_cast<DatasetModel *>(grid->model());
    if (!model)
        return {};
    QList<int> rows;
    // selectedRows() lists just the rows selected across all their columns; with none, the current
    // row stands in for the selection below.
    for (const QModelIndex &ix : grid->selectionModel()->selectedRows())
        rows << ix.row();
    if (rows.isEmpty() && grid->currentIndex().isValid())
        rows << grid->currentIndex().row();
    std::sort(rows.begin(), rows.end()); // in the grid's order
    QList<qint64> ids;
    // An id that is missing or not a number converts to 0, and that row is left out.
    for (const int r : std::as_const(rows))
        if (const qint64 id = model->dataset()->value(r, QStringLiteral("id")).toLongLong())
            ids << id;
    return ids;
}

void abreEtiquetas(QWidget *form, const QList<qint64> &ids)
{
    if (ids.isEmpty()) {
        Aviso(QStringLiteral("Selecione na lista os bens cujas etiquetas quer imprimir."));
        return;
    }
    QDialog dlg(form);
    dlg.setWindowTitle(QStringLiteral("Etiquetas"));
    auto *v = new QVBoxLayout(&dlg);
    auto *f = new TfRelatorio(&dlg);
    v->addWidget(f);
    f->FormCreate();
    f->setItensEtiquetas(ids);
    f->cbRelatorio->setEnabled(false); // here only the labels of the chosen items
    dlg.resize(760, 560);
    dlg.exec();
}
} // namespace

void instalaEtiquetasNoInventario(QWidget *form)
{
    auto *grid = form->findChild<QTableView *>(QStringLiteral("gdRec"));
    if (!grid)
        return;
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *ac = new QAction(QStringLiteral("Etiquetas dos bens selecionados…"), grid);
    ac->setObjectName(QStringLiteral("acEtiquetas"));
    grid->addAction(ac);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The grid is the connection's context, so the link ends with it; the captured form is its
    // ancestor and outlives it.
    QObject::connect(ac, &QAction::triggered, grid,
                     [form, grid] { guarded([&] { abreEtiquetas(form, escolhidos(grid)); }); });
}
