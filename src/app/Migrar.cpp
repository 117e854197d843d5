/*
 * Runs the migrar command: needs exactly two arguments, loads the server schema as text and passes
 * it with both arguments to migrateToServer, turning a DbError into the command's failure message.
 */
#include "Migrar.h"
#include "CommandLine.h"
#include "data/Database.h"
#include "data/PgMigration.h"
#include <QDir>
#include <QFile>
#include <QTextStream>

int comandoMigrar(const QStringList &args)
{
    if (args.size() != 2)
        return commandFailed(QStringLiteral("Uso: ordavel migrar ARQUIVO.db postgresql://servidor/banco"));
    // The server's schema ships beside schema.sql in the working folder.
    QFile f(QDir::current().filePath(QStringLiteral("schema-pg.sql")));
    // Read before migrateToServer is called, so an unreadable schema ends the command before the
    // migration has begun.
    if (!f.open(QIODevice::ReadOnly))
        return commandFailed(QStringLiteral("Não foi possível ler \"schema-pg.sql\": %1").arg(f.errorString()));
    const QString schema = QString::fromUtf8(f.readAll());
    try {
        const qint64 rows = migrateToServer(args.at(0), args.at(1), schema);
        QTextStream(stdout) << QStringLiteral("Migração concluída: %1 registros copiados.").arg(rows) << Qt::endl;
        return 0;
    } catch (const DbError &e) {
        return commandFailed(QStringLiteral("Migração não realizada: %1").arg(e.message()));
    }
}
