#include "plMovimento.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "data/DtMod.h"
#include "widgets/GridModel.h"
#include "widgets/GridView.h"
#include "widgets/SearchBox.h"
#include <QTimer>
#include <QVBoxLayout>

TfplMov::TfplMov(QWidget *parent) : WorkForm(parent)
{
    setObjectName(QStringLiteral("fplMov"));
    setCaption(QStringLiteral("fplMov"));
    resize(1015, 600);

    QYMOV = new Dataset(DM->DBCON, QStringLiteral("select * from plMovimento"), this);
    QYMOV->setObjectName(QStringLiteral("QYMOV"));
    QYMOV->addLookupField(QStringLiteral("des_plc"), QStringLiteral("id_plc"), DM->qyPLC, QStringLiteral("id"),
                          QStringLiteral("descr"));
    QYMOV->addLookupField(QStringLiteral("des_loc"), QStringLiteral("id_loc"), DM->qyLoc, QStringLiteral("id"),
                          QStringLiteral("descr"));
    QYMOV->addLookupField(QStringLiteral("des_inv"), QStringLiteral("id_inv"), DM->qyInv, QStringLiteral("id"),
                          QStringLiteral("descr"));

    DSMOV = new DatasetModel(QYMOV, this);
    DSMOV->setObjectName(QStringLiteral("DSMOV"));
    // Titled with the field names, values raw; obs has no column.
    QList<ColumnSpec> cols;
    for (const char *f :
         {"id", "des_loc", "des_inv", "des_plc", "id_loc", "id_inv", "dt_atr", "id_plc", "compt", "vl_bas", "valor",
          "data", "cd_mov", "st_ini", "st_fim", "tp_reg", "nt_reg", "dt_inc", "us_inc"})
        cols.append(ColumnSpec{QString::fromLatin1(f), {}, -1, false, {}});
    DSMOV->setColumns(cols);
    // The descriptions follow their key columns: they are looked up, not typed.
    DSMOV->setEditable(true, {QStringLiteral("id")});

    cxGrid1 = new GridView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->tableView()->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    for (const char *f : {"st_ini", "st_fim", "tp_reg", "nt_reg"})
        cxGrid1->setMaxLength(QString::fromLatin1(f), 1);
    cxGrid1->setMaxLength(QStringLiteral("us_inc"), 8);
    // Sorting and grouping by an item's name need every item: the grid offers them once the
    // movements and the items are in.
    cxGrid1->setSourceModel(DSMOV);

    // An item's name shows as soon as its row is in: as the items arrive, the column of
    // their names is painted again, not every cell in sight, ten times a second (each paint
    // finds the names through an index of the items made again for the rows added), and
    // once more when the last item is in.
    GridTree *tree = cxGrid1->tableView();
    GridModel *grid = cxGrid1->gridModel();
    const int namesField = QYMOV->fieldIndex(QStringLiteral("des_inv"));
    int names = -1;
    for (int c = 0; namesField >= 0 && names < 0 && c < grid->columnCount(); ++c)
        if (grid->fieldOfColumn(c) == namesField)
            names = c;
    auto paintNames = [tree, names] {
        if (names < 0) {
            tree->viewport()->update();
        } else if (!tree->isColumnHidden(names)) {
            const QRect shown(tree->columnViewportPosition(names), 0, tree->columnWidth(names),
                              tree->viewport()->height());
            tree->viewport()->update(shown);
        }
    };
    auto *namesLater = new QTimer(tree->viewport());
    namesLater->setSingleShot(true);
    namesLater->setInterval(100);
    connect(namesLater, &QTimer::timeout, tree->viewport(), paintNames);
    connect(DM->qyInv, &Dataset::rowsAppended, namesLater, [namesLater] {
        if (!namesLater->isActive())
            namesLater->start();
    });
    connect(DM->qyInv, &Dataset::loadFinished, namesLater, [namesLater, paintNames] {
        namesLater->stop();
        paintNames();
    });

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *search = new SearchBox(this, this);
    search->attach(cxGrid1->gridModel());
    lay->addWidget(search);
    lay->addWidget(cxGrid1);
}

TfplMov::~TfplMov() = default;

void TfplMov::FormCreate()
{
    DM->qyLoc->open();
    // The items and a million movement rows take seconds: they arrive while the form
    // already answers; an item's name shows as soon as its row is in. The items' reader gives
    // way to the movements' and to the window.
    DM->qyInv->openInBackground(true);
    DM->qyPLC->open();
    QYMOV->openInBackground();
}

void TfplMov::FormClose()
{
    QYMOV->close();
    DM->qyLoc->close();
    DM->qyInv->close();
    DM->qyPLC->close();
}
