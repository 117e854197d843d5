#include "TableLayout.h"
#include "data/DatasetModel.h"
#include <QTableView>

void applyColumnLayout(QTableView *view, const DatasetModel &model)
{
    const QList<ColumnSpec> &specs = model.columns();
    for (int c = 0; c < specs.size(); ++c) {
        const ColumnSpec &s = specs[c];
        if (s.width >= 0)
            view->setColumnWidth(c, s.width);
        view->setColumnHidden(c, s.hidden);
    }
}
