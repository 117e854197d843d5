#pragma once
// Password encodings: the old reversible one (kept to read stored values) and the salted
// Argon2id hash every new password gets.
#include <QString>

// Reversible XOR scrambling with the key of the setting "Senha/Chave" (see passwordKey).
QString Embaralha(const QString &text);
// Encodes (decode false) a password as hexadecimal, or decodes (decode true).
// Decoding a pair that is not hexadecimal throws std::runtime_error.
QString Cripto(const QString &text, bool decode);
// The six-character key: config.ini [Senha] Chave, or the built-in default.
QString passwordKey();
// The built-in key, also the default of the setting.
QString defaultPasswordKey();
// Sets the key read from config.ini at start (the common layer reads no files itself).
// A key that is not exactly six characters below 0x80 is refused: the built-in key is used.
void setPasswordKey(const QString &key);

// Salted Argon2id hash (libsodium's password-hash string) and its check.
QString hashSenha(const QString &password);
bool confereSenha(const QString &hash, const QString &password);
