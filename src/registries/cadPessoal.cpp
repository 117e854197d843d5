/*
 * Sets up the personnel form: settings() gives SimpleRegistry its texts, query and columns, and
 * the standard rules do the rest, with no edits of its own.
 */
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
    s.columns = codeNameColumns("Nome Completo", {gridColumn("id_loc", "Unidade (Ident.)")});
    return s;
}
} // namespace

TfcadPessoal::TfcadPessoal(QWidget *parent) : SimpleRegistry(settings(), parent)
{
    setStandardRules("Nome Completo");
}
