#pragma once
// Linear monthly depreciation of an item, one rule for the inventory form and the reports:
// V ÷ (12 × L) per whole month of 30.4375 days since the purchase, nothing before the
// purchase and nothing past the useful life, so the net value stays between 0 and V.
#include <QDate>

struct Depreciacao {
    bool calculada = false; // false without a purchase date or with a useful life of 0 (or less)
    double acumulada = 0;   // depreciation up to the date
    double liquido = 0;     // value minus the depreciation
};

// Whole months of 30.4375 days from the purchase to the date; 0 when the date is before it.
qint64 mesesDesdeCompra(const QDate &compra, const QDate &em);

// The depreciation of an item of value V and useful life L years bought on compra, at the
// date em. Without a rate (no purchase date, life <= 0) nothing is depreciated: the net
// value is V and calculada is false.
Depreciacao calculaDepreciacao(double valor, int vidaUtil, const QDate &compra, const QDate &em);
