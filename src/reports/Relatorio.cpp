/*
 * Builds the reports from the database and lays them onto a paged device. pintaRelatorio() runs a
 * Gerador twice over the same options: first with a painter that only lays out, to count the
 * pages, then with one that paints and can print the total in the footers. Gerador has one method
 * per report type, which sets the columns, opens a group when its key changes and writes the
 * totals. A false from the progress callback travels back through the row callbacks and ends the
 * run. Labels take another path, through pintaEtiquetas().
 */
#include "Relatorio.h"
#include "PagePainter.h"
#include "core/Depreciacao.h"
#include "core/IniFile.h"
#include "core/ListasCodigo.h"
#include "data/Contagem.h"
#include "data/Conversion.h"
#include "data/ReportData.h"
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QRegularExpression>
#include <stdexcept>

using namespace reportdata;

namespace
{

using Col = PagePainter::Column;
using Style = PagePainter::RowStyle;
constexpr auto R = Qt::AlignRight;
constexpr auto C = Qt::AlignHCenter;

QString money(double v)
{
    return conv::formatReal(v);
}

// An id that is not in the list gives an empty name.
QString nomeDe(const QList<NamedRow> &rows, qint64 id)
{
    for (const NamedRow &r : rows)
        if (r.id == id)
            return r.name;
    return QString();
}

QString unidadeTitulo(const QString &code, const QString &name)
{
    if (code.isEmpty() && name.isEmpty())
        return QStringLiteral("Unidade: (sem unidade)");
    return QStringLiteral("Unidade: %1 — %2").arg(code, name);
}

QString bens(qint64 n)
{
    return n == 1 ? QStringLiteral("1 bem") : QStringLiteral("%1 bens").arg(n);
}

// The filters a reader needs to know the page by, after the date or period.
QString referencia(Database &db, const OpcoesRelatorio &o)
{
    QStringList parts;
    if (o.tipo == TipoRelatorio::Depreciacao || o.tipo == TipoRelatorio::Movimentacoes)
        parts << QStringLiteral("Período: %1 a %2").arg(conv::formatDate(o.de), conv::formatDate(o.ate));
    else
        parts << QStringLiteral("Data de referência: %1").arg(conv::formatDate(o.data));
    // Unit 0 stands for all units and is not mentioned in the header.
    if (o.unidade)
        parts << QStringLiteral("Unidade: %1").arg(nomeDe(units(db), o.unidade));
    if (o.tipo == TipoRelatorio::Inventario || o.tipo == TipoRelatorio::Depreciacao) {
        if (o.categoria)
            parts << QStringLiteral("Categoria: %1").arg(nomeDe(categories(db), o.categoria));
        // Tested against zero from below because 0 is a valid index into the list of situations; a
        // negative value means no filter.
        if (o.situacao >= 0)
            parts << QStringLiteral("Situação: %1").arg(listaSituacaoBem().value(o.situacao));
    }
    if (o.tipo == TipoRelatorio::InventarioFisico) {
        const contagem::Contagem c = contagem::carrega(db, o.contagem);
        // A physical count is identified by its own number, date and state, so the parts gathered
        // above are dropped for it.
        return QStringLiteral("Contagem nº %1 de %2   ·   %3")
            .arg(c.id)
            .arg(conv::formatDate(c.data), c.situa == contagem::Aplicada ? QStringLiteral("Conciliação aplicada")
                                                                         : QStringLiteral("Contagem em aberto"));
    }
    if (o.tipo == TipoRelatorio::Movimentacoes)
        parts << (o.porUnidade ? QStringLiteral("Por unidade") : QStringLiteral("Por bem"));
    return parts.join(QStringLiteral("   ·   "));
}

ItemFilter filtroBens(const OpcoesRelatorio &o, const QDate &ate)
{
    ItemFilter f;
    f.unitId = o.unidade;
    // A term ignores category and situation even when the options carry them, leaving both at the
    // filter's defaults.
    if (o.tipo != TipoRelatorio::Termo) {
        f.categoryId = o.categoria;
        f.situation = o.situacao;
    }
    // Each report passes its own closing date: the end of the period for depreciation, the
    // reference date for the others.
    f.incorporatedBy = ate;
    return f;
}

// One pass over the rows onto the painter; tick() per row, false to stop.
class Gerador
{
public:
    Gerador(Database &db, const OpcoesRelatorio &o, PagePainter &pp, std::function<bool()> tick)
        : db_(db), o_(o), pp_(pp), tick_(std::move(tick))
    {
    }

    bool run()
    {
        switch (o_.tipo) {
        case TipoRelatorio::Inventario:
            return inventario();
        case TipoRelatorio::Termo:
            return termo();
        case TipoRelatorio::Depreciacao:
            return depreciacao();
        case TipoRelatorio::Movimentacoes:
            return movimentacoes();
        case TipoRelatorio::InventarioFisico:
            return inventarioFisico();
        case TipoRelatorio::Etiquetas:
            break; // painted by pintaEtiquetas
        }
        return true;
    }

private:
    // Running totals of one group or of the whole report. Groups are added into the grand total
    // when they close, so an item is summed once at each level.
    struct Soma {
        qint64 n = 0;
        double compra = 0, inicio = 0, periodo = 0, acumulada = 0, liquido = 0;
        void add(const Soma &o)
        {
            n += o.n;
            compra += o.compra;
            inicio += o.inicio;
            periodo += o.periodo;
            acumulada += o.acumulada;
            liquido += o.liquido;
        }
    };

    // The items of a report whose every item is one table row of one line, whatever it holds. Laying
    // out only needs how many rows each group has, so the first pass reads just the counts
    // and passes on blank rows carrying the group's id: a long report's first page then
    // comes after a quick count instead of a whole extra reading of the items.
    // False when fn or the progress stopped it.
    bool itens(const ItemFilter &f, ItemOrder order, const std::function<bool(const ItemRow &)> &fn)
    {
        bool ok = true;
        // Assigns and returns at once: the reader stops on false, and ok remembers why the loop
        // ended.
        const auto segue = [&](const ItemRow &r) { return ok = fn(r); };
        if (pp_.painting()) {
            forEachItem(db_, f, order, segue);
            return ok;
        }
        // The group's first row goes through the report's own code, which opens the group; the
        // others are the one line each that fn would lay out.
        ItemRow blank;
        forEachGroupCount(db_, f, order, [&](qint64 group, qint64 n) {
            // The group id goes into both fields because the callback compares either the unit or
            // the category, depending on the report. Everything else stays blank, which does not
            // change the number of lines.
            blank.unitId = blank.categoryId = group;
            if (n > 0 && !segue(blank))
                return false;
            // Starts at 1 because the first row has already gone through fn. A group of 3 items
            // gives one call to fn and two blank rows, with three ticks in all, as many as when
            // painting.
            for (qint64 i = 1; i < n && ok; ++i) {
                pp_.row({});
                ok = tick_();
            }
            return ok;
        });
        return ok;
    }

    bool inventario()
    {
        pp_.setColumns({{QStringLiteral("Código"), 15},
                        {QStringLiteral("Descrição"), 0},
                        {QStringLiteral("Categoria"), 27},
                        {QStringLiteral("Incorporado em"), 20, C},
                        {QStringLiteral("Valor de compra"), 22, R},
                        {QStringLiteral("Depreciação acumulada"), 22, R},
                        {QStringLiteral("Valor líquido"), 22, R}});
        Soma unidade, geral;
        // -1 means that no group is open yet. It cannot be 0, since 0 is the id of the items
        // without a unit, which form a group of their own.
        qint64 atual = -1;
        // Writes the subtotal, adds it to the grand total and clears it, in that order. Before the
        // first unit there is nothing to close and it returns at once.
        const auto fechaUnidade = [&] {
            if (atual < 0)
                return;
            pp_.row({QStringLiteral("Subtotal da unidade (%1)").arg(bens(unidade.n)),
                     {},
                     {},
                     {},
                     money(unidade.compra),
                     money(unidade.acumulada),
                     money(unidade.liquido)},
                    Style::Subtotal);
            pp_.gap(2);
            geral.add(unidade);
            unidade = Soma();
        };
        const bool ok = itens(filtroBens(o_, o_.data), ItemOrder::ByUnit, [&](const ItemRow &r) {
            // The rows must arrive sorted by unit: a unit that came back later would get a second
            // heading and subtotal.
            if (r.unitId != atual || atual < 0) {
                fechaUnidade();
                atual = r.unitId;
                pp_.heading(unidadeTitulo(r.unitCode, r.unitName));
            }
            // Depreciation is worked out for each item as of the reference date and not read from
            // the row.
            const Depreciacao d = calculaDepreciacao(r.value, r.usefulLife, r.purchased, o_.data);
            pp_.row({r.code, r.description, r.categoryName, conv::formatDate(r.incorporated), money(r.value),
                     money(d.acumulada), money(d.liquido)});
            unidade.n++;
            unidade.compra += r.value;
            unidade.acumulada += d.acumulada;
            unidade.liquido += d.liquido;
            return tick_();
        });
        if (!ok)
            return false;
        // The loop closes a unit only when the next one begins, so the last one is closed here.
        fechaUnidade();
        // In the layout pass geral.n counts groups rather than items, but it is zero in the same
        // cases, so both passes agree on whether this paragraph appears.
        if (geral.n == 0)
            pp_.paragraph(QStringLiteral("Nenhum bem atende aos filtros escolhidos."));
        pp_.row({QStringLiteral("Total geral (%1)").arg(bens(geral.n)),
                 {},
                 {},
                 {},
                 money(geral.compra),
                 money(geral.acumulada),
                 money(geral.liquido)},
                Style::Total);
        return true;
    }

    void colunasTermo()
    {
        pp_.setColumns({{QStringLiteral("Código"), 18},
                        {QStringLiteral("Descrição"), 0},
                        {QStringLiteral("Conservação"), 24, C},
                        {QStringLiteral("Valor"), 28, R}});
    }

    void abreTermo(const QString &code, const QString &name, const QString &place)
    {
        // Cleared before the page is changed: otherwise the new page would begin with the titles
        // of the last table above the unit's heading. The columns are set again once the heading
        // and the place are written.
        pp_.clearColumns();
        pp_.newPage();
        pp_.heading(unidadeTitulo(code, name));
        if (!place.isEmpty())
            pp_.paragraph(QStringLiteral("Localização: %1").arg(place));
        pp_.gap(1);
        colunasTermo();
    }

    void fechaTermo(const Soma &s, const QString &place)
    {
        if (s.n == 0)
            pp_.paragraph(QStringLiteral("Nenhum bem nesta unidade."));
        pp_.row({QStringLiteral("Total (%1)").arg(bens(s.n)), {}, {}, money(s.compra)}, Style::Total);
        // From here on the text is not a table; without this, a declaration that runs onto a new
        // page would have column titles above it.
        pp_.clearColumns();
        pp_.gap(5);
        pp_.paragraph(QStringLiteral(
            "Declaro ter recebido os bens acima relacionados, que ficam sob minha responsabilidade nesta unidade, "
            "e comprometo-me a zelar por sua guarda, conservação e bom uso, a não os retirar da unidade sem o "
            "registro da transferência e a comunicar de imediato ao setor de patrimônio qualquer dano, extravio "
            "ou desaparecimento."));
        pp_.gap(4);
        // The configured name belongs to the chosen unit. When the term covers all units, each one
        // gets a blank line to be filled in by hand.
        const QString nome = o_.unidade ? o_.responsavel : QString();
        pp_.paragraph(
            QStringLiteral("Responsável: %1")
                .arg(nome.isEmpty() ? QStringLiteral("_______________________________________________") : nome));
        pp_.gap(4);
        const QString lugar = place.isEmpty() ? QStringLiteral("______________________________") : place;
        // Both values go in through one arg() call, so a percent sign followed by a digit in the
        // place name is not taken for a marker. The fixed locale keeps the month in Portuguese on
        // any system.
        pp_.paragraph(QStringLiteral("%1, %2.").arg(
            lugar,
            QLocale(QLocale::Portuguese, QLocale::Brazil).toString(o_.data, QStringLiteral("d 'de' MMMM 'de' yyyy"))));
        pp_.gap(6);
        // With a name, the caption takes two lines, which is the height signatureLines() reserves.
        pp_.signatureLines({nome.isEmpty() ? QStringLiteral("Responsável pela unidade")
                                           : QStringLiteral("%1\nResponsável pela unidade").arg(nome),
                            QStringLiteral("Setor de patrimônio")});
    }

    bool termo()
    {
        Soma s;
        qint64 atual = -1;
        QString lugar;
        bool ok = true;
        // Reads the real items in both passes instead of using itens(): the blank rows there carry
        // no place, and the location paragraph would be missing from the page count.
        forEachItem(db_, filtroBens(o_, o_.data), ItemOrder::ByUnit, [&](const ItemRow &r) {
            if (r.unitId != atual || atual < 0) {
                // The previous unit's term, with its signatures, is finished before the sums and
                // the place are replaced by those of the new unit.
                if (atual >= 0)
                    fechaTermo(s, lugar);
                s = Soma();
                atual = r.unitId;
                lugar = r.unitPlace;
                abreTermo(r.unitCode, r.unitName, lugar);
            }
            pp_.row({r.code, r.description, listaConservacao().value(r.conservation), money(r.value)});
            s.n++;
            s.compra += r.value;
            return ok = tick_();
        });
        if (!ok)
            return false;
        if (atual >= 0) {
            fechaTermo(s, lugar);
        } else if (o_.unidade) { // one unit without items still gets its term
            QString code, name, place;
            // With no items, no row brings the unit's data, so it is read directly. If the unit is
            // not found, the three texts stay empty and the heading says that there is no unit.
            Statement st(db_, QStringLiteral("SELECT cod, descr, local FROM tbLocal WHERE id = ?1"));
            st.bind(1, o_.unidade);
            if (st.step()) {
                code = st.column(0).toString();
                name = st.column(1).toString();
                place = st.column(2).toString();
            }
            abreTermo(code, name, place);
            fechaTermo(Soma(), place);
        } else {
            pp_.paragraph(QStringLiteral("Nenhum bem atende aos filtros escolhidos."));
        }
        return true;
    }

    bool depreciacao()
    {
        pp_.setColumns({{QStringLiteral("Código"), 15},
                        {QStringLiteral("Descrição"), 0},
                        {QStringLiteral("Valor de compra"), 22, R},
                        {QStringLiteral("Valor no início"), 22, R},
                        {QStringLiteral("Depreciação do período"), 22, R},
                        {QStringLiteral("Depreciação acumulada"), 22, R},
                        {QStringLiteral("Valor líquido no fim"), 22, R}});
        Soma cat, geral;
        qint64 atual = -1;
        // Builds item rows, subtotals and the total alike, so the sums stay under their columns.
        // The second cell is left empty: a label runs on into it, and an item puts its description
        // there.
        const auto linha = [](const QString &label, const Soma &s) {
            return QStringList{
                label, {}, money(s.compra), money(s.inicio), money(s.periodo), money(s.acumulada), money(s.liquido)};
        };
        const auto fechaCategoria = [&] {
            if (atual < 0)
                return;
            pp_.row(linha(QStringLiteral("Subtotal da categoria (%1)").arg(bens(cat.n)), cat), Style::Subtotal);
            pp_.gap(2);
            geral.add(cat);
            cat = Soma();
        };
        // Filtered by the end of the period, so items incorporated during it are listed too.
        const bool ok = itens(filtroBens(o_, o_.ate), ItemOrder::ByCategory, [&](const ItemRow &r) {
            if (r.categoryId != atual || atual < 0) {
                fechaCategoria();
                atual = r.categoryId;
                pp_.heading(QStringLiteral("Categoria: %1")
                                .arg(r.categoryName.isEmpty() ? QStringLiteral("(sem categoria)") : r.categoryName));
            }
            // Depreciation is computed at both ends of the period and the difference is the
            // period's share: 200 accumulated at the start and 350 at the end give 150 for the
            // period.
            const Depreciacao ini = calculaDepreciacao(r.value, r.usefulLife, r.purchased, o_.de);
            const Depreciacao fim = calculaDepreciacao(r.value, r.usefulLife, r.purchased, o_.ate);
            Soma s;
            s.n = 1;
            s.compra = r.value;
            s.inicio = ini.liquido;
            s.periodo = fim.acumulada - ini.acumulada;
            s.acumulada = fim.acumulada;
            s.liquido = fim.liquido;
            QStringList cells = linha(r.code, s);
            cells[1] = r.description;
            pp_.row(cells);
            // The item is added as a sum of one, so the subtotal follows the same fields as the
            // row above it.
            cat.add(s);
            return tick_();
        });
        if (!ok)
            return false;
        // Closes the last category, which no following row does; its values reach the grand total
        // only here.
        fechaCategoria();
        if (geral.n == 0)
            pp_.paragraph(QStringLiteral("Nenhum bem atende aos filtros escolhidos."));
        pp_.row(linha(QStringLiteral("Total geral (%1)").arg(bens(geral.n)), geral), Style::Total);
        return true;
    }

    bool movimentacoes()
    {
        const TransferGroup g = o_.porUnidade ? TransferGroup::ByUnit : TransferGroup::ByItem;
        // By unit, the item needs a column of its own and takes the 56 mm left on A4. By item, it
        // is already in the heading, and origin and destination share what is left, 72 mm each.
        if (o_.porUnidade)
            pp_.setColumns({{QStringLiteral("Data"), 20, C},
                            {QStringLiteral("Bem"), 0},
                            {QStringLiteral("De (origem)"), 46},
                            {QStringLiteral("Para (destino)"), 46},
                            {QStringLiteral("Usuário"), 18}});
        else
            pp_.setColumns({{QStringLiteral("Data"), 20, C},
                            {QStringLiteral("De (origem)"), 0},
                            {QStringLiteral("Para (destino)"), 0},
                            {QStringLiteral("Usuário"), 22}});
        qint64 n = 0;
        QString grupo;
        bool primeiro = true, ok = true;
        forEachTransfer(db_, o_.de, o_.ate, g, o_.unidade, [&](const TransferRow &r) {
            // The zero character keeps code and description apart in the key: code "A1" with "2B"
            // and code "A12" with "B" would otherwise join into the same text. Items with equal
            // codes but different descriptions stay separate groups.
            const QString chave =
                o_.porUnidade ? QString::number(r.groupUnitId) : r.itemCode + QChar(0) + r.itemDescription;
            if (primeiro || chave != grupo) {
                // Space is left between groups only, not above the first one.
                if (!primeiro)
                    pp_.gap(2);
                primeiro = false;
                grupo = chave;
                pp_.heading(o_.porUnidade ? QStringLiteral("Unidade: %1").arg(r.groupUnit)
                                          : QStringLiteral("Bem: %1 — %2").arg(r.itemCode, r.itemDescription));
            }
            const QString data = conv::formatDate(r.date);
            if (o_.porUnidade)
                pp_.row(
                    {data, QStringLiteral("%1 — %2").arg(r.itemCode, r.itemDescription), r.fromUnit, r.toUnit, r.user});
            else
                pp_.row({data, r.fromUnit, r.toUnit, r.user});
            ++n;
            // The assignment keeps the reason for stopping: the code after the loop has to tell a
            // cancelled run from one that reached the last transfer.
            return ok = tick_();
        });
        if (!ok)
            return false;
        if (n == 0)
            pp_.paragraph(QStringLiteral("Nenhuma transferência no período."));
        // Only the label cell is given; it spreads over the remaining columns, which count as
        // empty.
        pp_.row({n == 1 ? QStringLiteral("Total: 1 transferência") : QStringLiteral("Total: %1 transferências").arg(n)},
                Style::Total);
        return true;
    }

    // Per unit of the count: the four lists, each with its total; then the summary of every
    // unit and the signatures of the commission.
    bool inventarioFisico()
    {
        using namespace contagem;
        const Contagem c = carrega(db_, o_.contagem);
        // The reconciliation is read again in each pass, so the page count holds as long as the
        // data is the same both times.
        const Conciliacao conc = concilia(db_, o_.contagem);
        QHash<qint64, QString> nomes;
        for (const Unidade &u : unidades(db_))
            nomes.insert(u.id, u.descr);
        // Id 0 is an item without a unit. An id with no entry in the map is shown by its number,
        // for example "(unidade 7)", so the row does not lose its origin.
        const auto nome = [&](qint64 id) {
            return id ? nomes.value(id, QStringLiteral("(unidade %1)").arg(id)) : QStringLiteral("(sem unidade)");
        };
        // The two flags decide which extra columns the table gets. Cells are added below in the
        // same order as the columns; changing one order without the other would put values under
        // the wrong title.
        const auto lista = [&](const QString &titulo, const QList<ItemConciliado> &itens, bool registro, bool data) {
            // Clears the previous table first, so that if the heading moves to a new page the old
            // titles do not come with it.
            pp_.clearColumns();
            pp_.heading(QStringLiteral("%1 (%2)").arg(titulo).arg(itens.size()));
            QList<Col> cols{{QStringLiteral("Código"), 30}, {QStringLiteral("Descrição"), 0}};
            if (registro)
                cols << Col{QStringLiteral("Registrado em"), 50};
            if (data)
                cols << Col{QStringLiteral("Data da leitura"), 24, C};
            pp_.setColumns(cols);
            for (const ItemConciliado &i : itens) {
                QStringList cells{i.cod, i.descr};
                if (registro)
                    cells << nome(i.idReg);
                if (data)
                    cells << conv::formatDate(i.data);
                pp_.row(cells);
                if (!tick_())
                    return false;
            }
            // An empty list still gets a line and a total of zero, which shows that it was checked
            // and not left out.
            if (itens.isEmpty())
                pp_.row({QStringLiteral("Nenhum.")});
            pp_.row({QStringLiteral("Total: %1").arg(bens(itens.size()))}, Style::Subtotal);
            pp_.gap(2);
            return true;
        };
        for (const ResultadoUnidade &u : conc.unidades) {
            pp_.clearColumns();
            pp_.newPage();
            pp_.heading(QStringLiteral("Unidade: %1").arg(nome(u.idLoc)));
            pp_.paragraph(
                QStringLiteral("Esperados: %1   ·   Encontrados: %2   ·   Encontrados de outra unidade: %3   ·"
                               "   Não encontrados: %4   ·   Códigos desconhecidos: %5")
                    .arg(u.esperados)
                    .arg(u.encontrados.size())
                    .arg(u.outraUnidade.size())
                    .arg(u.naoEncontrados.size())
                    .arg(u.desconhecidos.size()));
            // The lists print in this order and the first one stopped skips the rest. Only items
            // registered elsewhere show the unit of their record, and those not found have no
            // reading date to show.
            if (!lista(QStringLiteral("Encontrados"), u.encontrados, false, true) ||
                !lista(QStringLiteral("Encontrados aqui, registrados em outra unidade"), u.outraUnidade, true, true) ||
                !lista(QStringLiteral("Não encontrados"), u.naoEncontrados, false, false))
                return false;
            // This table has its own columns, with the time and the user of each reading, so it
            // does not go through lista().
            pp_.clearColumns();
            pp_.heading(QStringLiteral("Códigos desconhecidos (%1)").arg(u.desconhecidos.size()));
            pp_.setColumns({{QStringLiteral("Código lido"), 0},
                            {QStringLiteral("Data da leitura"), 24, C},
                            {QStringLiteral("Hora"), 18, C},
                            {QStringLiteral("Usuário"), 30}});
            for (const Leitura &l : u.desconhecidos)
                pp_.row({l.codigo, conv::formatDate(l.data), l.hora, l.usuario});
            if (u.desconhecidos.isEmpty())
                pp_.row({QStringLiteral("Nenhum.")});
            pp_.row({QStringLiteral("Total: %1")
                         .arg(u.desconhecidos.size() == 1 ? QStringLiteral("1 código")
                                                          : QStringLiteral("%1 códigos").arg(u.desconhecidos.size()))},
                    Style::Subtotal);
        }

        // The whole count: one line per unit and the totals.
        pp_.clearColumns();
        // Starts the summary on a fresh page; with no units in the count, nothing has been written
        // yet and it becomes the first page.
        pp_.newPage();
        pp_.heading(QStringLiteral("Resumo da contagem"));
        pp_.setColumns({{QStringLiteral("Unidade"), 0},
                        {QStringLiteral("Esperados"), 20, R},
                        {QStringLiteral("Encontrados"), 22, R},
                        {QStringLiteral("De outra unidade"), 22, R},
                        {QStringLiteral("Não encontrados"), 22, R},
                        {QStringLiteral("Desconhecidos"), 22, R}});
        // Shared by the unit rows and the total, which have the same type, so both fill the
        // columns in the same order.
        const auto numeros = [](const QString &rotulo, const ResultadoUnidade &u) {
            return QStringList{rotulo,
                               QString::number(u.esperados),
                               QString::number(u.encontrados.size()),
                               QString::number(u.outraUnidade.size()),
                               QString::number(u.naoEncontrados.size()),
                               QString::number(u.desconhecidos.size())};
        };
        for (const ResultadoUnidade &u : conc.unidades)
            pp_.row(numeros(nome(u.idLoc), u));
        pp_.row(numeros(QStringLiteral("Total da contagem"), conc.total), Style::Total);
        pp_.clearColumns();
        pp_.gap(8);
        pp_.paragraph(QStringLiteral("Local e data: ______________________________, %1.")
                          .arg(QLocale(QLocale::Portuguese, QLocale::Brazil)
                                   .toString(c.data, QStringLiteral("d 'de' MMMM 'de' yyyy"))));
        pp_.gap(4);
        pp_.paragraph(QStringLiteral("Comissão de inventário:"), true);
        QStringList membros;
        // Names may be separated by commas, semicolons or line breaks. Blank pieces, as after a
        // trailing comma, are skipped so that they do not become signature lines.
        for (const QString &m : c.responsaveis.split(QRegularExpression(QStringLiteral("[,;\n]"))))
            if (!m.trimmed().isEmpty())
                membros << QStringLiteral("%1\nMembro da comissão").arg(m.trimmed());
        // At least two places to sign: with one name the second is unnamed, and with none both
        // are.
        while (membros.size() < 2)
            membros << QStringLiteral("Membro da comissão");
        pp_.signatureLines(membros);
        return true;
    }

    // References, not copies: the database, the options and the painter must outlive the
    // generator.
    Database &db_;
    const OpcoesRelatorio &o_;
    PagePainter &pp_;
    std::function<bool()> tick_;
};

// Estimates the rows of one pass, for the progress display only; the layout does not depend on it.
// The filters and dates must be those the report itself uses, or the progress would end early or
// late.
qint64 contaLinhas(Database &db, const OpcoesRelatorio &o)
{
    switch (o.tipo) {
    case TipoRelatorio::InventarioFisico:
        // Not counted in advance, so the progress callback gets a total of 0 for this report and
        // must cope with that.
        return 0;
    case TipoRelatorio::Movimentacoes:
        return countTransfers(db, o.de, o.ate, o.porUnidade ? TransferGroup::ByUnit : TransferGroup::ByItem, o.unidade);
    case TipoRelatorio::Depreciacao:
        return countItems(db, filtroBens(o, o.ate));
    default:
        return countItems(db, filtroBens(o, o.data));
    }
}

} // namespace

QString tituloRelatorio(TipoRelatorio tipo)
{
    switch (tipo) {
    case TipoRelatorio::Inventario:
        return QStringLiteral("Inventário por unidade");
    case TipoRelatorio::Termo:
        return QStringLiteral("Termo de responsabilidade");
    case TipoRelatorio::Depreciacao:
        return QStringLiteral("Demonstrativo de depreciação");
    case TipoRelatorio::Movimentacoes:
        return QStringLiteral("Movimentações");
    case TipoRelatorio::Etiquetas:
        return QStringLiteral("Etiquetas");
    case TipoRelatorio::InventarioFisico:
        return QStringLiteral("Relatório de inventário físico");
    }
    return QString();
}

namespace
{
// Items picked one by one take precedence. Only without them do the report's unit and category
// decide which labels are printed.
OpcoesEtiquetas etiquetasDe(const OpcoesRelatorio &o)
{
    OpcoesEtiquetas e = o.etiquetas;
    if (e.itens.isEmpty()) {
        e.unidade = o.unidade;
        e.categoria = o.categoria;
    }
    return e;
}
} // namespace

// The device has to be prepared with this size before pintaRelatorio() is called, because the
// painters measure the page from the device.
QPageSize paginaRelatorio(const OpcoesRelatorio &o)
{
    return o.tipo == TipoRelatorio::Etiquetas ? o.etiquetas.pagina() : QPageSize(QPageSize::A4);
}

bool pintaRelatorio(Database &db, const OpcoesRelatorio &o, QPagedPaintDevice *device, const Progresso &progresso)
{
    if (o.tipo == TipoRelatorio::Etiquetas)
        return pintaEtiquetas(db, etiquetasDe(o), device, progresso);
    PagePainter::Header h;
    h.organisation = o.orgao;
    h.title = tituloRelatorio(o.tipo);
    h.reference = referencia(db, o);
    // Taken once, before both passes, so the pages all carry the same time even when painting
    // takes minutes.
    const QDateTime em = o.emissao.isValid() ? o.emissao : QDateTime::currentDateTime();
    h.emission = QStringLiteral("Emitido em %1 %2 por %3")
                     .arg(conv::formatDate(em.date()), em.time().toString(QStringLiteral("HH:mm")), o.usuario);

    const qint64 linhas = contaLinhas(db, o);
    // Each row is counted twice, once when laid out and once when painted.
    const qint64 total = 2 * linhas;
    qint64 feito = 0;
    const auto tick = [&]() -> bool {
        ++feito;
        // The callback runs only at multiples of 256 rows, which keeps it cheap. A cancel is
        // therefore noticed at the next multiple: with 1000 rows, the first pass reports at 256,
        // 512 and 768.
        if (!progresso || (feito & 255) != 0)
            return true;
        return progresso(feito, total);
    };
    // Reported before any item is read, so the caller can show the progress at zero or cancel
    // right away.
    if (progresso && !progresso(0, total))
        return false;

    // First pass: layout only, to know how many pages there are.
    int paginas = 0;
    {
        // A page total of 0 makes this painter lay out only. The scope ends it before the painting
        // one is created, and a cancel here leaves the device with nothing painted.
        PagePainter pp(device, 0);
        pp.setHeader(h);
        if (!Gerador(db, o, pp, tick).run())
            return false;
        pp.finish();
        paginas = pp.pageCount();
    }
    // Puts the second pass at exactly half, even if the first ticked more or fewer rows than
    // estimated. With 1000 rows it goes on from 1000 and reports next at 1024.
    feito = linhas;
    PagePainter pp(device, paginas);
    pp.setHeader(h);
    // When stopped here, pages may already be on the device; the false tells the caller to discard
    // them.
    if (!Gerador(db, o, pp, tick).run())
        return false;
    // Finished explicitly, so the last footer is painted before completion is reported.
    pp.finish();
    // The result is ignored, since the pages are all painted and there is nothing left to cancel.
    if (progresso)
        progresso(total, total);
    return true;
}

bool gravaPdf(Database &db, const OpcoesRelatorio &o, const QString &arquivo, const Progresso &progresso)
{
    // Cancelling makes the painting return false, and the target file then stays as it was.
    return pagesetup::gravaPdf(arquivo, paginaRelatorio(o), tituloRelatorio(o.tipo),
                               [&](QPagedPaintDevice *device) { return pintaRelatorio(db, o, device, progresso); });
}

QString orgaoConfigurado()
{
    return ini::read(configIniPath(), QStringLiteral("Relatorio"), QStringLiteral("Orgao"));
}

void gravaOrgao(const QString &nome)
{
    ini::write(configIniPath(), QStringLiteral("Relatorio"), QStringLiteral("Orgao"), nome);
}
