#include "cadPessoal.h"

namespace
{
SimpleRegistrySettings settings()
{
    SimpleRegistrySettings s;
    s.caption = "Cadastro de Pessoal";
    s.sql = "select * from tbPessoal";
    s.recordName = "Pessoal";
    s.descrLabel = "Nome Completo:";
    s.descrHint = "(Nome Completo)";
    s.codMaxLength = 8;
    s.columns = {gridColumn("id", "Ident.", 50),
                 gridColumn("cod", "Código", 100),
                 gridColumn("descr", "Nome Completo", 250),
                 gridColumn("ativo", "Ativo", 40),
                 gridColumn("id_loc"),
                 gridColumn("obs"),
                 gridColumn("dt_inc"),
                 gridColumn("us_inc"),
                 gridColumn("dt_alt"),
                 gridColumn("us_alt"),
                 gridColumn("rg_alt")};
    return s;
}
} // namespace

TfcadPessoal::TfcadPessoal(QWidget *parent) : SimpleRegistry(settings(), parent)
{
    setStandardRules("Nome Completo");
}
