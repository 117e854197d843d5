#include "WebUpdate.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QStringList>
#include <stdexcept>

namespace webupdate
{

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
    for (qsizetype i = 0; i < a.size(); ++i) {
        const qint64 x = versionPart(a, i);
        const qint64 y = versionPart(b, i);
        if (x != y)
            return y > x;
    }
    return false;
}

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.isNull())
            return false;
    }
    return true;
}

} // namespace webupdate

using namespace webupdate;

TmxWebUpdate::TmxWebUpdate(QObject *parent) : QObject(parent) {}

TmxWebUpdate::~TmxWebUpdate() = default;

QNetworkAccessManager *TmxWebUpdate::network()
{
    if (!nam_)
        nam_ = std::make_unique<QNetworkAccessManager>();
    return nam_.get();
}

bool TmxWebUpdate::transfer(const QUrl &url, const std::function<bool(const QByteArray &)> &sink)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;

    QNetworkRequest req(url);
    // Always from the server: a cached page could hide a new version.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setRawHeader("Cache-Control", "no-cache");
    req.setRawHeader("Pragma", "no-cache");
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(maxPages);
    req.setTransferTimeout(30000);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(network()->get(req),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    const auto httpOk = [&] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
    };
    qint64 received = 0;
    bool stopped = false;
    for (;;) {
        while (!stopped && reply->bytesAvailable() > 0) {
            const QByteArray block = reply->read(blockSize);
            if (block.isEmpty())
                break;
            received += block.size();
            if (!httpOk() || !sink(block)) {
                stopped = true;
                reply->abort();
                break;
            }
            if (OnDownload) {
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                OnDownload(length.isValid() ? length.toLongLong() : -1, received);
            }
            // Let the window repaint and handle input between blocks.
            QCoreApplication::processEvents();
        }
        if (stopped || (reply->isFinished() && reply->bytesAvailable() == 0))
            break;
        if (reply->bytesAvailable() == 0)
            loop.exec();
    }
    return !stopped && reply->error() == QNetworkReply::NoError && httpOk();
}

bool TmxWebUpdate::readVersionPage()
{
    QUrl url = ProductInfo.URL;
    QList<QUrl> seen;
    for (;;) {
        // A chain that comes back or goes on too long counts as an unreadable page.
        const QUrl key = url.adjusted(QUrl::NormalizePathSegments);
        if (seen.size() >= maxPages || seen.contains(key))
            return false;
        seen.append(key);

        QByteArray body;
        if (!transfer(url, [&body](const QByteArray &block) {
                body += block;
                return true;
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
        return !tags_.value(tagProduct).isEmpty() && !tags_.value(tagVersion).isEmpty();
    }
}

void TmxWebUpdate::download()
{
    const QString name = tags_.value(tagClientSideName);
    // The page must not choose where on disk the archive goes, only its name.
    if (!isPlainFileName(name))
        throw std::runtime_error(
            QStringLiteral("A página de versão indica um nome de arquivo de atualização inválido: \"%1\". "
                           "Nada foi baixado.")
                .arg(name)
                .toStdString());
    const QDir target(TargetFolder);
    const QString folder = !TargetFolder.isEmpty() && target.exists() ? TargetFolder : QDir::tempPath();
    const QString fileName = QDir(folder).filePath(name);

    QFile out(fileName);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const bool ok = transfer(pageUrl_.resolved(QUrl(tags_.value(tagDownload))),
                                 [&out](const QByteArray &block) { return out.write(block) == block.size(); });
        out.close();
        // A broken transfer leaves no half archive behind.
        if (!ok)
            out.remove();
    }
    if (OnAfterDownload)
        OnAfterDownload(fileName);
}

void TmxWebUpdate::CheckForAnUpdate()
{
    if (busy_)
        return;
    busy_ = true;
    const auto idle = qScopeGuard([this] { busy_ = false; });
    tags_.clear();

    if (!readVersionPage())
        return;
    const QString offered = tags_.value(tagVersion);
    if (!isNewerVersion(ProductInfo.Version, offered)) {
        if (OnNoUpdateFound)
            OnNoUpdateFound();
        return;
    }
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
