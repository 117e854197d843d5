#include "DtMod.h"
#include "core/ErrorSink.h"
#include "core/IniFile.h"
#include <QDir>
#include <QFile>
#include <QStringConverter>
#include <QStringDecoder>

TDM *DM = nullptr;

namespace
{
ServerPasswordPrompt passwordPrompt;

// The schema file as text: a BOM decides the encoding, otherwise UTF-8.
QString readScript(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Não foi possível ler \"%1\": %2").arg(file, f.errorString()));
    const QByteArray bytes = f.readAll();
    QStringDecoder dec(QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8));
    QString text = dec(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}
} // namespace

void setServerPasswordPrompt(ServerPasswordPrompt prompt)
{
    passwordPrompt = std::move(prompt);
}

TDM::TDM(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DM"));
    qyCat = new Dataset(DBCON, QStringLiteral("select * from tbCateg"), this);
    qyUsu = new Dataset(DBCON, QStringLiteral("select * from tbUsuario"), this);
    qyLoc = new Dataset(DBCON, QStringLiteral("select * from tbLocal"), this);
    qyPLC = new Dataset(DBCON, QStringLiteral("select * from tbPlContas"), this);
    qyInv = new Dataset(DBCON, QStringLiteral("select * from tbInvent"), this);
    qyCat->setObjectName(QStringLiteral("qyCat"));
    qyUsu->setObjectName(QStringLiteral("qyUsu"));
    qyLoc->setObjectName(QStringLiteral("qyLoc"));
    qyPLC->setObjectName(QStringLiteral("qyPLC"));
    qyInv->setObjectName(QStringLiteral("qyInv"));
    qyInv->setFields(itemFields());
    DataModuleCreate();
}

// The items serve one lookup, an item's name by its id: of their twenty columns, on as many
// items as the file holds, only those two are kept.
QStringList TDM::itemFields()
{
    return {QStringLiteral("id"), QStringLiteral("descr")};
}

TDM::~TDM()
{
    DataModuleDestroy();
    // The queries go before the connection they refer to.
    for (Dataset **q : {&qyCat, &qyUsu, &qyLoc, &qyPLC, &qyInv}) {
        delete *q;
        *q = nullptr;
    }
}

void TDM::DataModuleCreate()
{
    dbFile_.clear();
    try {
        // A missing file or key means ".\dados.db"; a key present but empty is refused,
        // since SQLite would take an empty name for a private temporary database.
        const std::optional<QString> configured = leBDados();
        const QString path = configured.value_or(QStringLiteral(".\\dados.db"));
        if (path.isEmpty())
            throw DbError(QStringLiteral("O caminho do banco de dados em config.ini está vazio."));
        QString schemaFile = QStringLiteral("schema.sql");
        if (Database::isServerUri(path)) {
            // The password is never in config.ini: libpq's own means, or asked now.
            dbFile_ = path.trimmed();
            schemaFile = QStringLiteral("schema-pg.sql");
            try {
                DBCON.open(dbFile_);
            } catch (const DbNeedsPassword &) {
                const std::optional<QString> password = passwordPrompt ? passwordPrompt(dbFile_) : std::nullopt;
                if (!password)
                    throw;
                DBCON.open(dbFile_, *password);
            }
        } else {
            dbFile_ = localPath(path);
            DBCON.open(dbFile_);
        }

        const QString schema = QDir::current().filePath(schemaFile);
        if (QFile::exists(schema)) {
            try {
                DBCON.execScript(readScript(schema));
            } catch (const DbError &e) {
                throw DbError(QStringLiteral("Erro ao executar %1: %2").arg(schemaFile, e.message()));
            }
        }
        // A table whose rows cannot be told apart is never written to; the user learns it now.
        const QStringList keyless = DBCON.tablesWithoutRowKey();
        if (!keyless.isEmpty())
            reportError(QStringLiteral("As tabelas sem chave primária utilizável (id INTEGER PRIMARY KEY) não serão "
                                       "alteradas: %1.")
                            .arg(keyless.join(QStringLiteral(", "))));
    } catch (const std::exception &e) {
        reportError(QString::fromUtf8(e.what()));
    }
}

void TDM::DataModuleDestroy()
{
    DBCON.close();
}
