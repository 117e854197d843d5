#pragma once
#include "SimpleRegistry.h"

// The chart of accounts, kept in code order.
class TfcadPlContas : public SimpleRegistry
{
    Q_OBJECT
public:
    explicit TfcadPlContas(QWidget *parent = nullptr);
};
