/*
 * Puts a model's column widths and hidden flags onto a table view, and sizes shown columns to
 * their contents under a ceiling the caller gives per column.
 */
#include "TableLayout.h"
#include "data/DatasetModel.h"
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

void applyColumnLayout(QTableView *view, const DatasetModel &model)
{
    const QList<ColumnSpec> &specs = model.columns();
    for (int c = 0; c < specs.size(); ++c) {
        const ColumnSpec &s = specs[c];
        // A negative width leaves the column as the view has it.
        if (s.width >= 0)
            view->setColumnWidth(c, s.width);
        view->setColumnHidden(c, s.hidden);
    }
}

void fitColumnsToContents(QAbstractItemView *view, QHeaderView *header, int rows, const std::function<int(int)> &widest,
                          bool growOnly)
{
    header->setResizeContentsPrecision(rows);
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c)) {
            // The ceiling comes last and beats the title too: cells needing 80, a title 120 and a
            // ceiling of 100 give 100.
            const int w = std::min(std::max(view->sizeHintForColumn(c), header->sectionSizeHint(c)), widest(c));
            if (!growOnly || w > header->sectionSize(c))
                header->resizeSection(c, w);
        }
}
