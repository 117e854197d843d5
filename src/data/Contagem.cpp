/*
 * Stores physical counts and their readings, compares them with the register and writes the
 * outcome back. cria opens a count, registra answers each code against tbInvent and the count's
 * earlier readings, and concilia builds the lists per unit without writing anything. aplica
 * reconciles inside its own transaction, moves and marks the items and closes the count, after
 * which registra and aplica refuse it. These three writers each start a transaction, so none can
 * be called while one is already open on the same Database.
 */
#include "Contagem.h"
#include "Database.h"
#include "Transferencia.h"
#include <QHash>
#include <QSet>
#include <QTime>

namespace contagem
{

namespace
{

// Keeps the first ten characters, so "2024-03-05 10:30:00" gives 5 March 2024. An invalid variant,
// or text that is no ISO date, gives a null date.
QDate dateOf(const QVariant &v)
{
    return v.isValid() ? QDate::fromString(v.toString().left(10), Qt::ISODate) : QDate();
}

// Runs body in an immediate transaction of its own: what it reads holds until it commits.
template <class F> auto emTransacao(Database &db, F body)
{
    // Stays outside the try: if it throws, say because a transaction is already open, the handler
    // must not roll back the caller's transaction.
    db.startTransaction();
    try {
        // The result waits in r until the commit succeeds, so a refused commit reaches the caller
        // as an exception and not as a result.
        auto r = body();
        db.commit();
        return r;
    } catch (...) {
        db.rollback();
        throw;
    }
}

// Throws unless the count exists and is open.
void exigeAberta(Database &db, qint64 idCont)
{
    // Runs inside the caller's transaction, so the answer still holds when that transaction
    // commits.
    Statement st(db, QStringLiteral("SELECT situa FROM tbContagem WHERE id = ?"));
    st.bind(1, idCont);
    if (!st.step())
        throw DbError(QStringLiteral("A contagem %1 não existe.").arg(idCont));
    if (st.column(0).toInt() != Aberta)
        throw DbError(QStringLiteral("A contagem %1 já foi aplicada e não recebe mais leituras.").arg(idCont));
}

} // namespace

QList<Unidade> unidades(Database &db)
{
    QList<Unidade> r;
    Statement st(db, QStringLiteral("SELECT id, descr FROM tbLocal ORDER BY descr, id"));
    while (st.step())
        r << Unidade{st.column(0).toLongLong(), st.column(1).toString()};
    return r;
}

qint64 cria(Database &db, const QDate &data, const QList<qint64> &locais, const QString &responsaveis,
            const QString &usuario)
{
    if (!data.isValid())
        throw DbError(QStringLiteral("Informe a data da contagem."));
    if (locais.isEmpty())
        throw DbError(QStringLiteral("Escolha ao menos uma unidade para a contagem."));
    return emTransacao(db, [&] {
        db.exec(QStringLiteral("INSERT INTO tbContagem (data, respons, situa, dt_inc, us_inc) VALUES (?, ?, 0, ?, ?)"),
                {data, responsaveis.trimmed(), QDate::currentDate(), usuario});
        // Read before the unit rows go in, because those inserts replace the last insert id.
        const qint64 id = db.lastInsertId();
        // Insertion order matters: carrega reads the units back by row id, and concilia lists its
        // units in that order.
        for (qint64 loc : locais)
            db.exec(QStringLiteral("INSERT INTO tbContagemLocal (id_cont, id_loc) VALUES (?, ?)"), {id, loc});
        return id;
    });
}

QList<Contagem> lista(Database &db)
{
    QList<Contagem> r;
    Statement st(db, QStringLiteral("SELECT id, data, respons, situa FROM tbContagem ORDER BY id DESC"));
    while (st.step()) {
        Contagem c;
        c.id = st.column(0).toLongLong();
        c.data = dateOf(st.column(1));
        c.responsaveis = st.column(2).toString();
        c.situa = st.column(3).toInt();
        r << c;
    }
    return r;
}

Contagem carrega(Database &db, qint64 id)
{
    Contagem c;
    Statement st(db, QStringLiteral("SELECT id, data, respons, situa FROM tbContagem WHERE id = ?"));
    st.bind(1, id);
    // An unknown id gives no exception but id 0 and no units; concilia then returns empty lists.
    if (!st.step())
        return c;
    c.id = st.column(0).toLongLong();
    c.data = dateOf(st.column(1));
    c.responsaveis = st.column(2).toString();
    c.situa = st.column(3).toInt();
    Statement lc(db, QStringLiteral("SELECT id_loc FROM tbContagemLocal WHERE id_cont = ? ORDER BY id"));
    lc.bind(1, id);
    while (lc.step())
        c.locais << lc.column(0).toLongLong();
    return c;
}

// Finds the item by code, then asks whether this count already has a reading that found it. Take
// item 7, registered in unit 3, and a count of units 3 and 5: read in 5 it answers OutraUnidade
// with idReg 3; read again in 3 it answers JaLido with idLocAnterior 5. Repeats and unknown codes
// are stored too.
Leitura registra(Database &db, qint64 idCont, qint64 idLoc, const QString &codigo, const QString &usuario)
{
    Leitura l;
    l.idLoc = idLoc;
    l.codigo = codigo.trimmed();
    l.usuario = usuario;
    if (l.codigo.isEmpty())
        throw DbError(QStringLiteral("Leia ou digite o código do item."));
    return emTransacao(db, [&] {
        exigeAberta(db, idCont);
        {
            Statement st(db, QStringLiteral("SELECT 1 FROM tbContagemLocal WHERE id_cont = ? AND id_loc = ?"));
            st.bind(1, idCont);
            st.bind(2, idLoc);
            if (!st.step())
                throw DbError(QStringLiteral("Esta unidade não faz parte da contagem."));
        }
        {
            // Codes are not unique when altered; the oldest item with the code answers.
            Statement st(db,
                         QStringLiteral("SELECT id, descr, id_local FROM tbInvent WHERE cod = ? ORDER BY id LIMIT 1"));
            st.bind(1, l.codigo);
            if (st.step()) {
                l.idInv = st.column(0).toLongLong();
                l.descr = st.column(1).toString();
                l.idReg = st.column(2).toLongLong();
            }
        }
        if (l.idInv == 0) {
            l.resposta = Resposta::Desconhecido;
        } else {
            // Answers 0 and 1 mark the reading that found an item. Further readings are stored as
            // 2, so an item gets one such row per count.
            Statement st(db, QStringLiteral("SELECT id_loc FROM tbContagemLeitura WHERE id_cont = ? AND id_inv = ?"
                                            " AND tp_resp IN (0, 1) ORDER BY id LIMIT 1"));
            st.bind(1, idCont);
            st.bind(2, l.idInv);
            if (st.step()) {
                l.resposta = Resposta::JaLido;
                l.idLocAnterior = st.column(0).toLongLong();
            } else {
                l.resposta = l.idReg == idLoc ? Resposta::Aqui : Resposta::OutraUnidade;
            }
        }
        l.data = QDate::currentDate();
        l.hora = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        // An unknown code stores NULL for the item and its unit, which leituras reads back as 0.
        // idLocAnterior is not stored, so it is present just in the value returned here.
        db.exec(QStringLiteral("INSERT INTO tbContagemLeitura (id_cont, id_loc, codigo, id_inv, id_reg, tp_resp,"
                               " data, hora, us_inc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {idCont, idLoc, l.codigo, l.idInv ? QVariant(l.idInv) : QVariant(),
                 l.idInv ? QVariant(l.idReg) : QVariant(), int(l.resposta), l.data, l.hora, usuario});
        l.id = db.lastInsertId();
        return l;
    });
}

QList<Leitura> leituras(Database &db, qint64 idCont)
{
    QList<Leitura> r;
    // The left join keeps readings that have no item row: unknown codes, and items deleted since,
    // come back with an empty description.
    Statement st(db, QStringLiteral("SELECT l.id, l.id_loc, l.codigo, l.id_inv, l.id_reg, l.tp_resp, l.data, l.hora,"
                                    " l.us_inc, i.descr FROM tbContagemLeitura l LEFT JOIN tbInvent i ON i.id ="
                                    " l.id_inv WHERE l.id_cont = ? ORDER BY l.id"));
    st.bind(1, idCont);
    while (st.step()) {
        Leitura l;
        l.id = st.column(0).toLongLong();
        l.idLoc = st.column(1).toLongLong();
        l.codigo = st.column(2).toString();
        l.idInv = st.column(3).toLongLong();
        l.idReg = st.column(4).toLongLong();
        l.resposta = Resposta(st.column(5).toInt());
        l.data = dateOf(st.column(6));
        l.hora = st.column(7).toString();
        l.usuario = st.column(8).toString();
        l.descr = st.column(9).toString();
        r << l;
    }
    return r;
}

// Works in three passes: items read, registered items not read, unknown codes. Example: of 10
// items registered in unit 3, 7 are read there, 1 in unit 5 and 2 nowhere. Unit 3 gets esperados 8
// from the first pass plus 2 from the second, with 7 encontrados and 2 naoEncontrados; the
// remaining item goes to unit 5's outraUnidade.
Conciliacao concilia(Database &db, qint64 idCont)
{
    const Contagem c = carrega(db, idCont);
    Conciliacao r;
    QHash<qint64, int> pos; // unit -> index in r.unidades
    for (qint64 loc : c.locais) {
        pos.insert(loc, int(r.unidades.size()));
        ResultadoUnidade u;
        u.idLoc = loc;
        r.unidades << u;
    }
    {
        // The first reading that found each item.
        Statement st(db, QStringLiteral("SELECT l.id_inv, i.cod, i.descr, l.id_reg, l.id_loc, l.data FROM"
                                        " tbContagemLeitura l LEFT JOIN tbInvent i ON i.id = l.id_inv WHERE"
                                        " l.id_cont = ? AND l.tp_resp IN (0, 1) ORDER BY i.cod, l.id"));
        st.bind(1, idCont);
        QSet<qint64> vistos;
        while (st.step()) {
            ItemConciliado it;
            it.idInv = st.column(0).toLongLong();
            if (vistos.contains(it.idInv))
                continue;
            vistos.insert(it.idInv);
            it.cod = st.column(1).toString();
            it.descr = st.column(2).toString();
            it.idReg = st.column(3).toLongLong();
            it.idLido = st.column(4).toLongLong();
            it.data = dateOf(st.column(5));
            // Counted before the check on the reading's unit, because an item is expected where it
            // was registered, wherever it turned up.
            if (pos.contains(it.idReg))
                ++r.unidades[pos.value(it.idReg)].esperados;
            if (!pos.contains(it.idLido))
                continue;
            ResultadoUnidade &u = r.unidades[pos.value(it.idLido)];
            (it.idReg == it.idLido ? u.encontrados : u.outraUnidade) << it;
        }
    }
    {
        Statement st(db, QStringLiteral("SELECT i.id, i.cod, i.descr, i.id_local FROM tbInvent i JOIN tbContagemLocal c"
                                        " ON c.id_cont = ? AND c.id_loc = i.id_local WHERE NOT EXISTS (SELECT 1 FROM"
                                        " tbContagemLeitura l WHERE l.id_cont = ? AND l.id_inv = i.id AND l.tp_resp"
                                        " IN (0, 1)) ORDER BY i.cod, i.id"));
        st.bind(1, idCont);
        st.bind(2, idCont);
        while (st.step()) {
            ItemConciliado it;
            it.idInv = st.column(0).toLongLong();
            it.cod = st.column(1).toString();
            it.descr = st.column(2).toString();
            it.idReg = st.column(3).toLongLong();
            // The join returns only items whose unit belongs to the count, so the unit is in pos.
            // Without that, value() would give 0 and the item would land in the first unit.
            ResultadoUnidade &u = r.unidades[pos.value(it.idReg)];
            ++u.esperados;
            u.naoEncontrados << it;
        }
    }
    {
        QSet<QPair<qint64, QString>> vistos;
        for (const Leitura &l : leituras(db, idCont)) {
            if (l.resposta != Resposta::Desconhecido || !pos.contains(l.idLoc))
                continue;
            // A code read twice in unit 3 shows once there; if it is read in unit 5 too, it also
            // shows once there.
            if (vistos.contains({l.idLoc, l.codigo}))
                continue;
            vistos.insert({l.idLoc, l.codigo});
            r.unidades[pos.value(l.idLoc)].desconhecidos << l;
        }
    }
    for (const ResultadoUnidade &u : std::as_const(r.unidades)) {
        r.total.esperados += u.esperados;
        r.total.encontrados << u.encontrados;
        r.total.outraUnidade << u.outraUnidade;
        r.total.naoEncontrados << u.naoEncontrados;
        r.total.desconhecidos << u.desconhecidos;
    }
    return r;
}

Aplicacao aplica(Database &db, qint64 idCont, const QString &usuario)
{
    return emTransacao(db, [&] {
        exigeAberta(db, idCont);
        const Conciliacao c = concilia(db, idCont);
        Aplicacao a;
        for (const ItemConciliado &it : c.total.outraUnidade) {
            // Asks for the unit as it is now, since idReg is the one at reading time. An item read
            // in 5 with idReg 3 but registered in 4 by now is transferred from 4 to 5.
            Statement st(db, QStringLiteral("SELECT id_local FROM tbInvent WHERE id = ?"));
            st.bind(1, it.idInv);
            if (!st.step())
                continue; // removed from the register meanwhile: nothing to move
            const qint64 atual = st.column(0).toLongLong();
            if (atual == it.idLido)
                continue; // already moved there by hand
            transfereItem(db, it.idInv, atual, it.idLido, it.data, usuario);
            ++a.movidos;
        }
        for (const ItemConciliado &it : c.total.naoEncontrados) {
            // exec returns the number of rows changed, so an item whose row is gone adds 0.
            a.marcados += db.exec(QStringLiteral("UPDATE tbInvent SET ativo = ?, dt_alt = ?, us_alt = ? WHERE id = ?"),
                                  {kSituacaoNaoLocalizado, QDate::currentDate(), usuario, it.idInv});
        }
        // Belongs to the same transaction as the moves: a failure anywhere leaves the count open,
        // and it can be applied again from the start.
        db.exec(QStringLiteral("UPDATE tbContagem SET situa = ?, dt_apl = ?, us_apl = ? WHERE id = ?"),
                {int(Aplicada), QDate::currentDate(), usuario, idCont});
        return a;
    });
}

} // namespace contagem
