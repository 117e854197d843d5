#pragma once
// The program's side of the database copies: the automatic ones at start and end, the two
// buttons of the main window's empty page and the command "backup".
#include <QList>
#include <QStringList>

class QWidget;

// After the main window shows: PRAGMA quick_check on a thread of its own (on data set L it
// takes seconds), while the widgets given wait disabled so no form opens before the answer.
// A sound file gets the day's first copy and the widgets back; a damaged one is reported
// with the way out, its connection is closed and only "Restaurar cópia" comes back.
void checkAtStart(const QList<QWidget *> &waiting, QWidget *wayOut);
bool startCheckRunning();
// Waits for the check (end of the program).
void waitForStartCheck();
// The first start of the day takes a copy. From here on the program's writes are counted
// for backupAtEnd.
void backupAtStart();
// Before the data module closes: a copy when the program wrote anything since start.
void backupAtEnd();
// "Cópia de segurança": a copy now, and where it went.
void backupByHand();
// "Restaurar cópia": which copy, its check, the question, the copy of the current data,
// the replacement and the data module reopened. Refused while a form is open.
void restoreBackup(bool formOpen);
// ordavel backup [PASTA]: a copy into PASTA (default: the configured folder).
int backupCommand(const QStringList &args);
