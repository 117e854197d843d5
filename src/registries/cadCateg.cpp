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
    s.columns = {gridColumn("id", "Ident.", 50),
                 gridColumn("cod", "Código", 100),
                 gridColumn("descr", "Nome Completo", 250),
                 gridColumn("ativo", "Ativo", 40),
                 gridColumn("obs"),
                 gridColumn("dt_inc"),
                 gridColumn("us_inc"),
                 gridColumn("dt_alt"),
                 gridColumn("us_alt"),
                 gridColumn("rg_alt")};
    return s;
}
} // namespace

TfcadCateg::TfcadCateg(QWidget *parent) : SimpleRegistry(settings(), parent)
{
    setStandardRules("Nome Completo");
}
