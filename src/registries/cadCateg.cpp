/*
 * Supplies the shared registry form with the texts, query and limits for categories, and names the
 * inventory reference that keeps one from being deleted.
 */
#include "cadCateg.h"

namespace
{
SimpleRegistrySettings settings()
{
    SimpleRegistrySettings s;
    s.caption = "Cadastro de Categorias";
    s.sql = "select * from tbcateg";
    s.recordName = "Categoria";
    s.descrLabel = "Categoria:";
    s.descrHint = "(Nome Completo)";
    s.codMaxLength = 20;
    s.orderByCod = true;
    s.columns = codeNameColumns("Categoria");
    // A tbInvent row counts as a use when its id_cat holds this category's ident.
    s.usedBy = {{"tbInvent", "id_cat", "item do inventário", "itens do inventário"}};
    s.inUseText = "Esta categoria está em uso por %1 e não pode ser excluída.";
    return s;
}
} // namespace

TfcadCateg::TfcadCateg(QWidget *parent) : SimpleRegistry(settings(), parent)
{
    setStandardRules("Nome Completo");
}
