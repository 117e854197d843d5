/*
 * Finds interface texts by key, with a loaded translation ahead of the caller's default and the
 * built-in Portuguese texts. carregaTraducao leaves the parsing to the ini reader and stores
 * section 1046 under lower-case keys, the form in which tr1046 searches.
 */
#include "traducao.h"
#include "IniFile.h"
#include <QHash>

namespace
{

QHash<QString, QString> loaded;

// Keys are looked up without regard to letter case, as ini keys are.
const QHash<QString, QString> &builtIn()
{
    static const QHash<QString, QString> texts = [] {
        const QList<QPair<QString, QString>> list = {
            {"GroupByBoxHint", "Arraste o cabeçalho de uma coluna para cá para agrupar por ela"},
            {"EmptyView", "<Não há dados para exibir>"},
            {"FilterAll", "(Todos)"},
            {"FilterEmpty", "(Vazios)"},
            {"FilterNonEmpty", "(Não vazios)"},
            {"FilterSearch", "Procurar..."},
            {"FilterOk", "OK"},
            {"FilterCancel", "Cancelar"},
            {"DeleteConfirm", "Excluir o registro?"},
            {"InsertRow", "Inserir registro"},
            {"DeleteRow", "Excluir registro"},
            {"Ungroup", "Desagrupar"},
            {"SortAsc", "Ordem crescente"},
            {"SortDesc", "Ordem decrescente"},
        };
        QHash<QString, QString> h;
        for (const auto &[k, v] : list)
            h.insert(k.toLower(), v);
        return h;
    }();
    return texts;
}

} // namespace

bool carregaTraducao(const QString &file)
{
    // Comes before the check, so an unreadable file also discards what an earlier call loaded.
    loaded.clear();
    if (!ini::readable(file))
        return false;
    // insert() overwrites, so the last of several equal keys wins here, whereas ini::value() takes
    // the first.
    for (const auto &[k, v] : ini::section(file, QStringLiteral("1046")))
        loaded.insert(k.toLower(), v);
    return true;
}

// An empty text in the file still counts as a translation, while an empty default means there is
// none: "emptyview" then falls to the built-in text, and an unknown key returns itself.
QString tr1046(const QString &key, const QString &def)
{
    const QString k = key.toLower();
    if (auto it = loaded.constFind(k); it != loaded.constEnd())
        return *it;
    if (!def.isEmpty())
        return def;
    if (auto it = builtIn().constFind(k); it != builtIn().constEnd())
        return *it;
    return key;
}
