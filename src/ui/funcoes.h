#pragma once
// The common dialogs, the guard around event handlers and the main window's mode request.
// The core's shared state and password encoding come along for the forms' convenience.
#include "core/Estado.h"
#include "core/Senha.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class QWidget;

// Flags and results of the message boxes, numerically as the Windows API has them.
enum : int {
    MB_OK = 0x00,
    MB_YESNO = 0x04,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    IDOK = 1,
    IDYES = 6,
    IDNO = 7,
};

// Everything the program shows in a modal box (or asks through a file dialog) goes
// through one presenter, so tests can answer without a real modal loop.
class DialogPresenter
{
public:
    virtual ~DialogPresenter() = default;
    // A modal message box; returns the code of the button pressed (IDOK, IDYES, IDNO).
    virtual int message(const QString &text, const QString &caption, int flags) = 0;
    // An open-file dialog; an empty result means the user cancelled.
    virtual QString openFile(const QString &caption, const QString &filter) = 0;
    // A save-file dialog starting at the suggested name; empty: cancelled.
    virtual QString saveFile(const QString &caption, const QString &filter, const QString &suggested)
    {
        Q_UNUSED(caption)
        Q_UNUSED(filter)
        Q_UNUSED(suggested)
        return {};
    }
    // One entry of a list; its index, or -1 when cancelled.
    virtual int chooseItem(const QString &caption, const QString &label, const QStringList &items)
    {
        Q_UNUSED(caption)
        Q_UNUSED(label)
        Q_UNUSED(items)
        return -1;
    }
    // A date between min and max (either may be null: no bound); a null date when cancelled.
    virtual QDate askDate(const QString &caption, const QString &label, const QDate &initial, const QDate &min,
                          const QDate &max)
    {
        Q_UNUSED(caption)
        Q_UNUSED(label)
        Q_UNUSED(initial)
        Q_UNUSED(min)
        Q_UNUSED(max)
        return {};
    }
};

// The presenter in use (a QMessageBox / QFileDialog one unless replaced).
DialogPresenter &presenter();
// Replaces the presenter; nullptr restores the default. The caller keeps ownership.
void setPresenter(DialogPresenter *p);

// Sets the cursor back to the arrow and shows a modal box; returns the button code.
int Mensagem(const QString &text, const QString &caption, int flags);
// Warning with one OK button, caption "Atenção".
int Aviso(const QString &text);
// "Você deve preencher o campo "<label>" corretamente." through Aviso.
void AvisoCampo(const QString &label);
// Yes/No question; true exactly when Yes was pressed.
bool Confirma(const QString &text, const QString &caption);
// Plain box with the application title "Ordavel" as caption and one OK button.
void MensagemSimples(const QString &text);
// The general error box: any error no handler catches, caption "Ordavel".
void MostraErro(const QString &text);

// Runs a handler; any exception it lets out is shown in the general error box and the
// program goes on. Every event handler that may fail runs through this.
void guarded(const std::function<void()> &handler);
QString errorText(const std::exception &e);

// Asks the main window for a record mode (synchronous: the main window's answer to the
// hosted form has been delivered when this returns).
void AvisaMain(int mode);
// The window that receives AvisaMain's request; set by the main window.
void setMainWindow(QWidget *w);
QWidget *mainWindow();
