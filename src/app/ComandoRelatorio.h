#pragma once
// "ordavel relatorio inventario|termo|depreciacao|movimentacoes --saida ARQUIVO.pdf
//  [--data dd/mm/aaaa] [--de dd/mm/aaaa --ate dd/mm/aaaa] [--unidade CODIGO]"
#include <QStringList>

int comandoRelatorio(const QStringList &args);
