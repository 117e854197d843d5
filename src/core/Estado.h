#pragma once
// State every form shares: the record mode and the user written to the audit columns.
#include <QString>

// Current record mode: 1 include, 2 alter, 3 delete; 0 before the first form opens.
extern int nModo;
// Login written to the audit columns: the user who logged in at start, or "ADMIN" when
// the database has no active user.
extern QString sUsuario;
// Names of the three modes, indexed 1..3 (index 0 is empty).
QString aModo(int mode);
