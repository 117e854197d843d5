#pragma once
// Who may use the program: the active users of tbUsuario and their passwords. Widget-free,
// so the start-up dialog and the tests share one set of rules.
#include <QString>
#include <functional>

class Database;

class LoginCheck
{
public:
    // Milliseconds on a clock that never goes back; tests pass their own.
    using Clock = std::function<qint64()>;
    static constexpr int maxTries = 5;
    static constexpr qint64 waitMs = 30000;

    enum class Result { Accepted, Refused, Waiting };

    explicit LoginCheck(Database &db, Clock clock = {});

    // Whether tbUsuario holds an active user (ativo NULL or 0): only then is a login asked.
    bool required() const;
    // Checks a login and password. While a wait is running nothing is checked (Waiting).
    // An old reversible password that matches is replaced by an Argon2id hash.
    Result check(const QString &login, const QString &password);
    // Milliseconds left before the next try is checked; 0 when there is no wait.
    qint64 remainingWait() const;
    // The login of the last accepted check, as stored.
    QString login() const { return login_; }

private:
    bool matches(qint64 id, const QString &stored, const QString &password);

    Database &db_;
    Clock clock_;
    int failures_ = 0;
    qint64 lastFailure_ = 0;
    QString login_;
};
