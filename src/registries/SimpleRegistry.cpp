/*
 * Builds the edit area, grid and save rules that registries of coded, named records have in
 * common. The constructor creates the controls from a settings struct, lays them out and keeps the
 * parts needed later. A derived form then calls setStandardRules, which extends commonSettings and
 * hands the result to configure. codeNameColumns uses no form state, so it can run while the
 * settings are still being filled.
 */
#include "SimpleRegistry.h"
#include "core/ListasCodigo.h"
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

SimpleRegistry::SimpleRegistry(const SimpleRegistrySettings &s, QWidget *parent) : RecordForm(s.caption, s.sql, parent)
{
    if (s.orderByCod)
        qyRec->setOrderBy("cod"); // kept by the Dataset also for rows posted later

    // Texts are limited to their column's width, so a save never cuts what was typed.
    edDESCR = makeEdit("edDESCR", s.descrHint, 50);
    edCod = makeEdit("edCod", "(Código)", s.codMaxLength);
    makeIdEdit();
    cbAtivo = makeAtivoCombo(listaEmAtividade());
    edObs = makeMemo("edObs", 255);
    Label1 = makeLabel("Label1", s.descrLabel, edDESCR);
    Label2 = makeLabel("Label2", "Código", edCod);
    Label3 = makeLabel("Label3", "Em atividade:", cbAtivo);
    Label4 = makeLabel("Label4", "Observações:", edObs);
    Label5 = makeLabel("Label5", "Ident.:", edID);
    // A limit of 20 gives the 160 pixel minimum, one of 8 or less gives 100.
    edCod->setMinimumWidth(s.codMaxLength > 8 ? 160 : 100);
    cbAtivo->setMinimumWidth(130);

    // Line 1: name, code, ident. Row 1 is left free for a form's own line (units).
    QGridLayout *g = editArea();
    g->addWidget(Label1, 0, 0);
    g->addWidget(edDESCR, 0, 1);
    g->addWidget(Label2, 0, 2);
    g->addWidget(edCod, 0, 3);
    g->addWidget(Label5, 0, 4);
    g->addWidget(edID, 0, 5);
    g->addWidget(Label3, 2, 0);
    g->addWidget(cbAtivo, 2, 1, Qt::AlignLeft);
    g->addWidget(Label4, 3, 0, Qt::AlignTop);
    g->addWidget(edObs, 3, 1, 1, 5, Qt::AlignLeft);
    g->setColumnStretch(1, 1);
    edObs->setFixedWidth(329);

    makeGrid(s.columns);
    // Copied because a derived form may pass a temporary, gone by the time its constructor body
    // calls setStandardRules.
    recordName_ = s.recordName;
    usedBy_ = s.usedBy;
    inUseText_ = s.inUseText;
}

RecordForm::Settings SimpleRegistry::commonSettings() const
{
    return {.recordName = recordName_, .codeEdit = edCod, .focus = edDESCR, .usedBy = usedBy_, .inUseText = inUseText_};
}

void SimpleRegistry::setStandardRules(const QString &descrRequired)
{
    Settings s = commonSettings();
    s.required = {{.widget = edCod, .label = "Código"}, {.widget = edDESCR, .label = descrRequired}};
    s.write = {{.column = "descr", .widget = edDESCR},
               {.column = "cod", .widget = edCod},
               {.column = "ativo", .widget = cbAtivo},
               {.column = "obs", .widget = edObs}};
    // edID is emptied with the rest but is absent from the write list: these rules do not save the
    // ident.
    s.clear = {edDESCR, edCod, cbAtivo, edObs, edID};
    configure(std::move(s));
    bindEnter(edCod);
    // Each call puts its second widget after its first, so the links run forward from the name to
    // the grid.
    setTabOrder(edDESCR, edCod);
    setTabOrder(edCod, cbAtivo);
    setTabOrder(cbAtivo, edObs);
    setTabOrder(edObs, gdRec);
}

QList<ColumnSpec> codeNameColumns(const QString &descrTitle, const QList<ColumnSpec> &extra, bool withReason)
{
    QList<ColumnSpec> cols = {gridColumn("id", "Ident."), gridColumn("cod", "Código", 160),
                              gridColumn("descr", descrTitle, 300)};
    cols << extra;
    // The same list fills cbAtivo, so grid and edit area show the same words.
    cols << gridColumn("ativo", "Em atividade", -1, {}, listaEmAtividade()) << gridColumn("obs", "Observações", 300);
    return cols << auditColumns(withReason);
}
