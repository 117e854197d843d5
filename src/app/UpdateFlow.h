#pragma once
// What the main window does around an update check: the progress panel, the dialogs,
// and after the download the signature check, the install and the hand-over to the
// updater. It works on widgets it is given, so the window only has to create it and
// route its button's click here.
#include "WebUpdate.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace updatesettings
{
// config.ini, section [Atualizacao]: "Endereco" (the version page) and "ChavePublica"
// (base64 Ed25519 public key of the publisher). Read from the working folder when used.
inline constexpr const char *section = "Atualizacao";
inline constexpr const char *keyAddress = "Endereco";
inline constexpr const char *keyPublicKey = "ChavePublica";
inline constexpr const char *defaultAddress = "http://www.ordavel.com.br/atualizacao/versao.htm";
QUrl versionPageUrl();
QString publicKey();
// The executable's folder + "/update".
QString updateFolder();
} // namespace updatesettings

// At program start: finishes or rolls back an update install that was interrupted and
// removes what it left behind; a failure goes to the general error box and the next start
// tries again. Nothing happens while another copy of the program is installing.
void recoverInterruptedUpdate(const QString &updateFolder = updatesettings::updateFolder());

class UpdateFlow : public QObject
{
    Q_OBJECT
public:
    // `window` is the main window, `pnAtu` its progress panel (a direct child of it),
    // `button1` the button that starts a check, `updateFolder` where the archive goes.
    UpdateFlow(QWidget *window, QWidget *pnAtu, QWidget *button1, const QString &updateFolder,
               QObject *parent = nullptr);

    TmxWebUpdate *mxUpdate;
    // Ends the program after the hand-over (QCoreApplication::quit unless replaced).
    std::function<void()> quitApplication;

    QString updateFolder() const { return updateFolder_; }
    void setUpdateFolder(const QString &folder) { updateFolder_ = folder; }

    void Button1Click();
    void mxUpdateUpdateAvailable(const QString &actualVersion, const QString &newVersion, bool &canUpdate);
    void mxUpdateNoUpdateFound();
    void mxUpdateBeforeShowInfo(bool &showInfo, bool &checkForUpdate);
    void mxUpdateDownload(qint64 total, qint64 downloaded);
    void mxUpdateAfterDownload(const QString &fileName);
    void mxUpdateCheckFailed(const QString &reason);

    // The text shown on a panel: a QLabel's text, a "text" property, or its first label's.
    static QString panelCaption(const QWidget *panel);
    static void setPanelCaption(QWidget *panel, const QString &text);

private:
    // Checks the page's signature over product, version and the downloaded bytes; throws
    // with the reason.
    void verify(const QString &archive) const;

    QPointer<QWidget> window_;
    QPointer<QWidget> pnAtu_;
    QPointer<QWidget> button1_;
    QString updateFolder_;
};
