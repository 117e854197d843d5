#pragma once
// Texts of the items' code lists, by the stored position: the inventory form's pick lists
// and the reports read them from here.
#include <QStringList>

// tbInvent.situa ("Conservação:").
inline const QStringList &listaConservacao()
{
    static const QStringList l{"Bom", "Regular", "Ruim"};
    return l;
}

// tbInvent.ativo ("Situação:").
inline const QStringList &listaSituacaoBem()
{
    static const QStringList l{"Ativo", "Em Manutenção", "Em Desuso", "Obsoleto", "Imprestável"};
    return l;
}

// tbInvent.tp_incor ("Motivo:").
inline const QStringList &listaMotivoIncorporacao()
{
    static const QStringList l{"CADASTRO", "AQUISIÇÃO", "PERMUTA", "TRANSFERÊNCIA"};
    return l;
}
