#pragma once
// Commands for scripted use: "ordavel COMANDO argumentos…" from the working folder, on the
// database the program would open. No window is shown; exit 0, or 1 with the reason on
// standard error.
#include <QStringList>

// Whether the arguments name a command (anything after the program name does).
bool isCommandLine(int argc, char *argv[]);
// Runs the command in args (args[0] is the command's name) and returns the exit code.
int runCommandLine(const QStringList &args);

// For the commands themselves: the reason on standard error, and 1.
int commandFailed(const QString &reason);
// Opens the data module as the program does (config.ini, the database, schema.sql);
// false, with the reason written to standard error, when that failed.
bool openDataModule();
