#pragma once
// The web-update component: reads a version page, compares the version offered with
// our own and, when the user agrees, downloads the archive into the target folder.
// Everything runs on the calling (GUI) thread; pending events are processed between
// received blocks so the window keeps repainting during a transfer.
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace webupdate
{
// The names of the tags read from the version page.
inline constexpr const char *tagVersion = "mxVersion";
inline constexpr const char *tagDownload = "mxDownload";
inline constexpr const char *tagClientSideName = "mxClientSideName";
inline constexpr const char *tagProduct = "mxProduct";
inline constexpr const char *tagRedirection = "mxRedirection";
inline constexpr const char *tagRunParameters = "mxRunParameters";
inline constexpr const char *tagAuthor = "mxAuthor";
inline constexpr const char *tagEmail = "mxEmail";
// Base64 Ed25519 signature of the update's manifest (product, version, archive digest).
inline constexpr const char *tagSignature = "mxSignature";

// Longest tag name or value; a longer one reads as empty.
inline constexpr int maxTagLength = 254;
// Largest block handed on (and reported) at a time while receiving.
inline constexpr qint64 blockSize = 1025;
// Most version pages read in one check, redirections included.
inline constexpr int maxPages = 5;
// Largest version page and archive accepted; counted as the bytes arrive.
inline constexpr qint64 maxPageBytes = 64 * 1024;
inline constexpr qint64 maxArchiveBytes = 512LL * 1024 * 1024;
// The one archive name a version page may give in "mxClientSideName".
inline constexpr const char *archiveName = "update.zip";

// The value of tag `name` if `line` carries it (META NAME="name" ... CONTENT="value");
// ok tells whether the line carries that tag at all.
QString tagValue(const QString &line, const QString &name, bool *ok = nullptr);
// All known tags of a page, one tag per line; the first line carrying a tag wins.
QHash<QString, QString> parsePage(const QByteArray &page);
// True when `offered` is newer than `own`: parts split at ".", compared as integers
// (anything else counts as 0) for as many parts as `own` has.
bool isNewerVersion(const QString &own, const QString &offered);
} // namespace webupdate

class TmxWebUpdate : public QObject
{
    Q_OBJECT
public:
    explicit TmxWebUpdate(QObject *parent = nullptr);
    ~TmxWebUpdate() override;

    struct {
        QUrl URL;                                // the version page
        QString Version = QStringLiteral("0.9"); // our own update version
    } ProductInfo;
    // The folder the archive is downloaded into (a temporary file of our own naming,
    // removed once OnAfterDownload has returned); without it nothing is downloaded.
    QString TargetFolder;
    // Limits while reading, as the bytes arrive (tests make the archive's smaller).
    qint64 MaxPageBytes = webupdate::maxPageBytes;
    qint64 MaxArchiveBytes = webupdate::maxArchiveBytes;

    std::function<void(const QString &actualVersion, const QString &newVersion, bool &canUpdate)> OnUpdateAvailable;
    std::function<void()> OnNoUpdateFound;
    std::function<void(bool &showInfo, bool &checkForUpdate)> OnBeforeShowInfo;
    std::function<void(qint64 total, qint64 downloaded)> OnDownload; // total -1 when unknown
    // `fileName` is where the downloaded bytes are, empty when the transfer failed (lastError).
    std::function<void(const QString &fileName)> OnAfterDownload;
    // The version page could not be read: why, in Portuguese.
    std::function<void(const QString &reason)> OnCheckFailed;

    // One whole check; returns when it has ended. A call while a check runs returns at once.
    // Throws std::runtime_error when the page names another archive than update.zip or
    // the target folder does not exist.
    void CheckForAnUpdate();
    bool isBusy() const { return busy_; }
    // Why the last transfer failed, in Portuguese; empty after a success.
    QString lastError() const { return lastError_; }
    // Tags of the version page used by the last check (after redirections).
    QString tag(const QString &name) const { return tags_.value(name); }
    // The network access in use (tests may set a proxy on it).
    QNetworkAccessManager *network();

private:
    // GET `url`, handing the body on in blocks of at most blockSize bytes; false with the
    // reason in lastError_ when the transfer failed, the server did not answer with success,
    // or the body passes `maxBytes` (`tooLarge` is then the reason). `sink` may stop it by
    // returning a reason.
    bool transfer(const QUrl &url, qint64 maxBytes, const QString &tooLarge,
                  const std::function<QString(const QByteArray &)> &sink);
    // Reads the version page, following redirections; false when no usable page was read
    // (lastError_ says why unless the page was read but lacks product or version).
    bool readVersionPage();
    void download();

    std::unique_ptr<QNetworkAccessManager> nam_;
    QHash<QString, QString> tags_;
    QUrl pageUrl_; // the page the tags came from; relative addresses resolve against it
    QString lastError_;
    bool busy_ = false;
};
