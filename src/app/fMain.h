#pragma once
// The main window: navigation column, the page that hosts one work form at a time, and
// the record mode, which it owns and announces to the hosted form with WM_MODO.
#include <QToolButton>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class WorkForm;

// A button of the mode group: its pressed state is set only by the mode action, so a
// click never releases it (and never presses it while no form is hosted).
class TModeButton : public QToolButton
{
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void nextCheckState() override {}
};

class TfMain : public QWidget
{
    Q_OBJECT
public:
    explicit TfMain(QWidget *parent = nullptr);
    ~TfMain() override;

    // Start-up: localizer, caption with the version, sUsuario, update folder.
    void FormCreate();
    // Navigation: opens the form of the sender's tag, or closes it when it is the one open.
    void btTabClick(QAbstractButton *sender);
    // acInc, acAlt, acExc: the sender's tag is the mode.
    void acModoExecute(QAction *sender);
    void acConfExecute();
    // "Localizar BD": the database file for the next start.
    void Button2Click();

    WorkForm *hostedForm() const { return fChild; }
    // Destroys a hosted form without its close handler (end of the program).
    void destroyHostedForm();

    // The folder the update check downloads into: beside the executable.
    QString updateFolder() const;
    // What "Verificar Atualizações" runs (set by the update check; runs guarded).
    void setUpdateHandler(std::function<void()> handler);

    // ---- components (object names as given)
    QFrame *pnBarra;
    QWidget *pnCad;
    QLabel *pnTitCad;
    QLabel *Panel1;
    QList<QAbstractButton *> navButtons; // in the column's order
    QWidget *Panel2;
    QWidget *pnPag;
    QLabel *pnHead;
    QLabel *lbCap;
    QFrame *pnBarCad;
    TModeButton *btInc;
    TModeButton *btAlt;
    TModeButton *btExc;
    QToolButton *btConf;
    QAction *acInc;
    QAction *acAlt;
    QAction *acExc;
    QAction *acConf;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *btCopia;    // "Cópia de segurança"
    QPushButton *btRestaura; // "Restaurar cópia"
    QLabel *Label1;
    QLineEdit *edVersao;
    QLineEdit *Edit1;
    QLabel *pnAtu;

    // Whether the hosted form may go: true when it has no unsaved typing or the user
    // agrees to discard it ("Descartar as alterações?").
    bool podeFecharForm();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void montaNavegacao();
    void montaPagina();
    void montaAcoes();
    QAbstractButton *navButton(const QString &name, const QString &caption, int tag);
    TModeButton *modeButton(const QString &name, QAction *action, int left, const QColor &color);
    void navClicked(QAbstractButton *button, bool checked);

    WorkForm *fChild = nullptr;
    bool bChild = false;
    QString lCaption;
    QWidget *pnVazio = nullptr; // the page while no form is hosted: Button1 and Button2
    QVBoxLayout *pagLayout = nullptr;
    QString updateFolder_;
    std::function<void()> updateHandler;
};

extern TfMain *fMain;
