/*
 * Turns a spreadsheet into inventory records in two stages. Planning matches the header cells to a
 * fixed table of columns, reads each later row into an ImportItem and collects its problems as
 * messages, while the Datasets are only read. Category and unit texts become ids through lookups
 * built once per plan. Writing takes the finished plan and appends an item row and a movement row
 * for each line without problems, relying on the ids and problem lists that planning left there.
 */
#include "InventoryImport.h"
#include "InventoryRules.h"
#include "core/Estado.h"
#include "data/Conversion.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include <QHash>
#include <QSet>
#include <cmath>

namespace exchange
{

namespace
{

// A title or a list entry as compared: no accents, letter case, dots, colons or extra blanks.
QString folded(const QString &s)
{
    // Decomposition splits an accented letter into its base letter and a combining mark, and the
    // mark is then dropped. "Dt. da  Compra:" becomes "dt da compra"; underscores stay, so field
    // names such as "dt_comp" still match.
    QString out;
    for (const QChar c : s.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing && c != QLatin1Char('.') && c != QLatin1Char(':'))
            out += c.toLower();
    return out.simplified();
}

// These values index kColumns and the at[] array of the plan, so the order here and the order of
// the table must change together. NCols stays last, as the size of both.
enum Col { Cod, Descr, Categ, Local, DtComp, VlComp, VidUtil, Situa, Ativo, DtMan, DtIncor, TpIncor, Obs, NCols };

struct ColumnName {
    const char *title;   // as the user reads it
    QStringList aliases; // folded: the titles of the form and the field names of the item grid
    bool required;
};

// Aliases are compared with titles that were already folded. One written here with a capital, an
// accent, a dot or a colon would never match.
const ColumnName kColumns[NCols] = {
    {"Código", {"codigo", "cod"}, true},
    {"Descrição", {"descricao", "descr"}, true},
    {"Categoria", {"categoria", "categ"}, true},
    {"Unidade", {"unidade", "local", "localizacao"}, true},
    {"Dt. da Compra", {"dt da compra", "data da compra", "dt_comp"}, false},
    {"Valor de Compra", {"valor de compra", "vl_comp"}, false},
    {"Vida Útil", {"vida util", "vida util (anos)", "vida util (anos)", "vid_util"}, false},
    {"Conservação", {"conservacao", "situa"}, false},
    {"Situação", {"situacao", "ativo"}, false},
    {"Últ. Manutenção", {"ult manutencao", "ultima manutencao", "dt_man"}, false},
    {"Incorporado em", {"incorporado em", "data da incorporacao", "dt_incor"}, true},
    {"Motivo", {"motivo", "tp_incor"}, false},
    {"Obs.", {"obs", "observacao", "observacoes"}, false},
};

QString title(int col)
{
    return QString::fromUtf8(kColumns[col].title);
}

QString textOf(const QVariant &v)
{
    // An absent cell arrives as an invalid QVariant and reads as empty text, the same as a blank
    // one.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Double: {
        const double d = v.toDouble();
        // A whole number is written without decimals, so a code stored as the number 123 reads
        // "123" and can match a code kept as text. The bound keeps the conversion to qint64 in
        // range.
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return conv::formatReal(d, 2);
    }
    case QMetaType::QDate:
        return conv::formatDate(v.toDate());
    default:
        return v.toString();
    }
}

// Category or unit by code, else by name (exactly, then ignoring case and accents).
class Lookup
{
public:
    explicit Lookup(const Dataset &ds)
    {
        const int id = ds.fieldIndex(QStringLiteral("id"));
        const int cod = ds.fieldIndex(QStringLiteral("cod"));
        const int descr = ds.fieldIndex(QStringLiteral("descr"));
        // Each text maps to a list of ids instead of a single one, so that find can tell a unique
        // match from an ambiguous one.
        for (int h = 0; h < ds.handleCount(); ++h) {
            if (!ds.isLive(h))
                continue;
            const qint64 key = ds.valueAt(h, id).toLongLong();
            // A Dataset without a "cod" field is still usable: its rows are then found by name
            // only.
            if (cod >= 0)
                codes_[ds.valueAt(h, cod).toString().trimmed()].append(key);
            const QString name = ds.valueAt(h, descr).toString().trimmed();
            names_[name].append(key);
            folded_[folded(name)].append(key);
        }
    }
    // The id, -1 when none matches, -2 when several do.
    qint64 find(const QString &text) const
    {
        const QString t = text.trimmed();
        // The first map that holds the text decides, even when the answer is ambiguous. With
        // "Sala" and "sala" both registered, "Sala" finds its own row by exact name, while "SALA"
        // reaches the folded names, meets two ids and gives -2.
        for (const auto *map : {&codes_, &names_})
            if (const auto it = map->constFind(t); it != map->constEnd())
                return it->size() == 1 ? it->first() : -2;
        if (const auto it = folded_.constFind(folded(t)); it != folded_.constEnd())
            return it->size() == 1 ? it->first() : -2;
        return -1;
    }

private:
    QHash<QString, QList<qint64>> codes_, names_, folded_;
};

} // namespace

int ImportPlan::validCount() const
{
    int n = 0;
    for (const ImportItem &i : items)
        n += i.problems.isEmpty();
    return n;
}

ImportPlan planInventoryImport(const Sheet &sheet, const Dataset &items, const Dataset &categories,
                               const Dataset &units)
{
    ImportPlan plan;
    if (sheet.rows.empty()) {
        plan.error = QStringLiteral("O arquivo está vazio.");
        return plan;
    }
    // For each Col, its position in the sheet's rows, or -1 while no title has matched it.
    int at[NCols];
    std::fill(std::begin(at), std::end(at), -1);
    const QVariantList &head = sheet.rows.front().cells;
    for (int i = 0; i < head.size(); ++i) {
        const QString t = folded(textOf(head[i]));
        // The leftmost matching column wins; a later one with the same title is ignored, as are
        // titles that match no alias.
        for (int c = 0; c < NCols; ++c)
            if (at[c] < 0 && kColumns[c].aliases.contains(t))
                at[c] = i;
    }
    QStringList missing;
    for (int c = 0; c < NCols; ++c)
        if (kColumns[c].required && at[c] < 0)
            missing << QStringLiteral("\"%1\"").arg(title(c));
    if (!missing.isEmpty()) {
        plan.error = QStringLiteral("Faltam no arquivo as colunas %1 (a primeira linha deve ter os títulos).")
                         .arg(missing.join(QStringLiteral(", ")));
        return plan;
    }

    QSet<QString> existing;
    const int codField = items.fieldIndex(QStringLiteral("cod"));
    for (int h = 0; h < items.handleCount(); ++h)
        if (items.isLive(h))
            existing.insert(items.valueAt(h, codField).toString());
    const Lookup cats(categories), locs(units);
    QHash<QString, int> seen; // code -> rows in the file with it

    for (size_t r = 1; r < sheet.rows.size(); ++r) {
        const SheetRow &row = sheet.rows[r];
        ImportItem it;
        it.line = row.line;
        // A column missing from the file and a row shorter than the header both give an invalid
        // QVariant, so the checks below treat them as blank cells.
        auto raw = [&](int c) { return at[c] >= 0 && at[c] < row.cells.size() ? row.cells[at[c]] : QVariant(); };
        auto text = [&](int c) { return textOf(raw(c)); };
        auto problem = [&](const QString &p) { it.problems << p; };
        // The text is stored even when it is a problem. A row keeps all its problems instead of
        // stopping at the first.
        auto checkText = [&](int c, QString *into, int length, bool required) {
            *into = text(c);
            if (required && into->isEmpty())
                problem(QStringLiteral("%1 vazio").arg(title(c)));
            else if (into->size() > length)
                problem(QStringLiteral("%1 com mais de %2 caracteres").arg(title(c)).arg(length));
        };
        auto checkDate = [&](int c, QDate *into, bool required) {
            const QVariant v = raw(c);
            const QString t = textOf(v);
            // Spreadsheets store a date as a count of days from 30/12/1899: 45292 gives
            // 01/01/2024. The upper bound admits 2958465, which is 31/12/9999, and the conversion
            // to qint64 drops a time of day held in the fraction.
            if (v.typeId() == QMetaType::QDate)
                *into = v.toDate();
            else if (v.typeId() == QMetaType::Double && v.toDouble() >= 1 && v.toDouble() < 2958466)
                *into = QDate(1899, 12, 30).addDays(qint64(v.toDouble())); // a date without its format
            else if (!t.trimmed().isEmpty())
                *into = conv::parseDate(t);
            // Text that gave no date is a problem even in an optional column; a blank one is a
            // problem only where the date is required.
            if (!into->isValid() && !t.trimmed().isEmpty())
                problem(QStringLiteral("%1: \"%2\" não é uma data válida").arg(title(c), t));
            else if (required && !into->isValid())
                problem(QStringLiteral("%1 vazio").arg(title(c)));
        };
        auto checkList = [&](int c, int *into, const QStringList &entries) {
            const QString t = text(c).trimmed();
            if (t.isEmpty())
                return; // as the form starts: the first entry
            // An entry may be given by its index or by its name. The index starts at 0, so "1"
            // picks the second entry; a number outside the list is still tried as a name before it
            // is reported.
            bool ok = false;
            const int n = t.toInt(&ok);
            if (ok && n >= 0 && n < entries.size()) {
                *into = n;
                return;
            }
            for (int i = 0; i < entries.size(); ++i)
                if (folded(entries[i]) == folded(t)) {
                    *into = i;
                    return;
                }
            problem(QStringLiteral("%1: \"%2\" não é %3").arg(title(c), t, entries.join(QStringLiteral(", "))));
        };

        checkText(Cod, &it.cod, inventory::kCodLength, true);
        checkText(Descr, &it.descr, inventory::kDescrLength, true);
        checkText(Obs, &it.obs, inventory::kObsLength, false);
        if (!it.cod.isEmpty() && existing.contains(it.cod))
            problem(QStringLiteral("Código \"%1\" já cadastrado").arg(it.cod));
        it.categoria = text(Categ);
        it.unidade = text(Local);
        // Both references go through the same steps, each writing its id through the pointer. An
        // id left at -1 or -2 comes with a problem, and that keeps the row from being written with
        // it.
        for (auto [c, name, id, lookup] :
             {std::tuple{Categ, it.categoria, &it.idCat, &cats}, std::tuple{Local, it.unidade, &it.idLoc, &locs}}) {
            if (name.trimmed().isEmpty()) {
                problem(QStringLiteral("%1 vazio").arg(title(c)));
                continue;
            }
            *id = lookup->find(name);
            if (*id == -1)
                problem(QStringLiteral("%1 \"%2\" não encontrada").arg(title(c), name));
            else if (*id == -2)
                problem(QStringLiteral("%1 \"%2\" ambígua (há mais de uma com esse nome)").arg(title(c), name));
        }
        // Only the incorporation date is required: it also dates the movement row written with the
        // item.
        checkDate(DtComp, &it.dtComp, false);
        checkDate(DtMan, &it.dtMan, false);
        checkDate(DtIncor, &it.dtIncor, true);
        // A numeric cell is taken as it is, because textOf would round it to two decimals. A blank
        // cell leaves the value at 0.
        if (const QVariant v = raw(VlComp); v.typeId() == QMetaType::Double) {
            it.vlComp = v.toDouble();
        } else if (const QString t = textOf(v); !t.trimmed().isEmpty()) {
            if (const auto d = conv::parseReal(t))
                it.vlComp = *d;
            else
                problem(QStringLiteral("%1: \"%2\" não é um número válido").arg(title(VlComp), t));
        }
        // A numeric cell works here too: 5.0 becomes "5" in textOf before it is parsed.
        if (const QString t = text(VidUtil); !t.trimmed().isEmpty()) {
            if (const auto n = conv::parseInteger(t))
                it.vidUtil = *n;
            else
                problem(QStringLiteral("%1: \"%2\" não é um número inteiro válido").arg(title(VidUtil), t));
        }
        checkList(Situa, &it.situa, inventory::kSitua);
        checkList(Ativo, &it.ativo, inventory::kAtivo);
        checkList(TpIncor, &it.tpIncor, inventory::kTpIncor);
        // Counted before the item is moved into the plan, since it.cod cannot be relied on
        // afterwards. The first of two equal codes can be judged only once every row is read,
        // hence the second loop.
        if (!it.cod.isEmpty())
            ++seen[it.cod];
        plan.items.push_back(std::move(it));
    }
    // A code twice in the file: neither row goes in, the user says which one is meant.
    for (ImportItem &it : plan.items)
        if (!it.cod.isEmpty() && seen.value(it.cod) > 1)
            it.problems << QStringLiteral("Código \"%1\" repetido no arquivo").arg(it.cod);
    return plan;
}

int writeInventoryImport(const ImportPlan &plan, bool onlyValid, Dataset &items, Dataset &movements)
{
    if (!plan.error.isEmpty())
        throw DbError(plan.error);
    // Without onlyValid a single problem refuses the whole plan before a transaction is opened, so
    // the skip in the loop below matters only with onlyValid.
    if (!onlyValid && plan.validCount() != int(plan.items.size()))
        throw DbError(QStringLiteral("Há linhas com problemas; nada foi importado."));
    Database &db = items.database();
    // Started before the try, so a failure to start does not run the cleanup. The movement rows
    // share this transaction only if movements writes through the same Database.
    db.startTransaction();
    int written = 0;
    try {
        // Checked again inside the transaction: the rows may have changed since the preview.
        QSet<QString> existing;
        const int codField = items.fieldIndex(QStringLiteral("cod"));
        for (int h = 0; h < items.handleCount(); ++h)
            if (items.isLive(h))
                existing.insert(items.valueAt(h, codField).toString());
        // A date left blank is passed on as an empty QVariant instead of an invalid QDate.
        auto date = [](const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(); };
        const QDate today = QDate::currentDate();
        for (const ImportItem &it : plan.items) {
            if (!it.problems.isEmpty())
                continue;
            // A clash here ends the whole import, even with onlyValid, and the rows already
            // written are rolled back. Adding each code to the set makes a repeat within the plan
            // clash as well.
            if (existing.contains(it.cod))
                throw DbError(QStringLiteral("Este(a) \"Inventário\" já está cadastrado: código \"%1\".").arg(it.cod));
            existing.insert(it.cod);
            // As the inventory form's include writes an item ...
            items.append();
            items.setValue(QStringLiteral("us_inc"), sUsuario);
            items.setValue(QStringLiteral("dt_inc"), today);
            items.setValue(QStringLiteral("descr"), it.descr);
            items.setValue(QStringLiteral("cod"), it.cod);
            items.setValue(QStringLiteral("id_cat"), it.idCat);
            items.setValue(QStringLiteral("id_local"), it.idLoc);
            items.setValue(QStringLiteral("dt_comp"), date(it.dtComp));
            items.setValue(QStringLiteral("vl_comp"), it.vlComp);
            items.setValue(QStringLiteral("vid_util"), it.vidUtil);
            items.setValue(QStringLiteral("situa"), it.situa);
            items.setValue(QStringLiteral("ativo"), it.ativo);
            items.setValue(QStringLiteral("dt_man"), date(it.dtMan));
            items.setValue(QStringLiteral("dt_incor"), date(it.dtIncor));
            items.setValue(QStringLiteral("tp_incor"), it.tpIncor);
            items.setValue(QStringLiteral("obs"), it.obs);
            // Posted before the movement row is filled, which reads the item's id from the current
            // row of items. Nothing may move items to another row in between.
            items.post();
            // ... and its acquisition row: into the unit, dated with the incorporation date.
            movements.append();
            movements.setValue(QStringLiteral("id_inv"), items.value(QStringLiteral("id")));
            movements.setValue(QStringLiteral("id_loc"), it.idLoc);
            // "1" with "C" marks the acquisition; transfereItem writes "2" and "3" for the two
            // sides of a transfer.
            movements.setValue(QStringLiteral("tp_reg"), QStringLiteral("1"));
            movements.setValue(QStringLiteral("nt_reg"), QStringLiteral("C"));
            movements.setValue(QStringLiteral("st_ini"), QStringLiteral("N"));
            movements.setValue(QStringLiteral("st_fim"), QStringLiteral("N"));
            movements.setValue(QStringLiteral("data"), date(it.dtIncor));
            movements.setValue(QStringLiteral("dt_inc"), today);
            movements.setValue(QStringLiteral("us_inc"), sUsuario);
            movements.post();
            ++written;
        }
        db.commit();
    } catch (...) {
        // An exception between append and post leaves a Dataset in the middle of an insert. That
        // pending row is cancelled first, then the transaction is rolled back if it is still open,
        // and the caller receives the original exception.
        for (Dataset *ds : {&items, &movements})
            if (ds->state() == Dataset::Insert || ds->state() == Dataset::Edit)
                ds->cancel();
        if (db.inTransaction())
            db.rollback();
        throw;
    }
    return written;
}

} // namespace exchange
