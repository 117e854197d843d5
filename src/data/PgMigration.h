#pragma once
// Moving a SQLite file's data to an empty PostgreSQL database.
#include <QString>

// Copies every table of the file at sqlitePath into the server at uri, in one transaction:
// the server's schema script (schemaSql) is run first, the ids are kept and each table's
// id sequence continues after its largest id. Refuses, changing nothing, a target that
// already holds rows, and a table or column of the file the server's schema lacks.
// Throws DbError with the reason. Returns the number of rows copied.
qint64 migrateToServer(const QString &sqlitePath, const QString &uri, const QString &schemaSql);
