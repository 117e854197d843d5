/*
 * Builds the chart of accounts form from SimpleRegistry, adding no edits; settings() is passed to
 * the base constructor, and the body only adjusts a label and applies the standard rules.
 */
#include "cadPlContas.h"
#include <QLabel>

namespace
{
SimpleRegistrySettings settings()
{
    SimpleRegistrySettings s;
    s.caption = "Cadastro de Plano de Contas";
    s.sql = "select * from tbPlContas";
    s.recordName = "Plano de Contas";
    s.descrLabel = "Descrição:";
    s.descrHint = "(Descrição)";
    s.codMaxLength = 20;
    s.orderByCod = true;
    // The table has no rg_alt.
    s.columns = codeNameColumns("Descrição", {}, false);
    s.usedBy = {{"plMovimento", "id_plc", "movimento", "movimentos"},
                {"atrPlContas", "id_plc", "atribuição a unidade", "atribuições a unidades"}};
    s.inUseText = "Esta conta está em uso por %1 e não pode ser excluída.";
    return s;
}
} // namespace

TfcadPlContas::TfcadPlContas(QWidget *parent) : SimpleRegistry(settings(), parent)
{
    // Label1 comes from the base, so it can be adjusted only after the base constructor has run.
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setStandardRules("Descrição");
}
