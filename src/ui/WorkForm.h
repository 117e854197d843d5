#pragma once
// A work form hosted by the main window. The main window constructs it, calls FormCreate,
// docks it, calls FormShow, sends it WM_MODO, and calls FormClose before destroying it.
#include <QWidget>

class WorkForm : public QWidget
{
    Q_OBJECT
public:
    explicit WorkForm(QWidget *parent = nullptr);

    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    QString caption() const { return windowTitle(); }
    void setCaption(const QString &c) { setWindowTitle(c); }

    virtual void FormCreate() {}
    virtual void FormShow() {}
    virtual void FormClose() {}
    // Whether the user typed something not yet saved; the main window asks before the
    // form is closed.
    virtual bool temAlteracoes() const { return false; }

protected:
    bool event(QEvent *e) override;
    // WM_MODO received; return false for "no handler" (the default: the message is ignored).
    virtual bool handleModo(int wParam, int lParam);

private:
    int tag_ = 0;
};
