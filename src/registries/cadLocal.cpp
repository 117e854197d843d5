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
    s.columns = {gridColumn("id", {}, 50),     gridColumn("cod"),          gridColumn("descr", {}, 300),
                 gridColumn("local", {}, 300), gridColumn("obs", {}, 300), gridColumn("ativo"),
                 gridColumn("dt_inc"),         gridColumn("us_inc"),       gridColumn("dt_alt"),
                 gridColumn("us_alt"),         gridColumn("rg_alt")};
    return s;
}
} // namespace

TfcadLocal::TfcadLocal(QWidget *parent) : SimpleRegistry(settings(), parent)
{
    edLocal = makeEdit("edLocal", "(Local da Unidade)", 50);
    Label6 = makeLabel("Label6", "Localização:", edLocal);
    editArea()->addWidget(Label6, 1, 0);
    editArea()->addWidget(edLocal, 1, 1);

    // The name is tested before the code, and Enter confirms in edLocal, not in edCod.
    required = {{edDESCR, "Nome da Unidade"}, {edCod, "Código"}};
    writeList = {{"descr", edDESCR, {}, {}},
                 {"cod", edCod, {}, {}},
                 {"local", edLocal, {}, {}},
                 {"obs", edObs, {}, {}},
                 {"ativo", cbAtivo, {}, {}}};
    loadList = {{"descr", edDESCR, {}, {}},
                {"cod", edCod, {}, {}},
                {"local", edLocal, {}, {}},
                {"ativo", cbAtivo, {}, {}},
                {"obs", edObs, {}, {}}};
    clearList = {edDESCR, edID, edCod, edObs, cbAtivo, edLocal};
    bindEnter(edLocal);
    setTabOrder(edDESCR, edCod);
    setTabOrder(edCod, edLocal);
    setTabOrder(edLocal, cbAtivo);
    setTabOrder(cbAtivo, edObs);
    setTabOrder(edObs, gdRec);
}
