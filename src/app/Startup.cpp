/*
 * Sets up language, password key and font in three independent functions; only the translation
 * keeps state, a static pointer that makes a repeated call return early.
 */
#include "Startup.h"
#include "ui/funcoes.h"
#include "core/IniFile.h"
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool instalaTraducaoQt()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    static QTranslator *qtbase = nullptr;
    if (qtbase)
        return true;
    auto *t = new QTranslator(QCoreApplication::instance());
    // The folder fixed at build time is tried first, then the one Qt itself reports.
    const bool ok = t->load(QStringLiteral("qtbase_pt_BR"), QStringLiteral(ORDAVEL_QT_TRANSLATIONS)) ||
                    t->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!ok) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    // Set only after a successful load, so a call that found no translation can be repeated later.
    qtbase = t;
    return true;
}

void carregaChaveSenha()
{
    setPasswordKey(ini::read(configIniPath(), QStringLiteral("Senha"), QStringLiteral("Chave"), defaultPasswordKey()));
}

QFont fontePrograma()
{
    const QString segoe = QStringLiteral("Segoe UI");
    QFont f = QFontDatabase::families().contains(segoe) ? QFont(segoe)
                                                        : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPixelSize(12);
    return f;
}
