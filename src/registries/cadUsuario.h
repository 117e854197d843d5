#pragma once
#include "RecordForm.h"

class QLabel;
class QLineEdit;

// Users: name, login and password. The password is kept only as a salted hash; it is
// never loaded back and is typed anew for every alteration.
class TfcadUsuario : public RecordForm
{
    Q_OBJECT
public:
    explicit TfcadUsuario(QWidget *parent = nullptr);

    void FormShow() override;

protected:
    bool Valida() override;

private:
    QLabel *Label1, *Label2, *Label3, *Label5;
    QLineEdit *edDESCR;
    QLineEdit *edCDUSU;
    QLineEdit *edPASS;
};
