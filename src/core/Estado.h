#pragma once
// State every form shares: the record mode and the user written to the audit columns.
#include <QString>

// Current record mode: 1 include, 2 alter, 3 delete; 0 before the first form opens.
extern int nModo;
// Login written to the audit columns; "ADMIN" for the whole run.
extern QString sUsuario;
// Names of the three modes, indexed 1..3 (index 0 is empty).
QString aModo(int mode);
