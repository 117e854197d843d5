#pragma once
#include "SimpleRegistry.h"

// Units: the places where items stand and to which accounts are assigned.
class TfcadLocal : public SimpleRegistry
{
    Q_OBJECT
public:
    explicit TfcadLocal(QWidget *parent = nullptr);

private:
    QLabel *Label6;
    QLineEdit *edLocal;
};
