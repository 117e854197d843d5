#include "ExportCommand.h"
#include "CommandLine.h"
#include "FormFactory.h"
#include "data/Dataset.h"
#include "data/DtMod.h"
#include "exchange/TableExport.h"
#include "ui/WorkForm.h"
#include "widgets/GridExport.h"
#include <QAbstractItemView>
#include <memory>
#include <utility>

namespace
{

// The eight tables and the navigation tag of the form whose grid shows each.
const std::pair<const char *, int> kTables[] = {
    {"tbInvent", 1},  {"tbCateg", 2},    {"tbLocal", 3},     {"tbPessoal", 4},
    {"tbUsuario", 5}, {"tbPlContas", 6}, {"atrPlContas", 7}, {"plMovimento", 8},
};

QString tableNames()
{
    QStringList names;
    for (const auto &[name, tag] : kTables)
        names << QString::fromLatin1(name);
    return names.join(QStringLiteral(", "));
}

} // namespace

int exportarCommand(const QStringList &args)
{
    const QString usage =
        QStringLiteral("Uso: ordavel exportar TABELA ARQUIVO (.csv ou .xlsx); tabelas: %1.").arg(tableNames());
    if (args.size() != 2)
        return commandFailed(usage);
    int tag = 0;
    QString table;
    for (const auto &[name, t] : kTables)
        if (args[0].compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            tag = t;
            table = QString::fromLatin1(name);
        }
    if (!tag)
        return commandFailed(QStringLiteral("Tabela desconhecida: \"%1\". %2").arg(args[0], usage));
    const QString path = args[1];
    const auto format = exchange::formatOfFile(path);
    if (!format)
        return commandFailed(QStringLiteral("O arquivo deve terminar em .csv ou .xlsx: \"%1\".").arg(path));
    if (!openDataModule())
        return 1;

    // The form is built and its queries opened, never shown: its grid states the columns.
    std::unique_ptr<WorkForm> form(criaForm(tag));
    form->FormCreate();
    // No event loop runs here: rows that the form reads on a worker thread, its own and
    // those of the lookups it shows, are waited for before the grid is read.
    for (QObject *owner : {static_cast<QObject *>(form.get()), static_cast<QObject *>(DM)})
        for (Dataset *d : owner->findChildren<Dataset *>())
            d->finishLoading();
    QAbstractItemView *view = nullptr;
    for (QAbstractItemView *v : form->findChildren<QAbstractItemView *>()) {
        ViewTable t(v);
        if (t.dataset() && t.dataset()->tableName().compare(table, Qt::CaseInsensitive) == 0) {
            view = v;
            break;
        }
    }
    int rc = 0;
    if (!view) {
        rc = commandFailed(QStringLiteral("A tabela \"%1\" não tem grade para exportar.").arg(table));
    } else {
        ViewTable source(view);
        const auto r = exchange::exportTable(source, path, *format);
        if (r.status != exchange::ExportResult::Done)
            rc = commandFailed(QStringLiteral("Não foi possível exportar: %1").arg(r.error));
    }
    form->FormClose();
    return rc;
}
