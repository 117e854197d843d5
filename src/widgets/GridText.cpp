/*
 * Looks a Latin-1 key up through tr1046, passing the default along.
 */
#include "GridText.h"
#include "core/traducao.h"

QString gridText(const char *key, const QString &def)
{
    return tr1046(QString::fromLatin1(key), def);
}
