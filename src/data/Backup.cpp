/*
 * Takes, lists, prunes, checks and restores copies of a SQLite database file. The file names are
 * the only record of the copies: newCopyPath builds them and listCopies parses them back, so
 * listing, rotation and the daily check all rest on the same pattern. takeCopy goes through
 * SQLite's backup API into a temporary name, renames the result and then rotates. restore writes
 * into the open connection the same way, or swaps the whole file when no connection is open.
 * Failures leave as DbError, with a text ready to be shown.
 */
#include "Backup.h"
#include "Database.h"
#include "core/IniFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <sqlite3.h>

namespace
{
constexpr int defaultKeep = 30;
// Must produce exactly what the digits in copyPattern match, eight, a hyphen and six, or new
// copies would never be listed or rotated. It stops at seconds, which is why names can need a
// serial.
const QString stampFormat = QStringLiteral("yyyyMMdd-HHmmss");
// checkCopy wants every one of these in a copy. It compares with =, which is case-sensitive here,
// so the spelling must be that of the schema.
const char *const tables[] = {"tbUsuario",  "tbPessoal", "tbLocal",     "tbCateg",
                              "tbPlContas", "tbInvent",  "plMovimento", "atrPlContas"};

// A raw connection of our own, closed on every way out.
struct Connection {
    sqlite3 *db = nullptr;
    // A failed open usually still leaves a handle that has to be closed, and closing a null one
    // does nothing, so this needs no test.
    ~Connection() { sqlite3_close_v2(db); }
    void open(const QString &file, int flags)
    {
        const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        // db is null only when SQLite could not even allocate the handle; the message then has to
        // come from the code alone.
        if (rc != SQLITE_OK)
            throw DbError(db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_busy_timeout(db, 200);
    }
};

// Every page of from's main database into to's, in one step: the source stays in one read
// transaction, so the copy is one consistent state however others write. A writer that
// holds the file at that moment is waited for, up to five seconds, in short steps so a gap
// between its transactions is not missed.
void onlineCopy(sqlite3 *from, sqlite3 *to)
{
    // Errors of the init call are recorded on the destination connection, hence the message is
    // read from to.
    sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
    if (!b)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(to)));
    int rc = SQLITE_OK;
    for (int waits = 0;;) {
        rc = sqlite3_backup_step(b, -1);
        // waits grows only on a busy or locked result, as the test stops short on any other. The
        // 501st such result ends the loop with rc still busy, and the test after the loop turns it
        // into the "in use" message.
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || ++waits > 500)
            break;
        sqlite3_sleep(10);
    }
    // Must come before the throws: it frees the backup object and rolls back a destination that
    // was not completed.
    sqlite3_backup_finish(b);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        throw DbError(QStringLiteral("o banco de dados está em uso por outro programa."));
    if (rc != SQLITE_DONE)
        throw DbError(QString::fromUtf8(sqlite3_errstr(rc)));
}

// Group 1 is the stamp, group 2 the serial, if any. The base name is escaped so a dot or bracket
// in it matches only itself, and the anchored ".db" end keeps ".part" files out.
QRegularExpression copyPattern(const QString &dbFile)
{
    return QRegularExpression(QStringLiteral("^%1-(\\d{8}-\\d{6})(?:-(\\d+))?\\.db$")
                                  .arg(QRegularExpression::escape(QFileInfo(dbFile).completeBaseName())));
}

struct Named {
    BackupCopy copy;
    int serial = 0; // copies taken within one second
};

// Newest first, which rotate relies on. A folder that does not exist gives an empty list. Files
// whose digits fit the pattern but form no real date, such as month 13, are left out.
QList<Named> listCopies(const QString &folder, const QString &dbFile)
{
    const QRegularExpression re = copyPattern(dbFile);
    QList<Named> out;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo &fi : files) {
        const auto m = re.match(fi.fileName());
        if (!m.hasMatch())
            continue;
        const QDateTime taken = QDateTime::fromString(m.captured(1), stampFormat);
        if (!taken.isValid())
            continue;
        out.append({{fi.absoluteFilePath(), taken, fi.size()}, m.captured(2).toInt()});
    }
    // Serials compare as numbers, so "-10" counts as newer than "-2", which an order by name would
    // reverse. A name without a serial has 0 and is the oldest of its second.
    std::sort(out.begin(), out.end(), [](const Named &a, const Named &b) {
        return a.copy.taken != b.copy.taken ? a.copy.taken > b.copy.taken : a.serial > b.serial;
    });
    return out;
}

// A name after every copy of this second, also one rotation removed: the order of the
// names is the order of the copies.
QString newCopyPath(const QString &folder, const QString &dbFile)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString base =
        QDir(folder).filePath(QFileInfo(dbFile).completeBaseName() + QLatin1Char('-') + now.toString(stampFormat));
    int serial = 0;
    // now is passed through the stamp format to drop its milliseconds; otherwise it would not
    // equal a time parsed from a name. A copy without a serial counts as 1, so the second of a
    // second becomes "-2". With "-3" alone left after a rotation, the next is "-4".
    for (const Named &n : listCopies(folder, dbFile))
        if (n.copy.taken == QDateTime::fromString(now.toString(stampFormat), stampFormat))
            serial = std::max(serial, std::max(n.serial, 1));
    QString path = serial ? base + QStringLiteral("-%1.db").arg(serial + 1) : base + QStringLiteral(".db");
    // A ".part" file blocks its name too, as another copy may be writing it. The loop goes on from
    // the number after the one just tried: with serial 2 the first try is "-3" and the next "-4".
    for (int n = serial + 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".part")); ++n)
        path = base + QStringLiteral("-%1.db").arg(n);
    return path;
}

void makeFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw DbError(QStringLiteral("Não foi possível criar a pasta de cópias \"%1\".").arg(folder));
}

void removeJournals(const QString &dbFile)
{
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(dbFile + QLatin1String(suffix));
}
} // namespace

namespace backup
{

BackupSettings settings(const QString &dbFile)
{
    BackupSettings s;
    const QString ini = configIniPath();
    const QString folder = ini::read(ini, QStringLiteral("Backup"), QStringLiteral("Pasta")).trimmed();
    // The default goes through absoluteDir, so the folder is absolute even when dbFile is a
    // relative path.
    s.folder =
        folder.isEmpty() ? QFileInfo(dbFile).absoluteDir().filePath(QStringLiteral("backup")) : localPath(folder);
    bool ok = false;
    const int keep = ini::read(ini, QStringLiteral("Backup"), QStringLiteral("Copias")).trimmed().toInt(&ok);
    // A keep of 0 would make rotate delete every copy, the one just taken included, so "0", "-5"
    // and "abc" all give defaultKeep.
    s.keep = ok && keep > 0 ? keep : defaultKeep;
    return s;
}

QString takeCopy(Database &db, const BackupSettings &s)
{
    sqlite3 *from = db.handle();
    makeFolder(s.folder);
    const QString path = newCopyPath(s.folder, db.path());
    // Written under another name first: a copy that fails midway never shows in the list.
    const QString part = path + QStringLiteral(".part");
    try {
        {
            // The inner block closes this connection before the rename; Windows refuses to rename
            // a file that is open.
            Connection to;
            to.open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            onlineCopy(from, to.db);
        }
        // QFile::rename does not overwrite, so a file that took the name in the meantime is kept
        // and the copy fails instead.
        if (!QFile::rename(part, path))
            throw DbError(QStringLiteral("não foi possível gravar \"%1\".").arg(path));
    } catch (const DbError &e) {
        // The connection to the file is already closed by the unwinding, so the partial file can
        // be deleted.
        QFile::remove(part);
        throw DbError(
            QStringLiteral("Não foi possível fazer a cópia de segurança em \"%1\": %2").arg(s.folder, e.message()));
    }
    // Only reached once the new copy has its final name, so a failed copy never costs an older
    // one.
    rotate(s.folder, db.path(), s.keep);
    return path;
}

QList<BackupCopy> copies(const QString &folder, const QString &dbFile)
{
    QList<BackupCopy> out;
    for (const Named &n : listCopies(folder, dbFile))
        out.append(n.copy);
    return out;
}

// keep is the index of the first copy removed and must not be negative. A file that cannot be
// deleted is passed over silently and is tried again at the next rotation.
void rotate(const QString &folder, const QString &dbFile, int keep)
{
    const QList<Named> all = listCopies(folder, dbFile);
    for (qsizetype i = keep; i < all.size(); ++i)
        QFile::remove(all.at(i).copy.path);
}

// The day is the one in the file name, in local time; the file's modification time plays no part.
bool hasCopyOf(const QDate &day, const QString &folder, const QString &dbFile)
{
    const QList<Named> all = listCopies(folder, dbFile);
    return std::any_of(all.begin(), all.end(), [&day](const Named &n) { return n.copy.taken.date() == day; });
}

QString quickCheck(Database &db)
{
    QStringList report;
    try {
        // At most five findings are reported, which bounds the text when the damage is wide.
        Statement st(db, QStringLiteral("PRAGMA quick_check(5)"));
        while (st.step())
            report << st.column(0).toString();
    } catch (const DbError &e) {
        // A file another program holds is busy, not damaged: no verdict.
        const int rc = sqlite3_errcode(db.handle());
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            throw;
        // Damage can be bad enough that the check itself fails; that error then serves as the
        // report.
        return e.message();
    }
    return report == QStringList{QStringLiteral("ok")} ? QString() : report.join(QStringLiteral("; "));
}

QString damagedMessage(const QString &dbFile, const QString &report)
{
    // SQLite's first finding is enough to tell what happened; the rest is for a technician.
    QString detail;
    // Lines starting with "***" are only headings that name the database, so the first other line
    // is taken.
    for (const QString &line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().startsWith(QLatin1String("***"))) {
            detail = line.trimmed();
            break;
        }
    return QStringLiteral("O banco de dados \"%1\" está danificado e não foi aberto.\n"
                          "Para voltar aos dados de uma cópia de segurança, use \"Restaurar cópia\" na "
                          "janela principal.\n\nDetalhe: %2")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(dbFile)), detail.isEmpty() ? report : detail);
}

void checkCopy(const QString &file)
{
    const QString name = QDir::toNativeSeparators(file);
    if (!QFileInfo(file).isFile())
        throw DbError(QStringLiteral("A cópia \"%1\" não existe.").arg(name));
    Connection c;
    QStringList report;
    try {
        // Read-only, so checking cannot alter the copy.
        c.open(file, SQLITE_OPEN_READONLY);
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(c.db, "PRAGMA integrity_check(5)", -1, &st, nullptr);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                report << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        // An error midway replaces the rows gathered so far, so a check that did not run to its
        // end can never pass as "ok".
        if (rc != SQLITE_DONE)
            report = QStringList{QString::fromUtf8(sqlite3_errmsg(c.db))};
    } catch (const DbError &e) {
        report = QStringList{e.message()};
    }
    if (report != QStringList{QStringLiteral("ok")})
        throw DbError(QStringLiteral("A cópia \"%1\" está danificada e não foi restaurada: %2")
                          .arg(name, report.join(QStringLiteral("; "))));

    QStringList missing;
    for (const char *t : tables) {
        sqlite3_stmt *st = nullptr;
        // If this prepare fails, st stays null, the step gives no row and the table is counted as
        // missing.
        sqlite3_prepare_v2(c.db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, t, -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_ROW)
            missing << QString::fromLatin1(t);
        sqlite3_finalize(st);
    }
    if (!missing.isEmpty())
        throw DbError(QStringLiteral("A cópia \"%1\" não é um banco de dados deste programa (faltam as tabelas %2) e "
                                     "não foi restaurada.")
                          .arg(name, missing.join(QStringLiteral(", "))));
}

QString restore(Database &db, const QString &dbFile, const QString &copyFile, const BackupSettings &s, CopyCheck check)
{
    // Comes before anything is written, so a bad copy leaves the current data untouched.
    if (check == Unchecked)
        checkCopy(copyFile);
    if (db.isOpen()) {
        const QString saved = takeCopy(db, s);
        try {
            Connection from;
            from.open(copyFile, SQLITE_OPEN_READONLY);
            // One transaction on the destination: a failure leaves the data as they were.
            onlineCopy(from.db, db.handle());
        } catch (const DbError &e) {
            throw DbError(QStringLiteral("Não foi possível restaurar a cópia: %1").arg(e.message()));
        }
        return saved;
    }

    // No connection of ours is open: the file itself may be beyond opening, so it is
    // kept as it is and then replaced whole.
    makeFolder(s.folder);
    QString saved;
    if (QFileInfo::exists(dbFile)) {
        // The replaced file gets an ordinary copy name, so it is listed and rotated like the
        // others. saved stays empty when there was no file to keep.
        saved = newCopyPath(s.folder, dbFile);
        if (!QFile::copy(dbFile, saved))
            throw DbError(QStringLiteral("Não foi possível guardar uma cópia de \"%1\" em \"%2\"; nada foi restaurado.")
                              .arg(dbFile, s.folder));
    }
    // Beside the database file, so the final rename stays within one file system and the long
    // copying is over before the old file is touched.
    const QString next = dbFile + QStringLiteral(".restaurando");
    // QFile::copy refuses to overwrite, so a leftover of an interrupted restore would block this
    // one.
    QFile::remove(next);
    if (!QFile::copy(copyFile, next))
        throw DbError(QStringLiteral("Não foi possível gravar \"%1\"; nada foi restaurado.").arg(next));
    // A journal left by the replaced file would be played back into the restored one.
    removeJournals(dbFile);
    std::error_code ec;
    // Unlike QFile::rename, this replaces an existing target. The error_code form reports failure
    // without an exception of another type than DbError.
    std::filesystem::rename(QFile::encodeName(next).constData(), QFile::encodeName(dbFile).constData(), ec);
    if (ec) {
        QFile::remove(next);
        throw DbError(QStringLiteral("Não foi possível substituir \"%1\": %2")
                          .arg(dbFile, QString::fromLocal8Bit(ec.message().c_str())));
    }
    // Last, because copyFile may itself be among the oldest copies and has to be read before it
    // can go.
    rotate(s.folder, dbFile, s.keep);
    return saved;
}

} // namespace backup
