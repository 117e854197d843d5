/*
 * Turns the arguments of the report command into an OpcoesRelatorio and has the PDF written from
 * it. The words are checked first, in this order: report kind, option pairs, output file, dates,
 * count number. The data module is opened only when they hold up, and the count and the unit are
 * then looked up in the database. Refusals go through commandFailed, which gives the exit code 1,
 * and the data module opened here is left for runCommandLine to delete.
 */
#include "ComandoRelatorio.h"
#include "CommandLine.h"
#include "core/Estado.h"
#include "data/Contagem.h"
#include "data/Conversion.h"
#include "data/DtMod.h"
#include "data/ReportData.h"
#include "reports/Relatorio.h"
#include <QFileInfo>
#include <map>

int comandoRelatorio(const QStringList &args)
{
    static const std::map<QString, TipoRelatorio> tipos = {
        {QStringLiteral("inventario"), TipoRelatorio::Inventario},
        {QStringLiteral("termo"), TipoRelatorio::Termo},
        {QStringLiteral("depreciacao"), TipoRelatorio::Depreciacao},
        {QStringLiteral("movimentacoes"), TipoRelatorio::Movimentacoes},
        {QStringLiteral("inventario-fisico"), TipoRelatorio::InventarioFisico}};
    const QString uso =
        QStringLiteral("Uso: ordavel relatorio inventario|termo|depreciacao|movimentacoes --saida ARQUIVO.pdf"
                       " [--data dd/mm/aaaa] [--de dd/mm/aaaa --ate dd/mm/aaaa] [--unidade CODIGO]"
                       " | ordavel relatorio inventario-fisico --contagem N --saida ARQUIVO.pdf");
    if (args.isEmpty())
        return commandFailed(uso);
    const auto tipo = tipos.find(args.first());
    if (tipo == tipos.end())
        return commandFailed(QStringLiteral("Relatório desconhecido: \"%1\". %2").arg(args.first(), uso));

    std::map<QString, QString> valores;
    // Options come in pairs: in "termo --saida a.pdf --unidade 12" the names stand at 1 and 3,
    // their values at 2 and 4. The word after a name is taken as its value whatever it looks like,
    // and an option given twice keeps the last one.
    for (int i = 1; i < args.size(); i += 2) {
        const QString &op = args[i];
        if (op != "--saida" && op != "--data" && op != "--de" && op != "--ate" && op != "--unidade" &&
            op != "--contagem")
            return commandFailed(QStringLiteral("Opção desconhecida: \"%1\". %2").arg(op, uso));
        if (i + 1 >= args.size())
            return commandFailed(QStringLiteral("Falta o valor de %1.").arg(op));
        valores[op] = args[i + 1];
    }
    // operator[] adds an empty text for an option that was not given, so from here on an absent
    // option and an empty value are the same case.
    const QString saida = valores["--saida"];
    if (saida.isEmpty())
        return commandFailed(QStringLiteral("Informe o arquivo com --saida ARQUIVO.pdf."));

    OpcoesRelatorio o;
    o.tipo = tipo->second;
    const QDate hoje = QDate::currentDate();
    // Fills *d with the default when the option is absent or empty, otherwise with what parseDate
    // makes of the text. The defaults are valid dates, so only a typed text can make this false.
    const auto data = [&](const char *op, const QDate &padrao, QDate *d) {
        const QString t = valores[QString::fromLatin1(op)];
        *d = t.isEmpty() ? padrao : conv::parseDate(t);
        return d->isValid();
    };
    if (!data("--data", hoje, &o.data))
        return commandFailed(QStringLiteral("Data inválida em --data: \"%1\".").arg(valores["--data"]));
    if (!data("--ate", hoje, &o.ate))
        return commandFailed(QStringLiteral("Data inválida em --ate: \"%1\".").arg(valores["--ate"]));
    // Needs o.ate settled first, because the period starts by default on 1 January of the year it
    // ends in: --ate 15/03/2023 alone gives 01/01/2023 to 15/03/2023.
    if (!data("--de", QDate(o.ate.year(), 1, 1), &o.de))
        return commandFailed(QStringLiteral("Data inválida em --de: \"%1\".").arg(valores["--de"]));
    if (o.de > o.ate)
        return commandFailed(QStringLiteral("O período termina antes de começar (%1 a %2).")
                                 .arg(conv::formatDate(o.de), conv::formatDate(o.ate)));

    const bool fisico = o.tipo == TipoRelatorio::InventarioFisico;
    bool numero = false;
    // A missing or non-numeric text leaves numero false. Only the physical inventory refuses it;
    // the other kinds go on without a count.
    o.contagem = valores["--contagem"].toLongLong(&numero);
    if (fisico && (!numero || o.contagem <= 0))
        return commandFailed(
            valores["--contagem"].isEmpty()
                ? QStringLiteral("Informe a contagem com --contagem N.")
                : QStringLiteral("Contagem inválida em --contagem: \"%1\".").arg(valores["--contagem"]));
    if (!openDataModule())
        return 1;
    // An id of 0 is how a count that does not exist shows itself here.
    if (fisico && contagem::carrega(DM->DBCON, o.contagem).id == 0)
        return commandFailed(QStringLiteral("Contagem não encontrada: %1.").arg(o.contagem));
    if (const QString cod = valores["--unidade"]; !cod.isEmpty()) {
        o.unidade = reportdata::unitByCode(DM->DBCON, cod);
        if (!o.unidade)
            return commandFailed(QStringLiteral("Unidade não encontrada: \"%1\".").arg(cod));
    }
    o.orgao = orgaoConfigurado();
    // Outside a login sUsuario may be empty; the report then carries ADMIN.
    o.usuario = sUsuario.isEmpty() ? QStringLiteral("ADMIN") : sUsuario;
    // A relative path is resolved against the working folder. A standard exception thrown while
    // writing is caught in runCommandLine, which prints it and returns 1.
    gravaPdf(DM->DBCON, o, QFileInfo(saida).absoluteFilePath());
    return 0;
}
