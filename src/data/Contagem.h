#pragma once
// The physical count of the goods, without windows: a count covers some units; for one
// unit at a time the clerk reads item codes, and each reading is answered and stored at
// once in a small transaction of its own, so nothing read is lost and the count can go on
// another day, from more than one copy of the program. The reconciliation compares the
// readings with the register; applying it moves the items found in another unit and marks
// the ones not found.
#include <QDate>
#include <QList>
#include <QString>

class Database;

namespace contagem
{

// The answer to a reading (stored in tbContagemLeitura.tp_resp).
enum class Resposta { Aqui = 0, OutraUnidade = 1, JaLido = 2, Desconhecido = 3 };

// What an item not found in the count gets in tbInvent.ativo ("Situação:"): "Em Desuso".
// The list has no "not found" entry; this one takes it out of use and is reversible.
constexpr int kSituacaoNaoLocalizado = 2;

// tbContagem.situa.
enum Situacao { Aberta = 0, Aplicada = 1 };

struct Contagem {
    qint64 id = 0;
    QDate data;
    QString responsaveis;
    int situa = Aberta;
    QList<qint64> locais; // the units it covers, in the order given
};

struct Leitura {
    qint64 id = 0;
    qint64 idLoc = 0;         // the unit being counted
    QString codigo;           // as read (blanks at the ends removed)
    qint64 idInv = 0;         // 0 for an unknown code
    qint64 idReg = 0;         // the item's unit in the register when read
    qint64 idLocAnterior = 0; // for JaLido: the unit of the first reading
    Resposta resposta = Resposta::Desconhecido;
    QDate data;
    QString hora; // HH:mm:ss
    QString usuario;
    QString descr; // the item's description
};

// An item in a reconciliation list.
struct ItemConciliado {
    qint64 idInv = 0;
    QString cod;
    QString descr;
    qint64 idReg = 0;  // its unit in the register (when read, for items read)
    qint64 idLido = 0; // the unit where it was read; 0 when not read
    QDate data;        // date of the reading
};

struct ResultadoUnidade {
    qint64 idLoc = 0; // 0 for the whole count
    int esperados = 0;
    QList<ItemConciliado> encontrados;    // read here, registered here
    QList<ItemConciliado> outraUnidade;   // read here, registered in another unit
    QList<ItemConciliado> naoEncontrados; // registered here, read nowhere in the count
    QList<Leitura> desconhecidos;         // unknown codes read here, one per code
};

struct Conciliacao {
    QList<ResultadoUnidade> unidades; // in the count's order
    ResultadoUnidade total;
};

struct Unidade {
    qint64 id = 0;
    QString descr;
};
// Every unit of the register, by name.
QList<Unidade> unidades(Database &db);

// A new open count; returns its id. Throws DbError.
qint64 cria(Database &db, const QDate &data, const QList<qint64> &locais, const QString &responsaveis,
            const QString &usuario);
// Every count, newest first (units not filled).
QList<Contagem> lista(Database &db);
// One count with its units; id 0 when there is none of that id.
Contagem carrega(Database &db, qint64 id);

// Answers and stores one reading in unit idLoc of the count. The earlier readings are read
// inside the write transaction, so two copies reading the same item get one "found" and
// one "already read". Throws DbError (nothing stored) when the count is no longer open or
// the unit is not one of its units, or the write fails.
Leitura registra(Database &db, qint64 idCont, qint64 idLoc, const QString &codigo, const QString &usuario);
// The count's readings in the order read.
QList<Leitura> leituras(Database &db, qint64 idCont);

// Per unit and for the whole count. Expected in a unit: the items registered there (for
// items read, their unit when read). Those read in another unit of the count show in that
// unit's "found elsewhere" list and in neither list here.
Conciliacao concilia(Database &db, qint64 idCont);

// Applies the reconciliation, all in one transaction: every item found in another unit is
// transferred to the unit where it was read, dated with the reading's date; every item not
// found gets kSituacaoNaoLocalizado; the count becomes Aplicada. Unknown codes stay as they
// are. Returns how many items were moved and marked. Throws DbError, nothing changed.
struct Aplicacao {
    int movidos = 0;
    int marcados = 0;
};
Aplicacao aplica(Database &db, qint64 idCont, const QString &usuario);

} // namespace contagem
