/*
 * Reads what a grid view shows as a table, row by row, and writes it to a file the user picks.
 * ViewTable's constructor goes down through the proxies to the base model, fixes the list of
 * columns and takes the row counts; after that next() moves to a row and cell() reads from it, so
 * cell() gives an empty CellRef until next() has returned true. exportView() builds the table,
 * asks for the path and hands both to the exporter, whose callback drives the progress bar and
 * passes on a cancel.
 */
#include "GridExport.h"
#include "GridModel.h"
#include "GridTree.h"
#include "data/DatasetModel.h"
#include "exchange/TableExport.h"
#include "ui/funcoes.h"
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QProgressDialog>
#include <QTableView>
#include <algorithm>

namespace
{

QModelIndex toBase(QModelIndex i)
{
    // An invalid index has no model, so the cast fails and the loop ends with it.
    while (auto *p = qobject_cast<const QAbstractProxyModel *>(i.model()))
        i = p->mapToSource(i);
    return i;
}

QHeaderView *columnHeader(QAbstractItemView *view)
{
    if (auto *t = qobject_cast<GridTree *>(view))
        return t->header();
    if (auto *t = qobject_cast<QTableView *>(view))
        return t->horizontalHeader();
    return nullptr;
}

} // namespace

ViewTable::ViewTable(QAbstractItemView *view) : model_(view->model())
{
    QAbstractItemModel *base = model_;
    while (auto *p = qobject_cast<QAbstractProxyModel *>(base))
        base = p->sourceModel();
    grid_ = qobject_cast<GridModel *>(base);
    table_ = grid_ ? grid_->sourceModel() : qobject_cast<DatasetModel *>(base);
    // ds_ stays null here, which exportView() takes as nothing to export.
    if (!table_)
        return;
    ds_ = table_->dataset();
    auto addColumn = [this](int baseColumn, const QString &title) {
        const int f = table_->fieldOfColumn(baseColumn);
        // titles_, fields_, keys_ and money_ share one index, so a column without a field must be
        // left out before the first of them grows.
        if (f < 0)
            return;
        titles_ << title;
        fields_.push_back(f);
        keys_.push_back(ds_->lookupKeyField(f));
        const auto &specs = table_->columns();
        money_.push_back(baseColumn < specs.size() && specs[baseColumn].format == QLatin1String(",0.00"));
    };
    // Grouped: the group values lead, outermost first (their titles have left the header).
    if (grid_)
        for (int c : grid_->groupColumns())
            addColumn(c, grid_->columnTitle(c));
    QHeaderView *h = columnHeader(view);
    const int n = h ? h->count() : model_->columnCount();
    // Goes by visual position, so columns that were moved come out in the order seen.
    for (int v = 0; v < n; ++v) {
        const int logical = h ? h->logicalIndex(v) : v;
        if (h && h->isSectionHidden(logical))
            continue;
        // The column as the base model numbers it (proxies may keep or move columns).
        int baseColumn = logical;
        // Mapping a column through the proxies needs a real index, here one in row 0; with no rows
        // the view's own number is used.
        if (model_ != base && model_->rowCount() > 0)
            baseColumn = toBase(model_->index(0, logical)).column();
        addColumn(baseColumn, model_->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    looked_.resize(fields_.size());
    // rows_ is the total reported to the exporter, topRows_ the length of the walk's first level;
    // in a grouped grid that level holds groups, so the two can differ.
    rows_ = grid_ && model_ == grid_ ? grid_->rowsShown() : model_->rowCount();
    topRows_ = model_->rowCount();
    rewind();
}

ViewTable::~ViewTable() = default;

int ViewTable::handleOf(const QModelIndex &viewIndex) const
{
    const QModelIndex b = toBase(viewIndex);
    if (grid_)
        return grid_->handleOf(b);
    return b.isValid() ? ds_->handleOfRow(b.row()) : -1;
}

void ViewTable::rewind()
{
    stack_.assign(1, Level{QModelIndex(), 0, topRows_});
    handle_ = -1;
}

// Each stack level is a parent with its next child to visit. With groups of 2 and 1 rows, the
// calls give two rows from the first group, one from the second, then false.
bool ViewTable::next()
{
    // Depth first through the groups; rows of collapsed groups count as shown.
    while (!stack_.empty()) {
        Level &l = stack_.back();
        if (l.next >= l.count) {
            stack_.pop_back();
            continue;
        }
        // Advanced before going down, so the walk resumes at the next sibling once the group's
        // level is popped. l must not be used after the push_back below, which may move the
        // levels.
        const QModelIndex i = model_->index(l.next++, 0, l.parent);
        if (model_->hasChildren(i)) {
            stack_.push_back(Level{i, 0, model_->rowCount(i)});
            continue;
        }
        handle_ = handleOf(i);
        if (handle_ >= 0)
            return true;
    }
    handle_ = -1;
    return false;
}

// Every return hands a CellRef on without copying it field by field through a local: at
// 19 million cells the copies are a good part of an export's time.
CellRef ViewTable::cell(int column) const
{
    if (handle_ < 0 || column < 0 || size_t(column) >= fields_.size())
        return {};
    const size_t i = size_t(column);
    if (!money_[i])
        return fieldCell(i);
    CellRef c = fieldCell(i);
    // An integer 1234 in a money column goes out as the real 1234.0; other types, nulls included,
    // pass unchanged.
    if (c.type == CellType::Integer) {
        c.type = CellType::Real;
        c.d = double(c.i);
    }
    return c;
}

CellRef ViewTable::fieldCell(size_t i) const
{
    if (keys_[i] >= 0) {
        const CellRef key = ds_->cell(handle_, keys_[i]);
        // A looked-up text is resolved once per key: keys repeat down the rows. Keys are ids;
        // a table by value, within reason (at most 16 MB per column).
        if (key.type == CellType::Integer && key.i >= 0 && key.i < (qint64(1) << 20)) {
            Looked &l = looked_[i];
            const size_t k = size_t(key.i);
            // At least doubling spares a resize for each rising key: key 5 on an empty table makes
            // 6 slots, key 6 then makes 12.
            if (k >= l.size())
                l.resize(std::max(k + 1, l.size() * 2));
            LookedText &t = l[k];
            if (!t.known) {
                const CellRef c = ds_->lookupByKey(fields_[i], key);
                t.known = c.type == CellType::Text ? 1 : 2;
                // Only the pointer is kept, so the remembered texts hold just as long as the
                // dataset leaves its strings in place.
                t.s = c.s;
                t.textId = c.textId;
            }
            if (t.known == 1) {
                CellRef c;
                c.type = CellType::Text;
                c.s = t.s;
                c.textId = t.textId;
                return c;
            }
        }
    }
    // Reached by plain fields, by keys that are null, negative or too large for the table, and by
    // lookups that gave no text.
    return ds_->cell(handle_, fields_[i]);
}

void exportView(QAbstractItemView *view)
{
    if (!view || !view->model())
        return;
    guarded([view] {
        // Made before the dialog: its dataset's name gives the suggested file name, and a view
        // without a dataset ends here with no question asked.
        ViewTable table(view);
        if (!table.dataset())
            return;
        const QString suggested = table.dataset()->tableName() + QStringLiteral(".xlsx");
        QString path = presenter().saveFile(
            QStringLiteral("Exportar"),
            QStringLiteral("Pasta de trabalho do Excel (*.xlsx);;Texto separado por ponto e vírgula (*.csv)"),
            suggested);
        if (path.isEmpty())
            return;
        // Only a name with no ending is completed: "vendas" becomes "vendas.xlsx", while
        // "vendas.txt" is left for formatOfFile() to judge.
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".xlsx");
        const auto format = exchange::formatOfFile(path);
        if (!format) {
            Aviso(QStringLiteral("Escolha um arquivo terminado em .xlsx ou .csv."));
            return;
        }
        // A maximum of 0 would turn the bar into a busy indicator, so an empty table counts as 1.
        QProgressDialog progress(QStringLiteral("Exportando %1 linhas…").arg(table.rowCount()),
                                 QStringLiteral("Cancelar"), 0, int(std::max<qint64>(1, table.rowCount())),
                                 view->window());
        progress.setObjectName(QStringLiteral("exportProgress"));
        progress.setWindowTitle(QStringLiteral("Exportar"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(exportProgressDelay);
        // Otherwise reaching the last row would reset and hide the dialog before exportTable() has
        // returned.
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        progress.setValue(0);
        const auto result = exchange::exportTable(table, path, *format, [&progress](qint64 rows) {
            // On a modal dialog setValue() also processes events, which is how a click on
            // "Cancelar" gets noticed during the export; returning false then asks the exporter to
            // stop.
            progress.setValue(int(rows));
            return !progress.wasCanceled();
        });
        progress.close();
        switch (result.status) {
        case exchange::ExportResult::Done:
            Mensagem(
                QStringLiteral("%1 linhas exportadas para \"%2\".").arg(result.rows).arg(QFileInfo(path).fileName()),
                QStringLiteral("Exportar"), MB_OK | MB_ICONINFORMATION);
            break;
        case exchange::ExportResult::Cancelled:
            break; // nothing was left behind
        case exchange::ExportResult::Failed:
            Aviso(QStringLiteral("Não foi possível exportar: %1").arg(result.error));
            break;
        }
    });
}

void addExportCommand(QAbstractItemView *view, bool ownMenu)
{
    auto *a = new QAction(QStringLiteral("Exportar…"), view);
    a->setObjectName(QStringLiteral("actExportar"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Ctrl+E works while the focus is in this view or a child of it, so several grids in one
    // window do not compete for the key.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(a, &QAction::triggered, view, [view] { exportView(view); });
    view->addAction(a);
    // Qt then builds the context menu from the view's actions; a view with its own menu keeps its
    // policy.
    if (!ownMenu)
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
}
