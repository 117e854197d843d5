#include "TableExport.h"
#include "CsvWriter.h"
#include "XlsxWriter.h"
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>

namespace exchange
{

std::optional<FileFormat> formatOfFile(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("csv"))
        return FileFormat::Csv;
    if (ext == QLatin1String("xlsx"))
        return FileFormat::Xlsx;
    return std::nullopt;
}

ExportResult exportTable(TableSource &source, const QString &path, FileFormat format, const Progress &progress)
{
    ExportResult r;
    // A temporary name in the target's folder: the rename at the end stays on one disk.
    const QFileInfo target(path);
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        r.error = QStringLiteral("Não foi possível gravar na pasta \"%1\": %2")
                      .arg(target.absolutePath(), temp.errorString());
        return r;
    }
    const QString tempName = temp.fileName();
    if (format == FileFormat::Csv) {
        r = writeCsv(source, temp, progress);
        if (r.status == ExportResult::Done && !temp.flush()) {
            r.status = ExportResult::Failed;
            r.error = temp.errorString();
        }
        temp.close();
    } else {
        temp.close(); // the XLSX writer opens the file itself, by its name
        r = writeXlsx(source, tempName, progress);
    }
    if (r.status == ExportResult::Done) {
        // rename() replaces an existing file in one step; QFile::rename would refuse it.
        if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(path).constData()) != 0) {
            r.status = ExportResult::Failed;
            r.error = QStringLiteral("Não foi possível gravar o arquivo \"%1\".").arg(path);
        } else {
            temp.setAutoRemove(false);
            // The temporary file was private (0600); the exported file is an ordinary one.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
    }
    if (r.status != ExportResult::Done)
        QFile::remove(tempName); // QTemporaryFile removes it too; the writer may have recreated it
    if (r.status == ExportResult::Failed && r.error.isEmpty())
        r.error = QStringLiteral("Não foi possível gravar o arquivo \"%1\".").arg(path);
    return r;
}

} // namespace exchange
