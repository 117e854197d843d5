// Writing of a Dataset: the edit buffer, post(), remove() and the transaction log.
#include "DatasetWrite.h"
#include "DatasetImpl.h"
#include "DatasetRead.h"
#include <QDate>
#include <QStringList>

using namespace dsi;

void dsi::bindVal(Statement &st, int pos, const Val &v)
{
    switch (v.t) {
    case CellType::Null:
        st.bind(pos, QVariant());
        break;
    case CellType::Integer:
        st.bind(pos, QVariant(qlonglong(v.i)));
        break;
    case CellType::Real:
        st.bind(pos, QVariant(v.d));
        break;
    case CellType::Date:
        st.bind(pos, QVariant(QDate::fromJulianDay(v.i)));
        break;
    case CellType::Text:
        st.bind(pos, QVariant(v.s));
        break;
    }
}

QString dsi::noRowKeyMessage(const QString &table)
{
    return QStringLiteral("A tabela \"%1\" não tem chave primária utilizável (id INTEGER PRIMARY KEY): nada é "
                          "gravado nela.")
        .arg(table);
}

// ---- transaction log

void Dataset::Impl::logChange(LogEntry e)
{
    if (!db.inTransaction())
        return;
    db.joinTransaction(this);
    joined = true;
    txLog.push_back(std::move(e));
}

void Dataset::Impl::transactionEnded(bool committed)
{
    joined = false;
    std::vector<LogEntry> log;
    log.swap(txLog);
    if (committed || log.empty() || !open)
        return;
    if (state != Browse) {
        state = Browse;
        buf.clear();
    }
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        switch (it->kind) {
        case LogEntry::Inserted:
            setDead(it->handle, true);
            break;
        case LogEntry::Updated:
            for (const auto &[f, v] : it->old)
                cols[size_t(f)].set(it->handle, v);
            break;
        case LogEntry::Removed:
            setDead(it->handle, false);
            break;
        }
    }
    indexes.clear();
    resetView(cur);
}

QString Dataset::Impl::writeError(const QString &what, const DbError &e) const
{
    return QStringLiteral("Não foi possível %1 em %2: %3").arg(what, table, e.message());
}

void Dataset::Impl::failWrite(const QString &what, const DbError &e) const
{
    // A refusal the server asks to retry stays one, so the transaction can run again.
    if (dynamic_cast<const DbRetry *>(&e))
        throw DbRetry(writeError(what, e));
    throw DbError(writeError(what, e));
}

void Dataset::Impl::needBrowse() const
{
    if (!open)
        throw DbError(QStringLiteral("A consulta de %1 não está aberta.").arg(table));
}

// ---- edit buffer

void Dataset::append()
{
    finishLoading(); // a write needs every row
    d->needBrowse();
    if (d->state != Browse)
        cancel();
    d->buf.assign(d->cols.size(), std::nullopt);
    d->editHandle = -1;
    d->state = Insert;
}

void Dataset::edit()
{
    finishLoading(); // a write needs every row
    d->needBrowse();
    if (d->state == Edit || d->state == Insert)
        return;
    if (d->cur < 0)
        throw DbError(QStringLiteral("Não há registro para alterar em %1.").arg(d->table));
    d->buf.assign(d->cols.size(), std::nullopt);
    d->editHandle = d->view[size_t(d->cur)];
    d->state = Edit;
}

void Dataset::setValue(const QString &field, const QVariant &v)
{
    const int f = d->needField(field);
    if (d->state != Edit && d->state != Insert)
        throw DbError(QStringLiteral("%1 não está em edição.").arg(d->table));
    if (!d->isColumn(f))
        throw DbError(QStringLiteral("O campo \"%1\" não pode ser alterado.").arg(field));
    d->buf[size_t(f)] = toVal(d->cols[size_t(f)].type, v, true);
}

void Dataset::cancel()
{
    if (d->state == Edit || d->state == Insert) {
        d->state = Browse;
        d->buf.clear();
        d->editHandle = -1;
    }
}

// ---- post and remove
// The WHERE clause that finds the row of h only as it was read: its id, and every column
// with the value read (NULL-safe), so a row another connection changed or removed
// matches nothing. Binds from position first on.
QString Dataset::Impl::rowAsRead() const
{
    QStringList terms;
    // The server's IS compares only with NULL and booleans.
    const QString same = db.isServer() ? QStringLiteral(" IS NOT DISTINCT FROM ?") : QStringLiteral(" IS ?");
    for (const Column &c : cols)
        terms << quoted(c.name) +
                     (c.name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 ? QStringLiteral(" = ?") : same);
    return terms.join(QStringLiteral(" AND "));
}

void Dataset::Impl::bindRowAsRead(Statement &st, int first, qint32 h) const
{
    for (size_t f = 0; f < cols.size(); ++f)
        bindVal(st, first + int(f), valOfCell(cols[f].cell(h)));
}

void Dataset::Impl::needRowKey()
{
    if (rowKey < 0)
        rowKey = !table.isEmpty() && db.hasRowKey(table) ? 1 : 0;
    if (!rowKey)
        throw DbError(noRowKeyMessage(table));
}

// The row of h as the file now holds it: changed in place, or dropped when it is gone.
void Dataset::Impl::reread(qint32 h)
{
    const int idField = fieldIndex(QStringLiteral("id"));
    const std::optional<std::vector<Val>> now =
        readRow(db, selectSql(sql, kept), cols, valToVariant(valOfCell(cell(h, idField))));
    const int row = rowOfHandle(h);
    indexRemove(h);
    if (!now) {
        setDead(h, true);
        if (row >= 0) {
            hideRow(row);
            cur = -2;
            setCur(row);
        }
        return;
    }
    for (size_t f = 0; f < cols.size(); ++f)
        cols[f].set(h, (*now)[f]);
    indexAdd(h);
    placeChanged(h, row);
}

void Dataset::Impl::rowChangedElsewhere(const QString &changedTable, qint64 id)
{
    if (!open || changedTable.compare(table, Qt::CaseInsensitive) != 0 || rowKey == 0)
        return;
    const int idField = fieldIndex(QStringLiteral("id"));
    if (!isColumn(idField))
        return;
    Val idv;
    idv.t = CellType::Integer;
    idv.i = id;
    const qint32 h = firstHandleWith(idField, cellOfVal(idv));
    // What the user is typing stays; the save then meets the optimistic check.
    if (id == heldId || (h >= 0 && (state == Edit || state == Insert) && editHandle == h))
        return;
    // The user's place stays on the row it was on, wherever that row now is.
    const qint32 curHandle = cur >= 0 ? view[size_t(cur)] : -1;
    try {
        if (h >= 0) {
            // A notice of a row as this Dataset already holds it (our own write, a write
            // undone) changes nothing on screen, and leaves an open cell editor alone.
            const std::optional<std::vector<Val>> now = readRow(db, selectSql(sql, kept), cols, QVariant(id));
            if (now) {
                bool same = true;
                for (size_t f = 0; f < cols.size() && same; ++f)
                    same = sameVal((*now)[f], valOfCell(cell(h, int(f))));
                if (same)
                    return;
            }
            reread(h);
        } else {
            const std::optional<std::vector<Val>> now = readRow(db, selectSql(sql, kept), cols, QVariant(id));
            if (!now)
                return;
            const qint32 nh = handles++;
            for (size_t f = 0; f < cols.size(); ++f) {
                cols[f].pushNull();
                cols[f].set(nh, (*now)[f]);
            }
            indexAdd(nh);
            showRow(nh);
        }
    } catch (const DbError &) {
        // The next open reads it; a notice is no reason to interrupt the user.
        return;
    }
    if (curHandle >= 0 && curHandle != h && !isDead(curHandle)) {
        const int row = rowOfHandle(curHandle);
        if (row >= 0)
            setCur(row);
    } else if (cur < 0) {
        setCur(0);
    }
}

void Dataset::holdRow(qint64 id)
{
    d->heldId = id;
}

void Dataset::Impl::placeChanged(qint32 h, int oldRow)
{
    // The row stays where it is unless the filter or the ordering moves it.
    bool stays = oldRow >= 0 && passes(h);
    if (stays && !orderField.isEmpty()) {
        const int of = orderFieldIndex();
        const bool afterPrev = oldRow == 0 || lessInView(of, view[size_t(oldRow - 1)], h);
        const bool beforeNext = oldRow + 1 >= int(view.size()) || lessInView(of, h, view[size_t(oldRow + 1)]);
        stays = afterPrev && beforeNext;
    }
    if (stays) {
        emit q->rowChanged(oldRow, h);
        return;
    }
    if (oldRow >= 0)
        hideRow(oldRow);
    const int row = showRow(h);
    cur = -2;
    setCur(row >= 0 ? row : oldRow);
}

void Dataset::post()
{
    if (d->state != Edit && d->state != Insert)
        return;
    const bool inserting = d->state == Insert;
    const qint32 h = d->editHandle;
    // Only what differs from the row as read is written.
    std::vector<int> fields;
    for (size_t f = 0; f < d->buf.size(); ++f)
        if (d->buf[f] && (inserting || !sameVal(*d->buf[f], valOfCell(d->cell(h, int(f))))))
            fields.push_back(int(f));
    const int idField = d->fieldIndex(QStringLiteral("id"));

    // On any failure the Dataset goes back to Browse exactly as before append()/edit().
    auto backToBrowse = [&] {
        d->state = Browse;
        d->buf.clear();
        d->editHandle = -1;
    };
    if (!inserting && fields.empty()) {
        backToBrowse();
        return;
    }
    try {
        d->needRowKey();
    } catch (const DbError &) {
        backToBrowse();
        throw;
    }

    if (inserting) {
        qint64 newId = 0;
        try {
            QString sql = QStringLiteral("INSERT INTO %1").arg(quoted(d->table));
            if (fields.empty()) {
                sql += QStringLiteral(" DEFAULT VALUES");
            } else {
                QStringList names, marks;
                for (int f : fields) {
                    names << quoted(d->cols[size_t(f)].name);
                    marks << QStringLiteral("?");
                }
                sql +=
                    QStringLiteral(" (%1) VALUES (%2)").arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
            }
            Statement st(d->db, sql);
            for (size_t k = 0; k < fields.size(); ++k)
                bindVal(st, int(k) + 1, *d->buf[size_t(fields[k])]);
            st.step();
            newId = d->db.lastInsertId();
        } catch (const DbError &e) {
            backToBrowse();
            d->failWrite(QStringLiteral("incluir o registro"), e);
        }
        const qint32 nh = d->handles++;
        for (size_t f = 0; f < d->cols.size(); ++f) {
            Column &c = d->cols[f];
            c.pushNull();
            if (d->buf[f])
                c.set(nh, *d->buf[f]);
        }
        if (idField >= 0 && d->isColumn(idField) && !d->buf[size_t(idField)]) {
            Val idv;
            idv.t = CellType::Integer;
            idv.i = newId;
            d->cols[size_t(idField)].set(nh, idv);
        }
        backToBrowse();
        d->indexAdd(nh);
        d->logChange({LogEntry::Inserted, nh, {}});
        const int row = d->showRow(nh);
        if (row >= 0)
            d->setCur(row);
        return;
    }

    int changed = 0;
    try {
        QStringList sets;
        for (int f : fields)
            sets << quoted(d->cols[size_t(f)].name) + QStringLiteral(" = ?");
        Statement st(d->db, QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                .arg(quoted(d->table), sets.join(QStringLiteral(", ")), d->rowAsRead()));
        for (size_t k = 0; k < fields.size(); ++k)
            bindVal(st, int(k) + 1, *d->buf[size_t(fields[k])]);
        d->bindRowAsRead(st, int(fields.size()) + 1, h);
        st.step();
        changed = d->db.changes();
    } catch (const DbError &e) {
        backToBrowse();
        d->failWrite(QStringLiteral("alterar o registro"), e);
    }
    if (changed != 1) { // changed or removed by another connection since it was read
        backToBrowse();
        d->reread(h);
        throw DbConflict();
    }
    LogEntry log{LogEntry::Updated, h, {}};
    for (int f : fields)
        log.old.emplace_back(f, valOfCell(d->cell(h, f)));
    const int oldRow = d->cur >= 0 && d->view[size_t(d->cur)] == h ? d->cur : d->rowOfHandle(h);
    d->indexRemove(h);
    for (int f : fields)
        d->cols[size_t(f)].set(h, *d->buf[size_t(f)]);
    d->indexAdd(h);
    backToBrowse();
    d->logChange(std::move(log));
    d->placeChanged(h, oldRow);
}

void Dataset::remove()
{
    finishLoading(); // a write needs every row
    d->needBrowse();
    if (d->state == Insert) {
        cancel();
        return;
    }
    cancel();
    if (d->cur < 0)
        throw DbError(QStringLiteral("Não há registro para excluir em %1.").arg(d->table));
    d->needRowKey();
    const int row = d->cur;
    const qint32 h = d->view[size_t(row)];
    int changed = 0;
    try {
        Statement st(d->db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoted(d->table), d->rowAsRead()));
        d->bindRowAsRead(st, 1, h);
        st.step();
        changed = d->db.changes();
    } catch (const DbError &e) {
        d->failWrite(QStringLiteral("excluir o registro"), e);
    }
    if (changed != 1) {
        d->reread(h);
        throw DbConflict();
    }
    d->indexRemove(h);
    d->setDead(h, true);
    d->logChange({LogEntry::Removed, h, {}});
    d->hideRow(row);
    d->cur = -2;
    d->setCur(row);
}
