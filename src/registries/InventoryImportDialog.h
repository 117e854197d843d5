#pragma once
// "Importar itens…" of the inventory form: the file, a preview of every row with its
// problems, and the user's choice: every row ("Importar", only when none has a problem),
// "Importar somente as linhas válidas", or "Cancelar".
#include "exchange/InventoryImport.h"
#include <QDialog>

class Dataset;
class QLabel;
class QPushButton;
class QTableView;

class InventoryImportDialog : public QDialog
{
    Q_OBJECT
public:
    enum Choice { Cancel, All, OnlyValid };
    InventoryImportDialog(const exchange::ImportPlan &plan, const QString &fileName, QWidget *parent = nullptr);
    Choice choice() const { return choice_; }

private:
    Choice choice_ = Cancel;
};

// The whole flow, messages through the presenter. True when items were written.
bool importInventoryItems(QWidget *parent, Dataset &items, Dataset &movements, const Dataset &categories,
                          const Dataset &units);
