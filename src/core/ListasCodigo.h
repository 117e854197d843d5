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

// tbPessoal/tbLocal/tbCateg/tbPlContas.ativo ("Em atividade:").
inline const QStringList &listaEmAtividade()
{
    static const QStringList l{"Sim", "Não", "Suspenso", "Afastado", "Atestado"};
    return l;
}

// atrPlContas.compt ("Competência:").
inline const QStringList &listaCompetencia()
{
    static const QStringList l{"Mês Anterior", "Mês Atual", "Próximo Mês"};
    return l;
}

// plMovimento.tp_reg, stored as "1".."3" (position 0 unused).
inline const QStringList &listaTipoMovimento()
{
    static const QStringList l{"", "ADQUIRIDO POR (EM USO)", "SAIU DE (ORIGEM)", "ENTROU EM (DESTINO)"};
    return l;
}
