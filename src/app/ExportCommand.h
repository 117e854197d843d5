#pragma once
// "ordavel exportar TABELA ARQUIVO": the whole table, with the columns and titles of its
// form's grid, to a CSV or XLSX file (the extension decides).
#include <QStringList>

int exportarCommand(const QStringList &args);
