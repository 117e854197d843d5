#include "GridText.h"
#include "common/traducao.h"

QString gridText(const char *key, const QString &def)
{
    return tr1046(QString::fromLatin1(key), def);
}
