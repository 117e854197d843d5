/*
 * Builds the registry form for units on top of SimpleRegistry. settings() supplies the texts,
 * query, grid columns and in-use tables that the base constructor receives; the constructor body
 * then adds one more edit, for the location. The common settings are copied, their field lists
 * replaced to take in that edit, and the result is handed back through configure().
 */
#include "cadLocal.h"
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

namespace
{
SimpleRegistrySettings settings()
{
    SimpleRegistrySettings s;
    s.caption = "Cadastro de Unidades";
    s.sql = "select * from tbLocal";
    s.recordName = "Texto";
    s.descrLabel = "Nome da Unidade:";
    s.descrHint = "(Descrição)";
    s.codMaxLength = 8;
    s.columns = codeNameColumns("Nome da Unidade", {gridColumn("local", "Localização", 300)});
    // Each entry pairs a table and its column holding the unit's id with the singular and plural
    // wording for it. A new table that refers to tbLocal needs a line here.
    s.usedBy = {{"tbInvent", "id_local", "item do inventário", "itens do inventário"},
                {"plMovimento", "id_loc", "movimento", "movimentos"},
                {"atrPlContas", "id_loc", "atribuição de conta", "atribuições de contas"},
                {"tbPessoal", "id_loc", "pessoa do pessoal", "pessoas do pessoal"}};
    s.inUseText = "Esta unidade está em uso por %1 e não pode ser excluída.";
    return s;
}
} // namespace

TfcadLocal::TfcadLocal(QWidget *parent) : SimpleRegistry(settings(), parent)
{
    // The edit must exist before the label and the lists below, since they take its pointer.
    edLocal = makeEdit("edLocal", "(Local da Unidade)", 50);
    Label6 = makeLabel("Label6", "Localização:", edLocal);
    editArea()->addWidget(Label6, 1, 0);
    editArea()->addWidget(edLocal, 1, 1);

    // The name is tested before the code, and Enter confirms in edLocal, not in edCod.
    Settings st = commonSettings();
    st.required = {{.widget = edDESCR, .label = "Nome da Unidade"}, {.widget = edCod, .label = "Código"}};
    st.write = {{.column = "descr", .widget = edDESCR},
                {.column = "cod", .widget = edCod},
                {.column = "local", .widget = edLocal},
                {.column = "obs", .widget = edObs},
                {.column = "ativo", .widget = cbAtivo}};
    st.load = {{.column = "descr", .widget = edDESCR},
               {.column = "cod", .widget = edCod},
               {.column = "local", .widget = edLocal},
               {.column = "ativo", .widget = cbAtivo},
               {.column = "obs", .widget = edObs}};
    st.clear = {edDESCR, edID, edCod, edObs, cbAtivo, edLocal};
    configure(std::move(st));
    bindEnter(edLocal);
    // Each call links one pair, so the calls follow the chain from the name to the grid.
    setTabOrder(edDESCR, edCod);
    setTabOrder(edCod, edLocal);
    setTabOrder(edLocal, cbAtivo);
    setTabOrder(cbAtivo, edObs);
    setTabOrder(edObs, gdRec);
}
