/*
 * Runs the update check from the button's click to the hand-over to the updater. Button1Click
 * shows the panel and starts mxUpdate, whose callbacks, connected in the constructor, ask the
 * user, show progress and report failures. After a download, mxUpdateAfterDownload calls verify,
 * then updatearchive::install, and only after a complete install starts the updater and ends the
 * program. recoverInterruptedUpdate belongs at program start and works on the same folder under
 * the same lock as an install.
 */
#include "UpdateFlow.h"
#include "UpdateArchive.h"
#include "UpdateInstall.h"
#include "UpdateManifest.h"
#include "core/IniFile.h"
#include "ui/funcoes.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <stdexcept>

namespace updatesettings
{

QUrl versionPageUrl()
{
    const QString address =
        ini::read(configIniPath(), section, keyAddress, QString::fromLatin1(defaultAddress)).trimmed();
    // The default passed to ini::read does not help when the key is there but blank, so an empty
    // address is replaced here.
    return QUrl(address.isEmpty() ? QString::fromLatin1(defaultAddress) : address);
}

QString publicKey()
{
    return ini::read(configIniPath(), section, keyPublicKey).trimmed();
}

QString updateFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/update");
}

} // namespace updatesettings

void recoverInterruptedUpdate(const QString &updateFolder)
{
    // No folder means that no update has left anything to recover; returning here also avoids
    // making a lock file in a folder that is missing.
    if (!QFileInfo(updateFolder).isDir())
        return;
    const auto lock = updateinstall::lockFolder(updateFolder);
    if (!lock)
        return; // that copy finishes its own install
    guarded([&] {
        // Downloads go first, because recover can throw and would then leave them behind. The lock
        // ensures that they are not another copy's running download being installed.
        updateinstall::removeDownloads(updateFolder);
        updateinstall::recover(updateFolder);
    });
}

UpdateFlow::UpdateFlow(QWidget *window, QWidget *pnAtu, QWidget *button1, const QString &updateFolder, QObject *parent)
    : QObject(parent), mxUpdate(new TmxWebUpdate(this)), quitApplication([] { QCoreApplication::quit(); }),
      window_(window), pnAtu_(pnAtu), button1_(button1), updateFolder_(updateFolder)
{
    // mxUpdate is a child of this object, which frees it. The callbacks capture this, so they must
    // not be called once this object is gone.
    mxUpdate->setObjectName(QStringLiteral("mxUpdate"));
    mxUpdate->OnUpdateAvailable = [this](const QString &a, const QString &n, bool &can) {
        mxUpdateUpdateAvailable(a, n, can);
    };
    mxUpdate->OnNoUpdateFound = [this] { mxUpdateNoUpdateFound(); };
    mxUpdate->OnBeforeShowInfo = [this](bool &show, bool &check) { mxUpdateBeforeShowInfo(show, check); };
    mxUpdate->OnDownload = [this](qint64 total, qint64 got) { mxUpdateDownload(total, got); };
    mxUpdate->OnAfterDownload = [this](const QString &file) { mxUpdateAfterDownload(file); };
    mxUpdate->OnCheckFailed = [this](const QString &reason) { mxUpdateCheckFailed(reason); };
}

QString UpdateFlow::panelCaption(const QWidget *panel)
{
    if (!panel)
        return {};
    if (auto label = qobject_cast<const QLabel *>(panel))
        return label->text();
    // Looks only at properties declared by the widget's class. setPanelCaption tests the same way,
    // since setProperty with an undeclared name would quietly create a dynamic property and show
    // nothing.
    if (panel->metaObject()->indexOfProperty("text") >= 0)
        return panel->property("text").toString();
    if (auto label = panel->findChild<const QLabel *>())
        return label->text();
    return {};
}

void UpdateFlow::setPanelCaption(QWidget *panel, const QString &text)
{
    if (!panel)
        return;
    if (auto label = qobject_cast<QLabel *>(panel))
        label->setText(text);
    else if (panel->metaObject()->indexOfProperty("text") >= 0)
        panel->setProperty("text", text);
    else if (auto label = panel->findChild<QLabel *>())
        label->setText(text);
}

void UpdateFlow::Button1Click()
{
    // A click while a check runs changes nothing (the button is disabled meanwhile anyway).
    if (mxUpdate->isBusy() || !window_ || !pnAtu_)
        return;
    // The panel is placed centrally: a window of 1000 by 600 gives a width of 700 and a height of
    // 300, at position 150, 150.
    const QRect outer = window_->frameGeometry();
    const int w = outer.width() - 300;
    const int h = outer.height() / 2;
    pnAtu_->setGeometry((outer.width() - w) / 2, (outer.height() - h) / 2, w, h);
    pnAtu_->show();
    pnAtu_->raise();
    // Paints at once instead of waiting for the event loop, so the panel is visible before the
    // check starts.
    window_->repaint();
    if (button1_)
        button1_->setEnabled(false);
    // Restores panel and button on every way out, even after an exception. The pointers are tested
    // again because the widgets may be destroyed while the check runs.
    const auto idle = qScopeGuard([this] {
        if (pnAtu_)
            pnAtu_->hide();
        if (button1_)
            button1_->setEnabled(true);
    });
    guarded([this] {
        // Set again on each click, so a changed config.ini or a new update folder takes effect
        // without a restart.
        mxUpdate->ProductInfo.URL = updatesettings::versionPageUrl();
        mxUpdate->TargetFolder = updateFolder_;
        mxUpdate->CheckForAnUpdate();
    });
}

void UpdateFlow::mxUpdateUpdateAvailable(const QString &, const QString &, bool &canUpdate)
{
    // Anything but a clear yes, including closing the box, leaves canUpdate false.
    canUpdate = Mensagem(QStringLiteral("Deseja mesmo baixar a atualização?"), QStringLiteral("Ordavel"),
                         MB_ICONEXCLAMATION | MB_YESNO) == IDYES;
}

void UpdateFlow::mxUpdateNoUpdateFound()
{
    Mensagem(QStringLiteral("Não há atualização disponível!"), QStringLiteral("Ordavel"), MB_ICONERROR | MB_OK);
}

void UpdateFlow::mxUpdateBeforeShowInfo(bool &showInfo, bool &)
{
    showInfo = false;
}

void UpdateFlow::mxUpdateDownload(qint64, qint64 downloaded)
{
    setPanelCaption(pnAtu_, QStringLiteral("Baixando: ") + QString::number(downloaded));
}

void UpdateFlow::mxUpdateCheckFailed(const QString &reason)
{
    // The user asked for the check: a failure must not look like no answer at all.
    Mensagem(QStringLiteral("Não foi possível verificar atualizações: ") + reason, QStringLiteral("Ordavel"),
             MB_ICONERROR | MB_OK);
}

void UpdateFlow::verify(const QString &archive) const
{
    const QString product = mxUpdate->tag(webupdate::tagProduct);
    const QString version = mxUpdate->tag(webupdate::tagVersion);
    // The signed text is built from the page's own fields, so a page correctly signed for another
    // product would pass the signature check. Only this comparison ties the update to this
    // program.
    if (product != updatemanifest::productName)
        throw std::runtime_error(QStringLiteral("A atualização não foi instalada: a página de versão é do produto "
                                                "\"%1\", não do %2.")
                                     .arg(product, updatemanifest::productName)
                                     .toStdString());
    // Checked before the version becomes part of the signed text.
    if (!updatemanifest::isValidField(version))
        throw std::runtime_error(
            QStringLiteral("A atualização não foi instalada: a versão \"%1\" da página não é válida.")
                .arg(version)
                .toStdString());
    // Computed from the file on disk, so the signature covers the bytes that were downloaded and
    // not a value claimed by the page.
    const QByteArray digest = updatemanifest::sha256OfFile(archive);
    if (digest.isEmpty())
        throw std::runtime_error(QStringLiteral("Não foi possível ler o arquivo baixado \"%1\".")
                                     .arg(QDir::toNativeSeparators(archive))
                                     .toStdString());
    // The text must be composed exactly as it was for signing: product, version and digest, in
    // this order. A difference in any of them makes verifySignature throw.
    updatearchive::verifySignature(updatemanifest::text(product, version, digest), updatesettings::publicKey(),
                                   mxUpdate->tag(webupdate::tagSignature));
}

void UpdateFlow::mxUpdateAfterDownload(const QString &fileName)
{
    bool installed = false;
    guarded([&] {
        // An empty name is how a failed download arrives here; throwing sends its reason the same
        // way as the errors of verify and install.
        if (fileName.isEmpty())
            throw std::runtime_error(
                (QStringLiteral("A atualização não foi baixada: ") + mxUpdate->lastError()).toStdString());
        verify(fileName);
        // The last step of the block: a throw from verify or install skips the assignment, so
        // installed stays false and the updater is not started.
        installed = updatearchive::install(fileName, updateFolder_);
    });
    // The updater only ever sees a folder whose install is complete.
    if (!installed)
        return;
    // Shown as typed: a backslash and an "n", not a line break.
    setPanelCaption(pnAtu_, QStringLiteral("Atualização Baixada!\\nAguarde..."));
    // Needed because the program is about to quit and the new caption would otherwise not be
    // painted.
    if (window_)
        window_->repaint();
    // The updater is detached so that it outlives this process. Program and working folder both
    // come from the current folder, not from the executable's.
    if (!QProcess::startDetached(QDir::current().filePath(QStringLiteral("quonexa64.exe")),
                                 {QStringLiteral("ordavel.exe"), QStringLiteral("update"), QStringLiteral("ORDAVEL")},
                                 QDir::currentPath()))
        MensagemSimples(QStringLiteral("erro"));
    if (quitApplication)
        quitApplication();
}
