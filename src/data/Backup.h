#pragma once
// Copies of the SQLite database file. A copy is always taken with SQLite's online backup
// API, so it is consistent even while another connection writes; copies carry date and
// time in their names and the oldest go when there are more than the settings keep.
// Nothing here asks or shows anything: results are returned, failures thrown as DbError.
#include <QDateTime>
#include <QList>
#include <QString>

class Database;

struct BackupSettings {
    QString folder; // absolute
    int keep = 30;
};

struct BackupCopy {
    QString path;
    QDateTime taken;
    qint64 size = 0;
};

namespace backup
{
// config.ini [Backup] Pasta (default: the folder "backup" beside the database file) and
// Copias (default 30; a value that is not a positive number counts as the default).
BackupSettings settings(const QString &dbFile);

// A copy of db's database into s.folder (created when missing), then only the newest
// s.keep copies stay. Returns the new copy's path.
QString takeCopy(Database &db, const BackupSettings &s);
// The copies of dbFile in folder, newest first.
QList<BackupCopy> copies(const QString &folder, const QString &dbFile);
// Removes all but the newest keep copies of dbFile in folder.
void rotate(const QString &folder, const QString &dbFile, int keep);
// Whether a copy of dbFile was taken on that day.
bool hasCopyOf(const QDate &day, const QString &folder, const QString &dbFile);

// PRAGMA quick_check on the open connection: empty when the file is sound, otherwise
// SQLite's report. Throws DbError when the file is locked (no verdict).
QString quickCheck(Database &db);
// The message for a damaged database file: what is wrong and the way out.
QString damagedMessage(const QString &dbFile, const QString &report);
// A copy fit to be restored: PRAGMA integrity_check passes and the program's tables are
// all there. Throws DbError with the reason.
void checkCopy(const QString &file);

enum CopyCheck { Unchecked, Checked };

// Puts the copy in place of the database file: checks it unless the caller just did
// (nothing changes when it fails),
// takes a copy of the current file into s.folder, then writes the copy over it. When db
// is open (on dbFile), the copy is written through it in one transaction; when it is
// closed (the file could not be opened or was damaged), the file is replaced. The caller
// reopens the connection afterwards. Returns the path of the copy of the replaced file.
QString restore(Database &db, const QString &dbFile, const QString &copyFile, const BackupSettings &s,
                CopyCheck check = Unchecked);
} // namespace backup
