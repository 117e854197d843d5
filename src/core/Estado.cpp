/*
 * Holds the record mode and user the forms share, and names modes 1 to 3.
 */
#include "Estado.h"

int nModo = 0;
QString sUsuario;

QString aModo(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("Inclusão");
    case 2:
        return QStringLiteral("Alteração");
    case 3:
        return QStringLiteral("Exclusão");
    default:
        return {};
    }
}
