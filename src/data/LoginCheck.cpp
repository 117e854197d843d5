/*
 * Decides whether a login is needed and whether a given login and password are accepted. check()
 * consults remainingWait(), collects the active users with that login and lets matches() test each
 * password. The failure count and the time of the last failure, kept in the object, link one check
 * to the next.
 */
#include "LoginCheck.h"
#include "Database.h"
#include "core/Senha.h"
#include <QElapsedTimer>

namespace
{

qint64 steadyMs()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

bool isArgon2id(const QString &s)
{
    return s.startsWith(QLatin1String("$argon2id$"));
}

// What the old reversible encoding produces: pairs of upper-case hexadecimal digits.
bool isCriptoText(const QString &s)
{
    // "4F0A" passes; "4f0A" and "4F0" do not.
    if (s.isEmpty() || s.size() % 2 != 0)
        return false;
    for (QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    return true;
}

// The users form leaves ativo empty; only a value other than 0 takes a user out.
const char *activeUsers = "(ativo is null or ativo = 0)";

} // namespace

LoginCheck::LoginCheck(Database &db, Clock clock) : db_(db), clock_(clock ? std::move(clock) : Clock(steadyMs)) {}

bool LoginCheck::required() const
{
    Statement st(db_, QStringLiteral("select 1 from tbUsuario where %1 limit 1").arg(QLatin1String(activeUsers)));
    return st.step();
}

qint64 LoginCheck::remainingWait() const
{
    // The count is not cleared when the wait runs out, so after the fifth failure each further one
    // starts a new wait; only an accepted login resets it.
    if (failures_ < maxTries)
        return 0;
    // With the last failure at 100000 and the clock at 112000, 18000 ms remain.
    return std::max<qint64>(0, lastFailure_ + waitMs - clock_());
}

LoginCheck::Result LoginCheck::check(const QString &login, const QString &password)
{
    // Returning before anything is counted means tries made during the wait do not lengthen it.
    if (remainingWait() > 0)
        return Result::Waiting;
    struct Candidate {
        qint64 id;
        QString login;
        QString pass;
    };
    // The rows are copied and the select ends with its block before matches() may update the same
    // table.
    std::vector<Candidate> candidates;
    {
        Statement st(db_, QStringLiteral("select id, cd_usu, pass from tbUsuario where %1 and upper(cd_usu) = ?")
                              .arg(QLatin1String(activeUsers)));
        st.bind(1, login.trimmed().toUpper());
        while (st.step())
            candidates.push_back({st.column(0).toLongLong(), st.column(1).toString(), st.column(2).toString()});
    }
    for (const Candidate &c : candidates) {
        if (matches(c.id, c.pass, password)) {
            failures_ = 0;
            login_ = c.login;
            return Result::Accepted;
        }
    }
    // An unknown login counts as a failure too.
    ++failures_;
    lastFailure_ = clock_();
    return Result::Refused;
}

bool LoginCheck::matches(qint64 id, const QString &stored, const QString &password)
{
    if (isArgon2id(stored))
        return confereSenha(stored, password);
    // An empty stored password is refused here, as isCriptoText() rejects empty text.
    if (!isCriptoText(stored) || Cripto(password, false) != stored)
        return false;
    // The old encoding is reversible with the key: the right password replaces it by a hash.
    db_.exec(QStringLiteral("update tbUsuario set pass = ? where id = ?"), {hashSenha(password), id});
    return true;
}
