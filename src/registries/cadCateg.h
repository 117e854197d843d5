#pragma once
#include "SimpleRegistry.h"

// Categories of items, kept in code order.
class TfcadCateg : public SimpleRegistry
{
    Q_OBJECT
public:
    explicit TfcadCateg(QWidget *parent = nullptr);
};
