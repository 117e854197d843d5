#pragma once
// A work form for the main window's tests: it records, in one shared log, its life
// (construction, FormCreate, FormShow, FormClose, destruction) and every WM_MODO it
// receives, so the order of events across forms and nested messages can be checked.
#include "ui/WorkForm.h"
#include <QStringList>

class QLineEdit;

// Entries read "<caption>: <event>", e.g. "A: create", "A: modo 1,1", "A: destroy".
QStringList &formLog();

class TestForm : public WorkForm
{
    Q_OBJECT
public:
    // handles false: the form has no WM_MODO handler (it still logs what arrives).
    explicit TestForm(const QString &caption, bool handles = true);
    ~TestForm() override;

    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;

    // While handling (2,0): AvisaMain(1), logged as "request" and "request returned".
    bool requestOnConfirm = false;
    // FormCreate throws after logging.
    bool throwOnCreate = false;
    QLineEdit *edit; // something inside the form that can hold the focus
    // What temAlteracoes answers: typed and not saved.
    bool dirty = false;
    bool temAlteracoes() const override { return dirty; }

protected:
    bool handleModo(int wParam, int lParam) override;

private:
    void log(const QString &what) const;
    bool handles_;
};
