#include "Depreciacao.h"

qint64 mesesDesdeCompra(const QDate &compra, const QDate &em)
{
    const qint64 dias = em.toJulianDay() - compra.toJulianDay();
    if (dias <= 0)
        return 0;
    return dias * 86400000LL / 2629800000LL; // a month of 30.4375 days, in whole days exactly
}

Depreciacao calculaDepreciacao(double valor, int vidaUtil, const QDate &compra, const QDate &em)
{
    Depreciacao d;
    d.liquido = valor;
    if (compra.isNull() || !em.isValid() || vidaUtil <= 0)
        return d;
    d.calculada = true;
    const qint64 meses = mesesDesdeCompra(compra, em);
    const qint64 vida = 12LL * vidaUtil;
    if (meses >= vida) {
        d.acumulada = valor; // exactly the value: no residue of rounding at the end of life
        d.liquido = 0;
        return d;
    }
    d.acumulada = (valor / double(vida)) * double(meses);
    d.liquido = valor - d.acumulada;
    return d;
}
