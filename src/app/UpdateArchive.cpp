/*
 * Checks the signature of a downloaded update and turns its ZIP into files in the update folder.
 * verifySignature is separate and has to run first, since install does not look at signatures.
 * install locks the folder, settles leftovers with recover, and lets unpack fill the "novo" folder
 * inside a new staging folder. The entry list that unpack returns then goes to
 * updateinstall::place, which does the moves. Until that hand-over no existing file is replaced by
 * the new archive, and a throw removes the staging folder.
 */
#include "UpdateArchive.h"
#include "UpdateInstall.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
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
    // Base64 decodes to fewer bytes than it has characters, so the input length is always enough
    // room: 44 characters with padding give a 32-byte key. The buffer is cut to the real length
    // afterwards, or to nothing on failure.
    QByteArray out(in.size(), '\0');
    size_t len = 0;
    *ok = sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), in.constData(), in.size(),
                            nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
    out.resize(*ok ? qsizetype(len) : 0);
    return out;
}

using updateinstall::Entry;

// Regular file or folder only: links, devices and the like are refused, whatever
// system the archive was made on.
bool isFileOrFolder(zip_t *za, zip_uint64_t index, bool nameIsDir)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X) {
        // Unix systems keep the file mode in the upper 16 bits. For example 0x81A40000 gives
        // 0x81A4, octal 100644, whose type bits say regular file; a symbolic link has other type
        // bits and is refused.
        const mode_t type = (attributes >> 16) & S_IFMT;
        // The archive recorded permissions at most and no file type, so there is nothing that
        // contradicts the name.
        if (type == 0)
            return true;
        // The type must also agree with the name: a folder entry without a trailing slash, or a
        // file entry with one, is refused, because unpack decides by the name alone.
        return nameIsDir ? type == S_IFDIR : type == S_IFREG;
    }
    if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS || opsys == ZIP_OPSYS_VFAT)
        return (attributes & 0x400) == 0; // reparse point: a link on Windows
    return true;
}

// Owns the libzip handle for the length of a scope, so that each throw in unpack still closes the
// archive. Copying is disabled because two owners would discard the same handle twice.
class Archive
{
public:
    explicit Archive(const QString &path)
    {
        int code = 0;
        // ZIP_CHECKCONS makes libzip compare the archive's headers with each other and fail to
        // open it when they disagree.
        za_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!za_) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            const QString reason = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            // Throwing from the constructor means the destructor does not run, which is right
            // here: za_ is null and the error object has already been released.
            fail(QStringLiteral("O arquivo de atualização está danificado e não pode ser aberto (%1).").arg(reason));
        }
    }
    // Discarding closes without writing anything back, which suits an archive opened for reading
    // only.
    ~Archive() { zip_discard(za_); }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;
    zip_t *get() const { return za_; }
    QString error() const { return QString::fromUtf8(zip_strerror(za_)); }

private:
    zip_t *za_ = nullptr;
};

} // namespace

void verifySignature(const QByteArray &message, const QString &publicKeyBase64, const QString &signatureBase64)
{
    // A negative result is the only failure; libsodium returns 1 when it was already initialised,
    // so repeated calls are fine.
    if (sodium_init() < 0)
        fail(QStringLiteral("A atualização não foi instalada: a biblioteca de assinaturas não pôde ser iniciada."));
    if (publicKeyBase64.trimmed().isEmpty())
        fail(QStringLiteral("A atualização não foi instalada: não há chave pública para conferir a assinatura "
                            "(config.ini, seção [Atualizacao], chave ChavePublica)."));
    bool ok = false;
    const QByteArray key = fromBase64(publicKeyBase64, &ok);
    // The length must be checked here: crypto_sign_verify_detached takes no length for the key or
    // the signature and reads 32 and 64 bytes from the pointers whatever the buffers hold.
    if (!ok || key.size() != crypto_sign_PUBLICKEYBYTES)
        fail(QStringLiteral("A atualização não foi instalada: a chave pública de config.ini "
                            "(seção [Atualizacao], chave ChavePublica) não é válida."));
    if (signatureBase64.trimmed().isEmpty())
        fail(QStringLiteral("A atualização não foi instalada: a página de versão não traz a assinatura da "
                            "atualização (mxSignature)."));
    const QByteArray signature = fromBase64(signatureBase64, &ok);
    if (!ok || signature.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                    reinterpret_cast<const unsigned char *>(message.constData()),
                                    zip_uint64_t(message.size()),
                                    reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        fail(QStringLiteral("A atualização não foi instalada: a assinatura não confere com o produto, a versão e "
                            "o arquivo baixado (arquivo corrompido ou adulterado, ou assinado para outra versão)."));
}

QString safeEntryPath(const QString &name)
{
    QString n = name;
    // Done before every other test, so that "..\x" and "\x" are caught by the same rules as "../x"
    // and "/x".
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.contains(QChar(0)))
        return {};
    // Refuses "C:/x" and also "C:x", which is relative to a drive's current folder. Any single
    // letter before the colon counts.
    if (n.size() >= 2 && n[1] == QLatin1Char(':') && n[0].isLetter())
        return {};
    QStringList parts;
    for (const QString &part : n.split(QLatin1Char('/'))) {
        // Refused outright rather than resolved: "a/../b" gives an empty result although it would
        // stay inside the folder.
        if (part == QLatin1String(".."))
            return {};
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        parts << part;
    }
    // "bin\.\x//a.dll" becomes "bin/x/a.dll". A name made only of dots and separators, such as
    // "./", leaves no parts and so returns the same empty string as a refused one.
    return parts.join(QLatin1Char('/'));
}

namespace
{

// Checks every name and kind, then unpacks all entries below `stage`; sizes and ratios
// are counted on the bytes actually produced, not taken from the headers.
QList<Entry> unpack(const QString &archivePath, const QDir &stage, const Limits &limits)
{
    Archive archive(archivePath);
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
        // Read from the raw name, because safeEntryPath drops the trailing separator that marks a
        // folder.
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

    // At least 1, so that the overall ratio limit below cannot become zero.
    const qint64 archiveBytes = qMax<qint64>(QFileInfo(archivePath).size(), 1);
    qint64 total = 0;
    QByteArray buffer(64 * 1024, '\0');
    for (zip_int64_t i = 0; i < count; ++i) {
        // The first loop appended one element per archive index or threw, so entries[i] describes
        // archive entry i.
        const Entry &e = entries[i];
        const QString target = stage.filePath(e.path);
        if (e.isDir) {
            if (!stage.mkpath(e.path))
                fail(QStringLiteral("Não foi possível criar a pasta \"%1\" da atualização.").arg(e.path));
            continue;
        }
        // An archive may hold "bin/a.dll" without an entry for "bin", so the parent is created
        // here too. For a file at the top the parent is ".", which already exists.
        if (!stage.mkpath(QFileInfo(e.path).path()))
            fail(QStringLiteral("Não foi possível criar a pasta de \"%1\" da atualização.").arg(e.path));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0)
            fail(QStringLiteral("O arquivo de atualização está danificado (%1).").arg(archive.error()));
        // Without a known compressed size the value 0 is raised to 1 in the ratio test, so with
        // the default limits such an entry may grow to the 1 MiB floor and no further.
        const qint64 compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;

        zip_file_t *zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!zf)
            fail(QStringLiteral("Não foi possível ler o item \"%1\" do arquivo de atualização (%2).")
                     .arg(e.path, archive.error()));
        // Declared after archive and therefore run before it is destroyed, so the entry is closed
        // while its archive is still open.
        const auto closeEntry = qScopeGuard([zf] { zip_fclose(zf); });
        QFile out(target);
        // Two entries with the same path end in one file with the content of the later one, while
        // the bytes of both count towards the total.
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
            // Counted before the write, so the chunk that passes a limit is not written to disk.
            written += n;
            total += n;
            if (total > limits.maxTotalBytes)
                fail(QStringLiteral("A atualização foi recusada: o conteúdo descompactado passa de %1 bytes.")
                         .arg(limits.maxTotalBytes));
            // With the defaults, an entry of 10,000 compressed bytes may produce 2,000,000 bytes.
            // One of 5,000 has a ratio limit of 1,000,000, below the floor, so it is refused only
            // after 1,048,576. The second half applies the same rule to the whole archive, which
            // catches many small entries that each stay under the floor.
            if ((written > limits.ratioFloorBytes && written > limits.maxRatio * qMax<qint64>(compressed, 1)) ||
                (total > limits.ratioFloorBytes && total > limits.maxRatio * archiveBytes))
                fail(QStringLiteral("A atualização foi recusada: o item \"%1\" se expande mais de %2 vezes ao ser "
                                    "descompactado.")
                         .arg(e.path)
                         .arg(limits.maxRatio));
            if (out.write(buffer.constData(), n) != n)
                fail(QStringLiteral("Não foi possível gravar \"%1\" (%2).").arg(target, out.errorString()));
        }
        // QFile buffers its writes, so a full disk may only show here; closing in the destructor
        // would lose the error.
        if (!out.flush())
            fail(QStringLiteral("Não foi possível gravar \"%1\" (%2).").arg(target, out.errorString()));
    }
    return entries;
}

} // namespace

bool install(const QString &archivePath, const QString &folder, const Limits &limits, int stopAfterStep)
{
    if (!QFileInfo(folder).isDir())
        fail(QStringLiteral("A pasta de atualização \"%1\" não existe.").arg(QDir::toNativeSeparators(folder)));
    // Held until this function returns, so it covers recovery, unpacking and placing alike.
    const auto lock = updateinstall::lockFolder(folder);
    if (!lock)
        fail(QStringLiteral("Outra cópia do programa está instalando uma atualização nesta pasta; tente mais tarde."));
    // A leftover of an earlier install never mixes with this one.
    updateinstall::recover(folder);

    // Created inside the update folder so that place can move files by rename, which works only
    // within one file system. While auto-remove is on, a throw from unpack deletes it.
    QTemporaryDir staging(QDir(folder).filePath(updateinstall::stagingPrefix + QStringLiteral("XXXXXX")));
    if (!staging.isValid())
        fail(QStringLiteral("Não foi possível criar uma pasta temporária em \"%1\" (%2).")
                 .arg(QDir::toNativeSeparators(folder), staging.errorString()));
    const QString stage = staging.filePath(QStringLiteral("novo"));
    if (!QDir().mkpath(stage))
        fail(QStringLiteral("Não foi possível criar uma pasta temporária em \"%1\".")
                 .arg(QDir::toNativeSeparators(folder)));
    const QList<Entry> entries = unpack(archivePath, QDir(stage), limits);

    updateinstall::Steps steps{stopAfterStep};
    if (steps.stop()) {
        // Leaves the staging folder on disk, as an interruption at this point would.
        staging.setAutoRemove(false);
        return false;
    }
    // From here the journal decides what happens to the staging folder.
    staging.setAutoRemove(false);
    return updateinstall::place(folder, staging.path(), entries, steps);
}

} // namespace updatearchive
