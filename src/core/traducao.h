#pragma once
// The grid's own texts (group box hint, empty view, filter and delete prompts), read at
// start from section [1046] of traducao.ini. A missing file or key is no error: the
// built-in Portuguese text is used.
#include <QString>

// Reads section [1046] of the file; returns false (and keeps the built-in texts) when it
// cannot be read. Earlier loaded texts are dropped either way.
bool carregaTraducao(const QString &file);
// The text of a key: from the file, else def when given, else the built-in text, else the key.
QString tr1046(const QString &key, const QString &def = {});
