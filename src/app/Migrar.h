#pragma once
// "ordavel migrar dados.db postgresql://…": the data of a file moved to an empty server.
#include <QStringList>

// args: the SQLite file and the server's URI. Exit 0, or 1 with the reason.
int comandoMigrar(const QStringList &args);
