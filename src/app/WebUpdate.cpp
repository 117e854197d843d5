/*
 * Checks a version page over HTTP and, when it offers a newer version, fetches the archive into a
 * temporary file. CheckForAnUpdate drives it all: readVersionPage fills tags_ and pageUrl_,
 * isNewerVersion decides, the handlers may withdraw, and download resolves the archive's address
 * against pageUrl_. Both the page and the archive go through transfer, which hands the body to a
 * sink block by block and leaves the reason of a failure in lastError_. Events are processed while
 * bytes arrive, so handlers can be entered in the middle of a check and busy_ turns a second one
 * away.
 */
#include "WebUpdate.h"
#include "UpdateInstall.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryFile>
#include <stdexcept>

namespace webupdate
{

// Walks through the META NAME=" marks of the line until the quoted name equals `name`, so several
// tags may share a line. In <META NAME="mxVersion" CONTENT="1.2"> the name spans 12 to 21,
// CONTENT=" is found at 23 and the value is the 3 characters from 32. The marker META NAME must be
// in capitals, while CONTENT matches in either case.
QString tagValue(const QString &line, const QString &name, bool *ok)
{
    static const QString metaName = QStringLiteral("META NAME=\"");
    static const QString content = QStringLiteral("CONTENT=\"");
    if (ok)
        *ok = false;
    int p = line.indexOf(metaName);
    while (p >= 0) {
        const int start = p + metaName.size();
        const int end = line.indexOf(QLatin1Char('"'), start);
        if (end < 0)
            return {};
        // An over-long name matches no tag.
        if (end - start <= maxTagLength && QStringView(line).mid(start, end - start) == name) {
            // Set before the value is looked for: a tag whose CONTENT is absent, unclosed or too
            // long still counts as carried, with an empty value.
            if (ok)
                *ok = true;
            const int c = line.indexOf(content, end + 1, Qt::CaseInsensitive);
            if (c < 0)
                return {};
            const int vs = c + content.size();
            const int ve = line.indexOf(QLatin1Char('"'), vs);
            if (ve < 0 || ve - vs > maxTagLength)
                return {};
            return line.mid(vs, ve - vs);
        }
        p = line.indexOf(metaName, end + 1);
    }
    return {};
}

QHash<QString, QString> parsePage(const QByteArray &page)
{
    static const QStringList names = {tagVersion,       tagDownload, tagClientSideName, tagProduct,  tagRedirection,
                                      tagRunParameters, tagAuthor,   tagEmail,          tagSignature};
    QHash<QString, QString> tags;
    for (QByteArray raw : page.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        for (const QString &name : names) {
            // An empty value also counts as found, so a later line cannot replace a malformed
            // first one.
            if (tags.contains(name))
                continue;
            bool ok = false;
            const QString value = tagValue(line, name, &ok);
            if (ok)
                tags.insert(name, value);
        }
    }
    return tags;
}

// A part past the end counts as 0, which lets "1" be compared with "1.2"; so does text or a number
// too large for 64 bits.
static qint64 versionPart(const QStringList &parts, qsizetype i)
{
    if (i >= parts.size())
        return 0;
    bool ok = false;
    const qint64 v = parts[i].toLongLong(&ok);
    return ok ? v : 0;
}

bool isNewerVersion(const QString &own, const QString &offered)
{
    const QStringList a = own.split(QLatin1Char('.'));
    const QStringList b = offered.split(QLatin1Char('.'));
    // The first differing part decides, as numbers: from "0.9" to "0.10" is newer because 10 > 9.
    // From "0.9" to "0.9.1" is not, since the two parts compared are equal.
    for (qsizetype i = 0; i < a.size(); ++i) {
        const qint64 x = versionPart(a, i);
        const qint64 y = versionPart(b, i);
        if (x != y)
            return y > x;
    }
    return false;
}

// "64 KiB", "512 MiB", or bytes when neither fits.
static QString sizeText(qint64 bytes)
{
    // The larger unit is used when it divides exactly: 65536 gives "64 KiB", 1572864 gives "1536
    // KiB" and 1500 stays "1500 bytes".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace webupdate

using namespace webupdate;

TmxWebUpdate::TmxWebUpdate(QObject *parent) : QObject(parent) {}

// Defined here, where QNetworkAccessManager is a complete type; the header merely declares it, and
// the unique_ptr could not delete it there.
TmxWebUpdate::~TmxWebUpdate() = default;

// Created at the first use and kept for later transfers, so settings made on it, such as a proxy,
// last as long as the component.
QNetworkAccessManager *TmxWebUpdate::network()
{
    if (!nam_)
        nam_ = std::make_unique<QNetworkAccessManager>();
    return nam_.get();
}

// Why a reply failed, in words for the user.
static QString networkReason(QNetworkReply *reply)
{
    const QString host = reply->url().host();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A refused redirection still carries its 3xx status. Without this test it would be reported
    // as "erro HTTP 302" instead of with its own message below.
    const bool redirection = reply->error() == QNetworkReply::InsecureRedirectError ||
                             reply->error() == QNetworkReply::TooManyRedirectsError;
    if (!redirection && status.isValid() && (status.toInt() < 200 || status.toInt() >= 300))
        return QStringLiteral("o servidor respondeu com o erro HTTP %1.").arg(status.toInt());
    switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("o servidor \"%1\" não foi encontrado.").arg(host);
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("o servidor \"%1\" recusou a conexão.").arg(host);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // our transfer timeout
        return QStringLiteral("o servidor \"%1\" não respondeu a tempo.").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("o servidor \"%1\" fechou a conexão antes do fim.").arg(host);
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("o servidor redirecionou de https para um endereço inseguro.");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("o servidor redirecionou vezes demais.");
    default:
        return QStringLiteral("falha de rede (%1).").arg(reply->errorString());
    }
}

// Waits in a local event loop, so the call returns like a blocking one while the window stays
// alive. The sink may already have received part of the body when the result is false, and the
// caller has to discard it.
bool TmxWebUpdate::transfer(const QUrl &url, qint64 maxBytes, const QString &tooLarge,
                            const std::function<QString(const QByteArray &)> &sink)
{
    lastError_.clear();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        lastError_ = QStringLiteral("o endereço \"%1\" não é um endereço http ou https.").arg(url.toString());
        return false;
    }

    QNetworkRequest req(url);
    // Always from the server: a cached page could hide a new version.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setRawHeader("Cache-Control", "no-cache");
    req.setRawHeader("Pragma", "no-cache");
    // Follows redirections from http to https or within the same scheme, but not from https down
    // to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(maxPages);
    // Milliseconds without progress, not a limit on the whole transfer: a large archive may take
    // longer as long as bytes keep coming.
    req.setTransferTimeout(30000);

    // Released through deleteLater, because events of the reply may still be pending when the
    // function returns.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(network()->get(req),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    // The network layer holds no more than this between our reads, whatever the size.
    reply->setReadBufferSize(1024 * 1024);
    // Any of the three signals wakes the loop below; which one it was does not matter, since the
    // state of the reply is read afresh each time round.
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
    connect(reply.get(), &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // No status yet, before the headers have arrived, counts as good so that the loop goes on
    // waiting.
    const auto httpOk = [&] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
    };
    // The text in `why` is built before the call, which matters for networkReason: abort() turns
    // the reply's error into a cancellation, and that would read as a timeout.
    const auto stop = [&](const QString &why) {
        lastError_ = why;
        reply->abort();
        return false;
    };
    qint64 received = 0;
    for (;;) {
        // An announced size above the limit refuses before a byte is read (the answer of a
        // redirection being followed is not the body).
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A 3xx answer that has finished is not being followed any more, so it falls through to
        // the status test and fails.
        const bool redirecting = status >= 300 && status < 400 && !reply->isFinished();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!redirecting && length.isValid() && length.toLongLong() > maxBytes)
            return stop(tooLarge);
        if (!redirecting && !httpOk())
            return stop(networkReason(reply.get()));
        while (reply->bytesAvailable() > 0) {
            // One byte past the limit is enough to know it is passed.
            const QByteArray block = reply->read(qMin(blockSize, maxBytes + 1 - received));
            if (block.isEmpty())
                break;
            received += block.size();
            // With a limit of 65536 and 65536 bytes received, the next read asks for one byte; if
            // it comes, 65537 is over the limit and the block never reaches the sink.
            if (received > maxBytes)
                return stop(tooLarge);
            const QString refused = sink(block);
            if (!refused.isEmpty())
                return stop(refused);
            // Also called for the version page, as both transfers pass here; the block has already
            // been accepted by the sink.
            if (OnDownload)
                OnDownload(length.isValid() ? length.toLongLong() : -1, received);
            // Let the window repaint and handle input between blocks.
            QCoreApplication::processEvents();
        }
        // The reply may have finished during processEvents, when no loop was running to be quit.
        // Testing its state here, and waiting below just when nothing is left to read, keeps the
        // loop from waiting for a signal that has already gone by.
        if (reply->isFinished() && reply->bytesAvailable() == 0)
            break;
        if (reply->bytesAvailable() == 0)
            loop.exec();
    }
    if (reply->error() != QNetworkReply::NoError || !httpOk()) {
        lastError_ = networkReason(reply.get());
        return false;
    }
    return true;
}

// Follows the redirection tag inside the pages; redirections by HTTP status are handled within
// transfer. tags_ and pageUrl_ are set from the last page of the chain alone.
bool TmxWebUpdate::readVersionPage()
{
    const QString tooLarge = QStringLiteral("a página de versão passa de %1.").arg(sizeText(MaxPageBytes));
    QUrl url = ProductInfo.URL;
    QList<QUrl> seen;
    for (;;) {
        // A chain that comes back or goes on too long counts as an unreadable page.
        const QUrl key = url.adjusted(QUrl::NormalizePathSegments);
        if (seen.contains(key)) {
            lastError_ = QStringLiteral("a página de versão redireciona para uma página já lida.");
            return false;
        }
        // `seen` holds the pages already read, so with maxPages at 5 a sixth one is refused before
        // it is requested.
        if (seen.size() >= maxPages) {
            lastError_ = QStringLiteral("a página de versão redireciona por mais de %1 páginas.").arg(maxPages);
            return false;
        }
        seen.append(key);

        QByteArray body;
        if (!transfer(url, MaxPageBytes, tooLarge, [&body](const QByteArray &block) {
                body += block;
                return QString();
            }))
            return false;
        QHash<QString, QString> tags = parsePage(body);
        const QString redirection = tags.value(tagRedirection);
        if (!redirection.isEmpty()) {
            url = url.resolved(QUrl(redirection));
            continue;
        }
        tags_ = tags;
        pageUrl_ = url;
        // False here leaves lastError_ empty, which tells CheckForAnUpdate that the page was read
        // but lacks a product or version.
        return !tags_.value(tagProduct).isEmpty() && !tags_.value(tagVersion).isEmpty();
    }
}

// The name and the folder are checked before the network is touched, and these refusals are
// thrown. A failed transfer is not: it reaches OnAfterDownload as an empty file name.
void TmxWebUpdate::download()
{
    // The page names no file on our disk: only the one name this program expects.
    const QString name = tags_.value(tagClientSideName);
    if (name != QLatin1String(archiveName))
        throw std::runtime_error(QStringLiteral("A página de versão indica o arquivo de atualização \"%1\", mas só "
                                                "\"%2\" é aceito. Nada foi baixado.")
                                     .arg(name, QLatin1String(archiveName))
                                     .toStdString());
    if (TargetFolder.isEmpty() || !QFileInfo(TargetFolder).isDir())
        throw std::runtime_error(QStringLiteral("A pasta de atualização \"%1\" não existe. Nada foi baixado.")
                                     .arg(QDir::toNativeSeparators(TargetFolder))
                                     .toStdString());
    // A new file of our own naming each time: no earlier download or planted file is read.
    QTemporaryFile out(QDir(TargetFolder).filePath(updateinstall::downloadPrefix + QStringLiteral("XXXXXX")));
    if (!out.open())
        throw std::runtime_error(QStringLiteral("Não foi possível criar o arquivo da atualização em \"%1\" (%2). "
                                                "Nada foi baixado.")
                                     .arg(QDir::toNativeSeparators(TargetFolder), out.errorString())
                                     .toStdString());
    const bool ok = transfer(
        pageUrl_.resolved(QUrl(tags_.value(tagDownload))), MaxArchiveBytes,
        QStringLiteral("o arquivo de atualização passa de %1.").arg(sizeText(MaxArchiveBytes)),
        [&out](const QByteArray &block) {
            // A short write, such as on a full disk, returns a reason, and transfer then aborts
            // the reply.
            return out.write(block) == block.size()
                       ? QString()
                       : QStringLiteral("não foi possível gravar o arquivo baixado (%1).").arg(out.errorString());
        });
    // Writes out what is still buffered, so that the handler finds the complete file when it opens
    // it by name.
    out.close();
    if (!ok)
        out.remove();
    // The file goes when `out` does, verified and unpacked or not.
    if (OnAfterDownload)
        OnAfterDownload(ok ? out.fileName() : QString());
}

void TmxWebUpdate::CheckForAnUpdate()
{
    if (busy_)
        return;
    busy_ = true;
    // Resets the flag on every way out, including the exceptions of download; otherwise one failed
    // check would block all later ones.
    const auto idle = qScopeGuard([this] { busy_ = false; });
    tags_.clear();

    lastError_.clear();
    if (!readVersionPage()) {
        if (!lastError_.isEmpty() && OnCheckFailed)
            OnCheckFailed(lastError_);
        return;
    }
    const QString offered = tags_.value(tagVersion);
    if (!isNewerVersion(ProductInfo.Version, offered)) {
        if (OnNoUpdateFound)
            OnNoUpdateFound();
        return;
    }
    // Starts as true, so without a handler the update goes ahead.
    bool canUpdate = true;
    if (OnUpdateAvailable)
        OnUpdateAvailable(ProductInfo.Version, offered, canUpdate);
    if (!canUpdate)
        return;
    // There is no information window of our own: the check goes on as if it had been
    // confirmed, unless the handler withdraws the check.
    bool showInfo = true;
    bool checkForUpdate = true;
    if (OnBeforeShowInfo)
        OnBeforeShowInfo(showInfo, checkForUpdate);
    if (!checkForUpdate)
        return;
    download();
}
