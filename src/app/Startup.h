#pragma once
// Start-up steps of the program entry that also tests run.
#include <QFont>

// Qt's own texts in Brazilian Portuguese ("Sim", "Não", "Cancelar") and the pt_BR locale.
// Returns whether the translation was found.
bool instalaTraducaoQt();
// The password key from .\config.ini, section "Senha", key "Chave"; the built-in key when
// the file or key is missing or the value is unusable.
void carregaChaveSenha();
// Segoe UI where installed, the platform's sans font otherwise; 12 pixels high.
QFont fontePrograma();
