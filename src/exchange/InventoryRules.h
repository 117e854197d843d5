#pragma once
// What an inventory item may hold, shared by the inventory form and the import of items:
// the longest texts the form takes and the entries of its fixed lists (stored by position).
#include "core/ListasCodigo.h"
#include <QStringList>

namespace inventory
{
inline constexpr int kCodLength = 8;
inline constexpr int kDescrLength = 50;
inline constexpr int kObsLength = 255;
inline const QStringList &kSitua = listaConservacao();
inline const QStringList &kAtivo = listaSituacaoBem();
inline const QStringList &kTpIncor = listaMotivoIncorporacao();
} // namespace inventory
