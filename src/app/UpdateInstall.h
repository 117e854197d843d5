#pragma once
// Putting unpacked update files into the update folder all or nothing, also across a
// crash. Everything happens in a staging folder ".staging-XXXXXX" inside the update
// folder, which holds
//   novo/    the unpacked entries, waiting to be moved into place
//   antigo/  the files they replace, moved aside (same relative paths)
//   lista    one line per path: "S path" replaces a file, "N path" is a new file,
//            "D path" is a folder the install creates (paths percent-encoded)
//   fase     "instalando" once `lista` is complete and the first file may move;
//            "concluido" once every file is in place
// Without `fase` the update folder was not touched yet; with "instalando" the install is
// rolled back from `lista`; with "concluido" only the staging folder is left to remove.
// Every failure throws std::runtime_error with a message in Portuguese for the user.
#include <QList>
#include <QLockFile>
#include <QString>
#include <memory>

namespace updateinstall
{

inline const QString stagingPrefix = QStringLiteral(".staging-");
// Archives being downloaded; never verified if still there at the next start.
inline const QString downloadPrefix = QStringLiteral(".download-");
// Held while a copy of the program installs into or recovers the folder.
inline const QString lockName = QStringLiteral(".instalacao.lock");

struct Entry {
    QString path; // relative, "/"-separated, checked
    bool isDir = false;
};

// Counts the steps of an install so a test can stop it where a killed process would
// have stopped: stop() is true at the `stopAfter`-th step (never when it is -1).
struct Steps {
    int stopAfter = -1;
    int done = 0;
    bool stop() { return stopAfter >= 0 && done++ == stopAfter; }
};

// The folder's lock, or null while another running copy of the program holds it (a lock
// left by a copy that no longer runs is taken over, however old or young it is).
std::unique_ptr<QLockFile> lockFolder(const QString &folder);

// Moves `entries`, unpacked below `staging`/novo, into `folder`, replacing files of the
// same name. On a failure the folder gets back exactly what it held, and the staging
// folder is removed. False only when `steps` stopped it.
bool place(const QString &folder, const QString &staging, const QList<Entry> &entries, Steps &steps);

// Finishes or rolls back an install in `folder` that was interrupted, and removes the
// staging folders left behind. The caller holds the folder's lock.
void recover(const QString &folder);
// Removes archives left by a download that never ended (at start, when none can be running).
void removeDownloads(const QString &folder);

} // namespace updateinstall
