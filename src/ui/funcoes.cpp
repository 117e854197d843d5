/*
 * Routes message boxes, file dialogs and small questions through one replaceable DialogPresenter,
 * and turns exceptions from event handlers into an error box. The helper functions choose caption
 * and flags and call presenter(), which answers with the replacement if one is set and with the
 * widget-based default otherwise. The main window is kept here as well: it is the fallback parent
 * for dialogs and the target of mode requests. These are plain globals without locking, meant for
 * the interface thread.
 */
#include "funcoes.h"
#include "core/ErrorSink.h"
#include "wmmodo.h"
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

// ---------------------------------------------------------------- dialogs

namespace
{

// The default presenter, built on Qt's widgets. Its dialogs block until answered and then give the
// focus back to a program window.
class WidgetPresenter : public DialogPresenter
{
public:
    int message(const QString &text, const QString &caption, int flags) override
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The flags pack two choices: bits 4 to 7 pick the icon and the low four bits the buttons.
        // For example 0x24 is 0x20, the question icon, plus 0x04, Yes/No. With no icon bits the
        // box has no icon.
        switch (flags & 0xF0) {
        case MB_ICONERROR:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONQUESTION:
            icon = QMessageBox::Question;
            break;
        case MB_ICONEXCLAMATION:
            icon = QMessageBox::Warning;
            break;
        case MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        }
        const bool yesNo = (flags & 0x0F) == MB_YESNO;
        // Taken before the box opens, because while it is open the box itself is the active
        // window.
        QWidget *parent = dialogParent();
        QMessageBox box(icon, caption, text, yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
        box.setWindowModality(Qt::ApplicationModal);
        const int r = box.exec();
        // Hand the keyboard back (without a window manager nobody else does), so F1-F4 go on working.
        if (parent)
            parent->activateWindow();
        // With a single button there is nothing to tell apart, so closing the box in any way
        // counts as OK.
        if (!yesNo)
            return IDOK;
        return r == QMessageBox::Yes ? IDYES : IDNO;
    }

    QString openFile(const QString &caption, const QString &filter) override
    {
        // The filter's own mask is not repeated in the list: it reads "Base de Dados *.db".
        return runFileDialog(caption, filter, QString(), QFileDialog::AcceptOpen, QFileDialog::HideNameFilterDetails);
    }

    QString saveFile(const QString &caption, const QString &filter, const QString &suggested) override
    {
        return runFileDialog(caption, filter, suggested, QFileDialog::AcceptSave, {});
    }

    int chooseItem(const QString &caption, const QString &label, const QStringList &items) override
    {
        bool ok = false;
        // The list is not editable, so the text returned is one of the items. The index is found
        // by text, so entries must be distinct: a repeated one gives the index of its first
        // occurrence.
        const QString item = QInputDialog::getItem(dialogParent(), caption, label, items, 0, false, &ok);
        return ok ? int(items.indexOf(item)) : -1;
    }

    QDate askDate(const QString &caption, const QString &label, const QDate &initial, const QDate &min,
                  const QDate &max) override
    {
        QDialog dlg(dialogParent());
        dlg.setWindowTitle(caption);
        auto *lay = new QVBoxLayout(&dlg);
        lay->addWidget(new QLabel(label, &dlg));
        auto *edit = new QDateEdit(initial, &dlg);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        edit->setCalendarPopup(true);
        // The bounds are applied after the initial date, so Qt moves an initial date outside them
        // to the nearest bound.
        if (min.isValid())
            edit->setMinimumDate(min);
        if (max.isValid())
            edit->setMaximumDate(max);
        lay->addWidget(edit);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        lay->addWidget(buttons);
        const bool ok = dlg.exec() == QDialog::Accepted;
        if (QWidget *p = dialogParent())
            p->activateWindow();
        return ok ? edit->date() : QDate();
    }

private:
    // Qt's own dialog (the same on every desktop), wide enough that name, size, type and
    // date read whole.
    static QString runFileDialog(const QString &caption, const QString &filter, const QString &start,
                                 QFileDialog::AcceptMode mode, QFileDialog::Options options)
    {
        QFileDialog dlg(dialogParent(), caption, start, filter);
        // Besides the uniform look, this is what makes the lookup below work: the file list is a
        // QTreeView inside Qt's own dialog, and a native one has none.
        dlg.setOptions(options | QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(mode);
        // Opening requires a file that exists; saving must also accept a name that does not exist
        // yet.
        dlg.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dlg.resize(900, 520);
        if (auto *tree = dlg.findChild<QTreeView *>()) {
            tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
            // Must follow the line above, which sets every column; the name column then takes the
            // width left over.
            tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        }
        const bool ok = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
        if (QWidget *p = dialogParent())
            p->activateWindow();
        return ok ? dlg.selectedFiles().constFirst() : QString();
    }

    // Prefers the active window, so a box opened from a dialog sits above that dialog. May return
    // null when no window is active and no main window is set; the dialog then has no parent.
    static QWidget *dialogParent()
    {
        if (QWidget *w = QApplication::activeWindow())
            return w;
        return mainWindow();
    }
};

WidgetPresenter defaultPresenter;
DialogPresenter *currentPresenter = nullptr;
// The QPointer turns null by itself when the window is destroyed, so no dangling pointer is handed
// out.
QPointer<QWidget> mainWin;

} // namespace

DialogPresenter &presenter()
{
    return currentPresenter ? *currentPresenter : defaultPresenter;
}

void setPresenter(DialogPresenter *p)
{
    // Only the pointer is kept, so the replacement must be unset before it is destroyed.
    currentPresenter = p;
}

int Mensagem(const QString &text, const QString &caption, int flags)
{
    // A box must never show the wait cursor, however many were pushed.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    return presenter().message(text, caption, flags);
}

int Aviso(const QString &text)
{
    return Mensagem(text, QStringLiteral("Atenção"), MB_ICONEXCLAMATION | MB_OK);
}

void AvisoCampo(const QString &label)
{
    Aviso(QStringLiteral("Você deve preencher o campo \"%1\" corretamente.").arg(label));
}

bool Confirma(const QString &text, const QString &caption)
{
    // Any answer other than Yes, including closing the box, counts as no.
    return Mensagem(text, caption, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void MensagemSimples(const QString &text)
{
    presenter().message(text, QStringLiteral("Ordavel"), MB_OK);
}

void MostraErro(const QString &text)
{
    // The button bits are zero here, so the box has a single OK button.
    presenter().message(text, QStringLiteral("Ordavel"), MB_ICONERROR);
}

QString errorText(const std::exception &e)
{
    // The message bytes are read as UTF-8, so exceptions must carry their text in that encoding.
    return QString::fromUtf8(e.what());
}

namespace
{
// Every program that shows windows links this file (the forms call its dialogs), so the
// errors of the layers below reach the general error box from the first moment on.
const bool errorSinkInstalled = [] {
    // The constant exists for the side effect of its initialiser, which runs at program start.
    // Only the callback is stored then; no box is opened until an error is reported.
    setErrorSink([](const QString &text) { MostraErro(text); });
    return true;
}();
} // namespace

void guarded(const std::function<void()> &handler)
{
    // Qt does not support exceptions passing through its event loop, so both kinds end here.
    // Anything not derived from std::exception has no text to show and gets a fixed one.
    try {
        handler();
    } catch (const std::exception &e) {
        MostraErro(errorText(e));
    } catch (...) {
        MostraErro(QStringLiteral("Erro desconhecido."));
    }
}

// ---------------------------------------------------------------- main window

void AvisaMain(int mode)
{
    sendModo(mainWin.data(), 1, mode);
}

void setMainWindow(QWidget *w)
{
    mainWin = w;
}

QWidget *mainWindow()
{
    return mainWin.data();
}
