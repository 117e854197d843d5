#pragma once
// Column widths and hidden columns of a DatasetModel's specs applied to a plain table view.
class QTableView;
class DatasetModel;

void applyColumnLayout(QTableView *view, const DatasetModel &model);
