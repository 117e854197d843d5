#pragma once
#include <functional>

class QAbstractItemView;
class QHeaderView;
class QTableView;
class DatasetModel;

// Column widths and hidden columns of a DatasetModel's specs applied to a plain table view.
void applyColumnLayout(QTableView *view, const DatasetModel &model);

// Each shown column of the view as wide as what its rows hold and its title need, no wider
// than widest(column); at most `rows` rows measured a column (0: those in sight), since
// measuring every row of a large table costs more than it shows. growOnly: a column only
// widens, for other rows come into sight (a sort), and what fitted before still does.
void fitColumnsToContents(QAbstractItemView *view, QHeaderView *header, int rows, const std::function<int(int)> &widest,
                          bool growOnly = false);
