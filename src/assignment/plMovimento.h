#pragma once
// The movement spreadsheet: every row of plMovimento in one grid, with the names of the
// unit, the item and the account looked up beside their keys; the user sorts, filters,
// groups and edits the rows in place. No record modes: F1 to F4 do nothing here.
#include "ui/WorkForm.h"

class Dataset;
class DatasetModel;
class GridView;

class TfplMov : public WorkForm
{
    Q_OBJECT
public:
    explicit TfplMov(QWidget *parent = nullptr);
    ~TfplMov() override;

    void FormCreate() override; // opens DM->qyLoc, DM->qyInv, DM->qyPLC, then QYMOV
    void FormClose() override;  // closes QYMOV, DM->qyLoc, DM->qyInv, DM->qyPLC

    Dataset *QYMOV;
    DatasetModel *DSMOV;
    GridView *cxGrid1;
};
