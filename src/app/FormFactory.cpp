/*
 * Makes the work form that belongs to a navigation tag. A fixed table maps the tags 1 to 10 to
 * constructors, and a second one, empty at first, holds replacements that take precedence.
 * criaForm and hasFormCreator both ask creatorOf, so they agree on which tags have a form.
 */
#include "FormFactory.h"
#include "ui/WorkForm.h"
#include <QHash>

// The work forms' headers, one per class below.
#include "assignment/atrPlContas.h"
#include "assignment/plMovimento.h"
#include "inventory/fInvFisico.h"
#include "registries/cadCateg.h"
#include "registries/cadInvent.h"
#include "registries/cadLocal.h"
#include "registries/cadPessoal.h"
#include "registries/cadPlContas.h"
#include "registries/cadUsuario.h"
#include "reports/EtiquetasInventario.h"
#include "reports/fRelatorio.h"

namespace
{
// Hands the form back so that the label setup fits into the single expression of tag 1, the one
// entry that needs it.
WorkForm *comEtiquetas(WorkForm *f)
{
    instalaEtiquetasNoInventario(f);
    return f;
}

// The program's forms by tag. A class joins by its line here (and its include above).
const QHash<int, FormCreator> &programForms()
{
    static const QHash<int, FormCreator> forms = {
        {1, [] { return static_cast<WorkForm *>(comEtiquetas(new TfcadInvent)); }},
        {2, [] { return static_cast<WorkForm *>(new TfcadCateg); }},
        {3, [] { return static_cast<WorkForm *>(new TfcadLocal); }},
        {4, [] { return static_cast<WorkForm *>(new TfcadPessoal); }},
        {5, [] { return static_cast<WorkForm *>(new TfcadUsuario); }},
        {6, [] { return static_cast<WorkForm *>(new TfcadPlContas); }},
        {7, [] { return static_cast<WorkForm *>(new TfatrPlContas); }},
        {8, [] { return static_cast<WorkForm *>(new TfplMov); }},
        {9, [] { return static_cast<WorkForm *>(new TfRelatorio); }},
        {10, [] { return static_cast<WorkForm *>(new TfInvFisico); }},
    };
    return forms;
}

QHash<int, FormCreator> &replaced()
{
    static QHash<int, FormCreator> r;
    return r;
}

FormCreator creatorOf(int tag)
{
    // A replacement wins over the program's own class. setFormCreator stores no empty creator, so
    // one found here can be called.
    if (auto it = replaced().constFind(tag); it != replaced().constEnd())
        return *it;
    // An unknown tag gives an empty creator, which criaForm turns into nullptr and hasFormCreator
    // into false.
    return programForms().value(tag);
}

} // namespace

WorkForm *criaForm(int tag)
{
    const FormCreator c = creatorOf(tag);
    return c ? c() : nullptr;
}

void setFormCreator(int tag, FormCreator creator)
{
    if (creator)
        replaced().insert(tag, std::move(creator));
    else
        replaced().remove(tag);
}

void resetFormCreators()
{
    replaced().clear();
}

bool hasFormCreator(int tag)
{
    return bool(creatorOf(tag));
}
