/*
 * Brings items from a spreadsheet into the inventory in stages: pick a file, read it, plan the
 * rows against the existing items, categories and units, show the plan, then write it. A stage
 * that yields nothing usable ends the flow with false, so the write is reached only after a button
 * of the dialog has set a choice. The same plan feeds the preview and the write, which keeps what
 * the user saw and what is imported in step.
 */
#include "InventoryImportDialog.h"
#include "data/Conversion.h"
#include "data/Database.h"
#include "ui/funcoes.h"
#include <QAbstractTableModel>
#include <QBoxLayout>
#include <QBrush>
#include <QColor>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace
{

// Read-only table over the plan, one row per item. It sends no change signals, so the plan's items
// must stay as they are while a view shows them.
class PlanModel : public QAbstractTableModel
{
public:
    PlanModel(const exchange::ImportPlan &plan, QObject *parent) : QAbstractTableModel(parent), plan_(plan) {}
    // A valid parent is a cell, and cells of a flat table have no children; only the root reports
    // rows and columns.
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : int(plan_.items.size()); }
    int columnCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : 7; }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        // A new column needs a title here, the bound 7 raised below and in columnCount(), and a
        // case in data().
        static const char *const titles[] = {"Linha",   "Código",         "Descrição", "Categoria",
                                             "Unidade", "Incorporado em", "Problemas"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && s >= 0 && s < 7)
            return QString::fromUtf8(titles[s]);
        return {};
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        // Runs for every role, so the index must be a cell of this model: an invalid one has row
        // -1, which is no position in the vector.
        const exchange::ImportItem &it = plan_.items[size_t(i.row())];
        if (role == Qt::ForegroundRole && !it.problems.isEmpty())
            return QBrush(QColor(0xb0, 0x00, 0x00));
        if (role == Qt::ToolTipRole && !it.problems.isEmpty())
            return it.problems.join(QLatin1Char('\n')); // the column is narrower than a row's problems
        if (role != Qt::DisplayRole)
            return {};
        switch (i.column()) {
        case 0:
            return it.line;
        case 1:
            return it.cod;
        case 2:
            return it.descr;
        case 3:
            return it.categoria;
        case 4:
            return it.unidade;
        case 5:
            return conv::formatDate(it.dtIncor);
        default:
            // The last column keeps all problems on one line; the tooltip above gives the same
            // list one per line.
            return it.problems.isEmpty() ? QStringLiteral("OK") : it.problems.join(QStringLiteral("; "));
        }
    }

private:
    // A reference, not a copy: the plan must outlive the model, and so the dialog that owns it.
    const exchange::ImportPlan &plan_;
};

} // namespace

InventoryImportDialog::InventoryImportDialog(const exchange::ImportPlan &plan, const QString &fileName, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fImportarItens"));
    setWindowTitle(QStringLiteral("Importar itens"));
    resize(960, 520);
    const int total = int(plan.items.size());
    const int valid = plan.validCount();
    auto *summary = new QLabel(QStringLiteral("%1: %2 linhas de itens, %3 sem problemas, %4 com problemas.")
                                   .arg(fileName)
                                   .arg(total)
                                   .arg(valid)
                                   .arg(total - valid),
                               this);
    summary->setObjectName(QStringLiteral("lbResumo"));
    auto *table = new QTableView(this);
    table->setObjectName(QStringLiteral("tbPrevia"));
    // setModel() does not take ownership, so the table is made the model's parent and deletes it.
    table->setModel(new PlanModel(plan, table));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    // The first entry spells out std::pair so that the braced list has a type to deduce. Column 6
    // gets no width because the last section stretches.
    for (auto [c, w] : {std::pair{0, 50}, {1, 80}, {2, 220}, {3, 140}, {4, 140}, {5, 100}})
        table->setColumnWidth(c, w);

    auto *all = new QPushButton(QStringLiteral("Importar"), this);
    all->setObjectName(QStringLiteral("btImportar"));
    // With 10 rows and 8 valid, only the partial import is enabled; with 10 valid, only the full
    // one; with 0 valid, neither. The test on total keeps an empty plan, where 0 equals 0, from
    // enabling this button.
    all->setEnabled(total > 0 && valid == total);
    auto *some = new QPushButton(QStringLiteral("Importar somente as linhas válidas"), this);
    some->setObjectName(QStringLiteral("btSomenteValidas"));
    some->setEnabled(valid > 0 && valid < total);
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("btCancelar"));
    connect(all, &QPushButton::clicked, this, [this] {
        choice_ = All;
        accept();
    });
    connect(some, &QPushButton::clicked, this, [this] {
        choice_ = OnlyValid;
        accept();
    });
    // Rejecting leaves choice_ at its initial Cancel, as closing the window does.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(all);
    buttons->addWidget(some);
    buttons->addWidget(cancel);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(summary);
    lay->addWidget(table, 1);
    lay->addLayout(buttons);
    (valid == total ? all : cancel)->setDefault(true);
}

bool importInventoryItems(QWidget *parent, Dataset &items, Dataset &movements, const Dataset &categories,
                          const Dataset &units)
{
    const QString path =
        presenter().openFile(QStringLiteral("Importar itens"), QStringLiteral("Planilhas (*.xlsx *.csv)"));
    if (path.isEmpty())
        return false;
    exchange::Sheet sheet;
    QString error;
    if (!exchange::readSheet(path, &sheet, &error)) {
        Aviso(error);
        return false;
    }
    items.finishLoading(); // the codes already there are every row's
    const exchange::ImportPlan plan = exchange::planInventoryImport(sheet, items, categories, units);
    // An error of the plan stops the whole file, while problems of single rows go on to the
    // preview.
    if (!plan.error.isEmpty()) {
        Aviso(plan.error);
        return false;
    }
    if (plan.items.empty()) {
        Aviso(QStringLiteral("O arquivo não tem linhas de itens."));
        return false;
    }
    InventoryImportDialog dlg(plan, QFileInfo(path).fileName(), parent);
    dlg.exec();
    // The choice decides, not the result of exec().
    if (dlg.choice() == InventoryImportDialog::Cancel)
        return false;
    try {
        const int n =
            exchange::writeInventoryImport(plan, dlg.choice() == InventoryImportDialog::OnlyValid, items, movements);
        Mensagem(QStringLiteral("%1 itens importados.").arg(n), QStringLiteral("Importar itens"),
                 MB_OK | MB_ICONINFORMATION);
        // A write that stored no items counts as false, although the message with 0 was shown.
        return n > 0;
    } catch (const DbError &e) {
        Aviso(QStringLiteral("Nada foi importado: %1").arg(e.message()));
        return false;
    }
}
