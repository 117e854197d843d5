#include "Janelas.h"
#include "core/IniFile.h"
#include "ui/WorkForm.h"
#include "widgets/GridTree.h"
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QWidget>

namespace
{
QString arquivo()
{
    return QDir::current().filePath(QStringLiteral("janelas.ini"));
}

QString secaoDo(const WorkForm *f)
{
    return QStringLiteral("Form%1").arg(f->tag());
}

// The horizontal headers worth keeping: those of named views (a view without a name is
// a part of some other widget, such as a combo box's list).
QList<QHeaderView *> cabecalhos(WorkForm *f)
{
    QList<QHeaderView *> out;
    for (QAbstractItemView *v : f->findChildren<QAbstractItemView *>()) {
        if (v->objectName().isEmpty())
            continue;
        if (auto *t = qobject_cast<QTableView *>(v))
            out << t->horizontalHeader();
        else if (auto *t = qobject_cast<GridTree *>(v))
            out << t->header();
    }
    return out;
}

QString chave(QHeaderView *h)
{
    return h->parentWidget() ? h->parentWidget()->objectName() : h->objectName();
}
} // namespace

bool restauraJanela(QWidget *w)
{
    const QString geo = ini::read(arquivo(), QStringLiteral("Principal"), QStringLiteral("Geometria"));
    if (geo.isEmpty() || !w->restoreGeometry(QByteArray::fromBase64(geo.toLatin1())))
        return false;
    // A screen that is gone since (a second monitor) must not leave the window out of reach.
    for (QScreen *s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(w->frameGeometry()))
            return true;
    return false;
}

void guardaJanela(QWidget *w)
{
    try {
        ini::write(arquivo(), QStringLiteral("Principal"), QStringLiteral("Geometria"),
                   QString::fromLatin1(w->saveGeometry().toBase64()));
    } catch (const std::exception &) {
        // A folder that cannot be written keeps the defaults next time; nothing is lost.
    }
}

void restauraColunas(WorkForm *f)
{
    for (QHeaderView *h : cabecalhos(f)) {
        const QString v = ini::read(arquivo(), secaoDo(f), chave(h));
        if (!v.isEmpty())
            h->restoreState(QByteArray::fromBase64(v.toLatin1()));
    }
}

void guardaColunas(WorkForm *f)
{
    try {
        for (QHeaderView *h : cabecalhos(f))
            ini::write(arquivo(), secaoDo(f), chave(h), QString::fromLatin1(h->saveState().toBase64()));
    } catch (const std::exception &) {
    }
}
