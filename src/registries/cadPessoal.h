/*
 * Declares a SimpleRegistry form that adds only a constructor.
 */
#pragma once
#include "SimpleRegistry.h"

// Personnel.
class TfcadPessoal : public SimpleRegistry
{
    Q_OBJECT
public:
    explicit TfcadPessoal(QWidget *parent = nullptr);
};
