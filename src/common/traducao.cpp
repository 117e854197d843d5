/*
 * Looks up interface texts by key, preferring those read from a translation file over the caller's
 * default and the built-in Portuguese ones. carregaTraducao fills the shared table from section
 * 1046 and tr1046 reads it; both lower the key's case, which is what makes the lookup case-blind.
 */
#include "traducao.h"
#include <QFile>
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
    // Cleared before the file is opened, so a failed load drops the earlier translation and leaves
    // the defaults.
    loaded.clear();
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    bool inSection = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            inSection = t.mid(1, t.size() - 2).trimmed() == QLatin1String("1046");
            continue;
        }
        // Only the first '=' splits, so a value may contain more of them: "A=b=c" gives key "a"
        // and value "b=c". A line without '=' or with nothing before it is skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inSection || eq <= 0)
            continue;
        loaded.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return true;
}

// The first source that has the key wins, and an empty text from the file counts as found. With
// nothing loaded, "filterok" gives "OK", but with the default "Aceitar" it gives "Aceitar"; an
// unknown key without a default comes back as it was passed.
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
