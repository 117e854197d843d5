#include "UpdateArchive.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

namespace updatearchive
{

namespace
{

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

QByteArray fromBase64(const QString &text, bool *ok)
{
    const QByteArray in = text.trimmed().toLatin1();
    QByteArray out(in.size(), '\0');
    size_t len = 0;
    *ok = sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), in.constData(), in.size(),
                            nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
    out.resize(*ok ? qsizetype(len) : 0);
    return out;
}

std::filesystem::path fsPath(const QString &p)
{
    return std::filesystem::path(QFile::encodeName(p).toStdString());
}

struct Entry {
    QString path; // relative, "/"-separated
    bool isDir = false;
};

// Regular file or folder only: links, devices and the like are refused, whatever
// system the archive was made on.
bool isFileOrFolder(zip_t *za, zip_uint64_t index, bool nameIsDir)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X) {
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type == 0)
            return true;
        return nameIsDir ? type == S_IFDIR : type == S_IFREG;
    }
    if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS || opsys == ZIP_OPSYS_VFAT)
        return (attributes & 0x400) == 0; // reparse point: a link on Windows
    return true;
}

// True when some existing part of `rel` below `folder` is a link (it could lead outside).
bool passesThroughLink(const QString &folder, const QString &rel)
{
    QString path = folder;
    for (const QString &part : rel.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part;
        const QFileInfo info(path);
        if (info.isSymLink())
            return true;
        if (!info.exists())
            return false;
    }
    return false;
}

class Archive
{
public:
    explicit Archive(const QByteArray &data)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *src = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error);
        if (src)
            za_ = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!za_) {
            zip_source_free(src);
            const QString reason = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            fail(QStringLiteral("O arquivo de atualização está danificado e não pode ser aberto (%1).").arg(reason));
        }
        zip_error_fini(&error);
    }
    ~Archive() { zip_discard(za_); }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;
    zip_t *get() const { return za_; }
    QString error() const { return QString::fromUtf8(zip_strerror(za_)); }

private:
    zip_t *za_ = nullptr;
};

} // namespace

void verifySignature(const QByteArray &data, const QString &publicKeyBase64, const QString &signatureBase64)
{
    if (sodium_init() < 0)
        fail(QStringLiteral("A atualização não foi instalada: a biblioteca de assinaturas não pôde ser iniciada."));
    if (publicKeyBase64.trimmed().isEmpty())
        fail(QStringLiteral("A atualização não foi instalada: não há chave pública para conferir a assinatura "
                            "(config.ini, seção [Atualizacao], chave ChavePublica)."));
    bool ok = false;
    const QByteArray key = fromBase64(publicKeyBase64, &ok);
    if (!ok || key.size() != crypto_sign_PUBLICKEYBYTES)
        fail(QStringLiteral("A atualização não foi instalada: a chave pública de config.ini "
                            "(seção [Atualizacao], chave ChavePublica) não é válida."));
    if (signatureBase64.trimmed().isEmpty())
        fail(QStringLiteral("A atualização não foi instalada: a página de versão não traz a assinatura do "
                            "arquivo (mxSignature)."));
    const QByteArray signature = fromBase64(signatureBase64, &ok);
    if (!ok || signature.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                    reinterpret_cast<const unsigned char *>(data.constData()),
                                    zip_uint64_t(data.size()),
                                    reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        fail(QStringLiteral("A atualização não foi instalada: a assinatura do arquivo baixado não confere "
                            "(arquivo corrompido ou adulterado)."));
}

QString safeEntryPath(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.contains(QChar(0)))
        return {};
    if (n.size() >= 2 && n[1] == QLatin1Char(':') && n[0].isLetter())
        return {};
    QStringList parts;
    for (const QString &part : n.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return {};
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

void extract(const QByteArray &data, const QString &folder, const Limits &limits)
{
    if (!QFileInfo(folder).isDir())
        fail(QStringLiteral("A pasta de atualização \"%1\" não existe.").arg(folder));
    Archive archive(data);
    zip_t *za = archive.get();
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
        fail(QStringLiteral("O arquivo de atualização está danificado (%1).").arg(archive.error()));
    if (count > limits.maxEntries)
        fail(QStringLiteral("A atualização foi recusada: o arquivo tem mais de %1 itens.").arg(limits.maxEntries));

    // Every name and kind first, so a bad entry anywhere refuses the whole archive.
    QList<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            fail(QStringLiteral("O arquivo de atualização está danificado (%1).").arg(archive.error()));
        const QString name = QString::fromUtf8(raw);
        const bool isDir = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        const QString path = safeEntryPath(name);
        if (path.isEmpty())
            fail(QStringLiteral("A atualização foi recusada: o item \"%1\" do arquivo tem um caminho não permitido.")
                     .arg(name));
        if (!isFileOrFolder(za, zip_uint64_t(i), isDir))
            fail(QStringLiteral("A atualização foi recusada: o item \"%1\" do arquivo não é um arquivo comum nem "
                                "uma pasta.")
                     .arg(name));
        entries.append({path, isDir});
    }

    QTemporaryDir staging(QDir(folder).filePath(QStringLiteral(".staging-XXXXXX")));
    if (!staging.isValid())
        fail(QStringLiteral("Não foi possível criar uma pasta temporária em \"%1\" (%2).")
                 .arg(folder, staging.errorString()));
    const QDir stage(staging.path());

    // Sizes and ratios are counted on the bytes actually produced, not taken from the headers.
    const qint64 archiveBytes = qMax<qint64>(data.size(), 1);
    qint64 total = 0;
    QByteArray buffer(64 * 1024, '\0');
    for (zip_int64_t i = 0; i < count; ++i) {
        const Entry &e = entries[i];
        const QString target = stage.filePath(e.path);
        if (e.isDir) {
            if (!stage.mkpath(e.path))
                fail(QStringLiteral("Não foi possível criar a pasta \"%1\" da atualização.").arg(e.path));
            continue;
        }
        if (!stage.mkpath(QFileInfo(e.path).path()))
            fail(QStringLiteral("Não foi possível criar a pasta de \"%1\" da atualização.").arg(e.path));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0)
            fail(QStringLiteral("O arquivo de atualização está danificado (%1).").arg(archive.error()));
        const qint64 compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;

        zip_file_t *zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!zf)
            fail(QStringLiteral("Não foi possível ler o item \"%1\" do arquivo de atualização (%2).")
                     .arg(e.path, archive.error()));
        const auto closeEntry = qScopeGuard([zf] { zip_fclose(zf); });
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("Não foi possível gravar \"%1\" (%2).").arg(target, out.errorString()));
        qint64 written = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0)
                fail(QStringLiteral("O item \"%1\" do arquivo de atualização está danificado (%2).")
                         .arg(e.path, QString::fromUtf8(zip_file_strerror(zf))));
            if (n == 0)
                break;
            written += n;
            total += n;
            if (total > limits.maxTotalBytes)
                fail(QStringLiteral("A atualização foi recusada: o conteúdo descompactado passa de %1 bytes.")
                         .arg(limits.maxTotalBytes));
            if ((written > limits.ratioFloorBytes && written > limits.maxRatio * qMax<qint64>(compressed, 1)) ||
                (total > limits.ratioFloorBytes && total > limits.maxRatio * archiveBytes))
                fail(QStringLiteral("A atualização foi recusada: o item \"%1\" se expande mais de %2 vezes ao ser "
                                    "descompactado.")
                         .arg(e.path)
                         .arg(limits.maxRatio));
            if (out.write(buffer.constData(), n) != n)
                fail(QStringLiteral("Não foi possível gravar \"%1\" (%2).").arg(target, out.errorString()));
        }
        if (!out.flush())
            fail(QStringLiteral("Não foi possível gravar \"%1\" (%2).").arg(target, out.errorString()));
    }

    // Nothing is moved while any target is in the way or would lead through a link.
    QList<Entry> moves;
    QSet<QString> seen;
    for (const Entry &e : entries) {
        if (seen.contains(e.path))
            continue;
        seen.insert(e.path);
        const QFileInfo dest(QDir(folder).filePath(e.path));
        if (passesThroughLink(folder, e.path) || (dest.exists() && dest.isDir() != e.isDir) ||
            !QFileInfo(stage.filePath(e.path)).exists())
            fail(QStringLiteral("A atualização foi recusada: \"%1\" não pode substituir o que já está na pasta de "
                                "atualização.")
                     .arg(e.path));
        moves.append(e);
    }
    for (const Entry &e : moves) {
        const QString dest = QDir(folder).filePath(e.path);
        if (e.isDir || QFileInfo(stage.filePath(e.path)).isDir()) {
            if (!QDir(folder).mkpath(e.path))
                fail(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(dest));
            continue;
        }
        QDir(folder).mkpath(QFileInfo(e.path).path());
        std::error_code ec;
        std::filesystem::rename(fsPath(stage.filePath(e.path)), fsPath(dest), ec);
        if (ec)
            fail(QStringLiteral("Não foi possível colocar \"%1\" na pasta de atualização (%2).")
                     .arg(e.path, QString::fromLocal8Bit(ec.message())));
    }
}

} // namespace updatearchive
