/*
 * Moves unpacked files into the update folder so that an interruption can be undone. A staging
 * folder holds new files in "novo", replaced ones in "antigo", and a journal of two files: "lista"
 * says what will change and "fase" says whether it counts. place writes the journal, moves the
 * files, then marks the phase as finished. On failure it calls rollBack itself; after a killed
 * process recover does so at a later call. Callers hold the lock from lockFolder around place,
 * recover and removeDownloads.
 */
#include "UpdateInstall.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUrl>
#include <filesystem>
#include <stdexcept>

namespace updateinstall
{

namespace
{

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

std::filesystem::path fsPath(const QString &p)
{
    return std::filesystem::path(QFile::encodeName(p).toStdString());
}

// rename(2): atomic, and over an existing file of the target name.
bool moveTo(const QString &from, const QString &to, QString *why = nullptr)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec && why)
        *why = QString::fromLocal8Bit(ec.message());
    return !ec;
}

bool exists(const QString &path)
{
    std::error_code ec;
    // Does not follow links, so a link whose target is missing still counts as something present.
    return std::filesystem::symlink_status(fsPath(path), ec).type() != std::filesystem::file_type::not_found && !ec;
}

// True when some part of `rel` below `folder` is a link (it could lead outside).
bool passesThroughLink(const QString &folder, const QString &rel)
{
    // For "a/b/c.txt" it looks at "a", "a/b" and "a/b/c.txt" in turn. The link test comes before
    // the existence test because exists() follows links and would report a broken one as missing.
    // Below a missing part nothing can exist, so the search ends there.
    QString path = folder;
    for (const QString &part : rel.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part;
        const QFileInfo info(path);
        if (info.isSymLink())
            return true;
        if (!info.exists())
            return false;
    }
    return false;
}

void writeText(const QString &path, const QByteArray &text)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a process killed midway
    // leaves the old journal file or the new one, not half of it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        fail(QStringLiteral("Não foi possível gravar \"%1\" (%2).")
                 .arg(QDir::toNativeSeparators(path), file.errorString()));
}

QByteArray readText(const QString &path)
{
    QFile file(path);
    // An unreadable or missing file reads as empty; recover takes that as a phase that was not
    // reached.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Line {
    char kind; // 'S', 'N' or 'D'
    QString path;
};

QList<Line> readList(const QString &staging)
{
    QFile file(staging + QStringLiteral("/lista"));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("A instalação interrompida em \"%1\" não pode ser desfeita: a lista de arquivos não "
                            "pôde ser lida (%2).")
                 .arg(QDir::toNativeSeparators(staging), file.errorString()));
    QList<Line> lines;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        // The shortest real line is a kind, a space and one character; the empty piece after the
        // last newline is skipped here.
        if (raw.size() < 3)
            continue;
        // "S bin/a%20b.dll" gives kind S and path "bin/a b.dll". Percent-encoding turns a newline
        // in a name into %0A, so each entry keeps to one line.
        lines.append({raw[0], QUrl::fromPercentEncoding(raw.mid(2))});
    }
    return lines;
}

// Puts back what the staging folder's list says was there before; safe to run again
// after it was itself interrupted.
void rollBack(const QString &folder, const QString &staging)
{
    const QList<Line> lines = readList(staging);
    const QDir dir(folder);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString target = dir.filePath(it->path);
        QString why;
        if (it->kind == 'S') {
            // If nothing lies aside, the old file was not moved yet or is already back, and it is
            // left alone. This is what allows a second run.
            const QString aside = staging + QStringLiteral("/antigo/") + it->path;
            if (exists(aside) && !moveTo(aside, target, &why))
                fail(
                    QStringLiteral("Não foi possível devolver \"%1\" à pasta de atualização (%2).").arg(it->path, why));
        } else if (it->kind == 'N') {
            // Still in the staging folder: it never reached the update folder.
            if (!exists(staging + QStringLiteral("/novo/") + it->path) && exists(target) &&
                !QFileInfo(target).isDir() && !QFile::remove(target))
                fail(QStringLiteral("Não foi possível retirar \"%1\" da pasta de atualização.").arg(it->path));
        }
    }
    // A second pass, since folders can go only after their files have. place lists parents before
    // children, so reading backwards removes "a/b" before "a".
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->kind == 'D')
            dir.rmdir(it->path); // only when empty: nothing of anyone else goes
    }
}

void removeStaging(const QString &staging)
{
    if (!QDir(staging).removeRecursively())
        fail(QStringLiteral("Não foi possível apagar a pasta temporária \"%1\".")
                 .arg(QDir::toNativeSeparators(staging)));
}

} // namespace

std::unique_ptr<QLockFile> lockFolder(const QString &folder)
{
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(lockName));
    // An install may take longer than any fixed age: only a dead owner makes it stale.
    lock->setStaleLockTime(0);
    // Does not wait: a folder in use gives null at once. The lock lasts as long as the returned
    // pointer, so the caller must keep it until its work is done.
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

bool place(const QString &folder, const QString &staging, const QList<Entry> &entries, Steps &steps)
{
    const QDir dir(folder);
    const QString fresh = staging + QStringLiteral("/novo/");
    const QString aside = staging + QStringLiteral("/antigo/");

    // The list first, from the folder as it is now; then the phase that makes it count.
    QByteArray list;
    QSet<QString> listed;
    const auto add = [&](char kind, const QString &path) {
        listed.insert(path);
        // The kinds are S for a file that will be replaced, N for a new file and D for a folder to
        // be created.
        list += kind + QByteArray(" ") + QUrl::toPercentEncoding(path, "/") + '\n';
    };
    for (const Entry &e : entries) {
        const QStringList parts = e.path.split(QLatin1Char('/'));
        // Walks each prefix of the path. If "bin" exists, "bin/x/a.dll" adds "D bin/x" and "N
        // bin/x/a.dll". The existing "bin" is not listed, so rollBack will not try to remove it.
        for (qsizetype i = 1; i <= parts.size(); ++i) {
            const QString path = parts.mid(0, i).join(QLatin1Char('/'));
            const bool folderPart = i < parts.size() || e.isDir;
            if (listed.contains(path))
                continue;
            if (folderPart && !exists(dir.filePath(path)))
                add('D', path);
            else if (!folderPart)
                add(exists(dir.filePath(path)) ? 'S' : 'N', path);
        }
    }
    try {
        // The list must be complete on disk before the phase names it. Killed between the two
        // writes, the staging folder has no phase and recover merely deletes it, which is right
        // because no file has moved.
        writeText(staging + QStringLiteral("/lista"), list);
        if (steps.stop())
            return false;
        writeText(staging + QStringLiteral("/fase"), "instalando\n");
    } catch (const std::runtime_error &) {
        QDir(staging).removeRecursively(); // nothing was moved yet
        throw;
    }
    if (steps.stop())
        return false;

    try {
        QSet<QString> done;
        for (const Entry &e : entries) {
            // A repeated path is handled once. A second pass would move the file just installed
            // over the saved old one in "antigo" and then find nothing left in "novo".
            if (done.contains(e.path))
                continue;
            done.insert(e.path);
            const QString target = dir.filePath(e.path);
            const auto inTheWay = [&] {
                fail(QStringLiteral("A atualização foi recusada: \"%1\" não pode substituir o que já está na pasta de "
                                    "atualização.")
                         .arg(e.path));
            };
            // Tested before anything is created or moved for this entry, because mkpath and rename
            // would follow a linked folder out of the update folder.
            if (passesThroughLink(folder, e.path))
                inTheWay();
            if (e.isDir) {
                if ((exists(target) && !QFileInfo(target).isDir()) || !dir.mkpath(e.path))
                    inTheWay();
                continue;
            }
            const QString parent = QFileInfo(e.path).path();
            // A file may replace a file but not a folder, whose content the list does not record.
            if (!dir.mkpath(parent) || QFileInfo(target).isDir())
                inTheWay();
            QString why;
            if (exists(target)) {
                // The old file goes aside before the new one comes in. Killed between the two
                // moves, the target is missing but its copy is in "antigo", and rollBack brings it
                // back.
                if (!QDir(aside).mkpath(parent) || !moveTo(target, aside + e.path, &why))
                    fail(QStringLiteral("Não foi possível substituir \"%1\" na pasta de atualização (%2).")
                             .arg(e.path, why));
                if (steps.stop())
                    return false;
            }
            if (!moveTo(fresh + e.path, target, &why))
                fail(QStringLiteral("Não foi possível colocar \"%1\" na pasta de atualização (%2).").arg(e.path, why));
            if (steps.stop())
                return false;
        }
        // The point of no return: once this is written, recover only deletes the staging folder.
        // If the write itself fails, the handler below undoes all the moves.
        writeText(staging + QStringLiteral("/fase"), "concluido\n");
    } catch (const std::runtime_error &e) {
        try {
            rollBack(folder, staging);
            // Reached only when rollBack succeeded. If it threw, the staging folder and its
            // "instalando" phase stay, so recover can try again; the message then carries both
            // reasons.
            removeStaging(staging);
        } catch (const std::runtime_error &undo) {
            fail(QString::fromUtf8(e.what()) + QLatin1Char('\n') + QString::fromUtf8(undo.what()) +
                 QStringLiteral("\nA pasta de atualização será restaurada quando o programa for iniciado de novo."));
        }
        throw;
    }

    if (steps.stop())
        return false;
    // The install is complete; what could not be removed now goes at the next start.
    QDir(staging).removeRecursively();
    return true;
}

void removeDownloads(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({downloadPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

void recover(const QString &folder)
{
    const QDir dir(folder);
    // Links are left out, so a link with the prefix is neither rolled back from nor emptied.
    for (const QString &name :
         dir.entryList({stagingPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        const QString staging = dir.filePath(name);
        // Only an unfinished phase is undone; a finished or absent one needs just the deletion. If
        // rollBack throws, removeStaging is not reached and the saved files are kept.
        if (readText(staging + QStringLiteral("/fase")).trimmed() == "instalando")
            rollBack(folder, staging);
        removeStaging(staging);
    }
}

} // namespace updateinstall
