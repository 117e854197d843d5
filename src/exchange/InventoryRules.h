#pragma once
// What an inventory item may hold, shared by the inventory form and the import of items:
// the longest texts the form takes and the entries of its fixed lists (stored by position).
#include <QStringList>

namespace inventory
{
inline constexpr int kCodLength = 8;
inline constexpr int kDescrLength = 50;
inline constexpr int kObsLength = 255;
inline const QStringList kSitua{"Bom", "Regular", "Ruim"};
inline const QStringList kAtivo{"Ativo", "Em Manutenção", "Em Desuso", "Obsoleto", "Imprestável"};
inline const QStringList kTpIncor{"CADASTRO", "AQUISIÇÃO", "PERMUTA", "TRANSFERÊNCIA"};
} // namespace inventory
