/*
 * Looks up the first argument in a table of commands and runs the match with the remaining
 * arguments, sending reported errors to standard error. A command that needs the database calls
 * openDataModule, which fills the global DM; runCommandLine deletes it after the command has
 * returned or thrown a standard exception.
 */
#include "CommandLine.h"
#include "Migrar.h"
#include "BackupFlow.h"
#include "ComandoRelatorio.h"
#include "ExportCommand.h"
#include "core/ErrorSink.h"
#include "data/DtMod.h"
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <map>

namespace
{

using Command = std::function<int(const QStringList &args)>;

// Every command the program answers to; each lives beside the feature it drives.
const std::map<QString, Command> &commands()
{
    static const std::map<QString, Command> table = {
        {QStringLiteral("migrar"), comandoMigrar},
        {QStringLiteral("backup"), backupCommand},
        {QStringLiteral("relatorio"), comandoRelatorio},
        {QStringLiteral("exportar"), exportarCommand},
    };
    return table;
}

void toStandardError(const QString &text)
{
    QTextStream(stderr) << text << Qt::endl;
}

QString usage()
{
    // The map is sorted by name, so the list reads backup, exportar, migrar, relatorio.
    QStringList names;
    for (const auto &[name, cmd] : commands())
        names << name;
    return names.isEmpty() ? QStringLiteral("Este programa não aceita comandos.")
                           : QStringLiteral("Comandos: %1.").arg(names.join(QStringLiteral(", ")));
}

} // namespace

bool isCommandLine(int argc, char *argv[])
{
    Q_UNUSED(argv);
    return argc > 1;
}

int commandFailed(const QString &reason)
{
    QTextStream(stderr) << reason << Qt::endl;
    return 1;
}

bool openDataModule()
{
    QStringList errors;
    // Errors reported while the data module is built are gathered, to be printed together as one
    // reason.
    setErrorSink([&errors](const QString &text) { errors << text; });
    if (!DM)
        DM = new TDM;
    // Must happen before this function returns: the sink above refers to the local list errors.
    setErrorSink(toStandardError);
    // One reported error is enough to refuse, even with the connection open. DM stays set for
    // runCommandLine to delete.
    if (!errors.isEmpty() || !DM->DBCON.isOpen()) {
        commandFailed(errors.isEmpty() ? QStringLiteral("Não foi possível abrir o banco de dados.")
                                       : errors.join(QLatin1Char('\n')));
        return false;
    }
    return true;
}

int runCommandLine(const QStringList &args)
{
    // Nobody is there to close a box: what the layers below report goes to standard error.
    setErrorSink(toStandardError);
    if (args.isEmpty())
        return commandFailed(usage());
    const auto it = commands().find(args.first());
    if (it == commands().end())
        return commandFailed(QStringLiteral("Comando desconhecido: \"%1\". %2").arg(args.first(), usage()));
    int rc = 1;
    try {
        // The command's name is dropped, so "relatorio termo" reaches comandoRelatorio with
        // "termo" as its first argument.
        rc = it->second(args.mid(1));
    } catch (const std::exception &e) {
        rc = commandFailed(QString::fromUtf8(e.what()));
    }
    // DM is still null when the command never opened the database, and deleting null does nothing.
    delete DM;
    DM = nullptr;
    return rc;
}
