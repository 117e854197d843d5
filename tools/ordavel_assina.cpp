// The publisher's tool for signed updates: makes the key pair and signs an archive for
// one version (the signature covers the product, the version and the archive's SHA-256).
//   ordavel_assina chaves PREFIXO                          writes PREFIXO.pub and PREFIXO.sec
//   ordavel_assina assina PREFIXO.sec update.zip VERSAO    prints the signature for mxSignature
//   ordavel_assina confere PREFIXO.pub update.zip VERSAO ASSINATURA
// The .pub text goes into config.ini ([Atualizacao] ChavePublica); the .sec file stays
// with the publisher only.
#include "app/UpdateManifest.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Returns 2 so a calling script can tell a malformed command line from a failed operation, for
// which error() returns 1. Both write to stderr, leaving stdout for results.
int usage()
{
    std::cerr << "Uso:\n"
                 "  ordavel_assina chaves PREFIXO                  cria PREFIXO.pub e PREFIXO.sec\n"
                 "  ordavel_assina assina PREFIXO.sec update.zip VERSAO\n"
                 "        mostra a assinatura do arquivo para essa versão (tag mxSignature)\n"
                 "  ordavel_assina confere PREFIXO.pub update.zip VERSAO ASSINATURA\n";
    return 2;
}

int error(const std::string &text)
{
    std::cerr << "Erro: " << text << "\n";
    return 1;
}

// Standard Base64 with padding. The length libsodium reports includes the terminating NUL, so a
// 32-byte public key needs a 45-byte buffer and the final resize trims it to the 44 characters
// that are printed or stored.
std::string toBase64(const Bytes &data)
{
    std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Decodes text read from a key file or passed as an argument. Empty input succeeds with an empty
// result, so callers must compare the decoded size with the one they need before using the bytes.
bool fromBase64(std::string text, Bytes &out)
{
    // No ignore set is passed to the decoder, which therefore rejects line breaks and spaces.
    // Without this trim, the newline that writeNew appends would make every key file fail to
    // decode.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // Four characters decode to at most three bytes, so a buffer as long as the text is always
    // large enough; 44 characters of public key shrink to 32 bytes in the later resize.
    out.assign(text.size(), 0);
    size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(len);
    return true;
}

bool readFile(const std::string &name, std::string &out)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Never overwrites: a key pair that replaced another would lock out every installed copy.
bool writeNew(const std::string &name, const std::string &text, mode_t mode)
{
    // O_EXCL makes the existence test and the creation one atomic step, so an existing file gives
    // an error instead of being opened. The mode applies from creation, which means the secret
    // file is never briefly readable by others.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0)
        return false;
    const std::string line = text + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    return ::close(fd) == 0 && ok;
}

int makeKeys(const std::string &prefix)
{
    Bytes pub(crypto_sign_PUBLICKEYBYTES), sec(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(pub.data(), sec.data());
    const std::string secName = prefix + ".sec", pubName = prefix + ".pub";
    // The secret goes first: if its file already exists or cannot be created, the command ends
    // before any public key is written or shown.
    if (!writeNew(secName, toBase64(sec), 0600))
        return error("não foi possível criar " + secName + " (" + std::strerror(errno) +
                     "); um arquivo de chave existente nunca é substituído.");
    sodium_memzero(sec.data(), sec.size());
    if (!writeNew(pubName, toBase64(pub), 0644))
        return error("não foi possível criar " + pubName + " (" + std::strerror(errno) + ").");
    std::cout << "Chave secreta: " << secName << " (guarde-a só com quem publica as atualizações)\n"
              << "Chave pública: " << pubName << "\n"
              << "Em config.ini, seção [Atualizacao]:\nChavePublica=" << toBase64(pub) << "\n";
    return 0;
}

// The signed text for `archive` as `version` of this program; false with the reason in `why`.
bool manifest(const std::string &archive, const std::string &version, Bytes &out, std::string &why)
{
    const QString v = QString::fromLocal8Bit(version);
    // Checked before hashing, so an unusable version is refused without reading the archive.
    if (!updatemanifest::isValidField(v)) {
        why = "a versão \"" + version + "\" não serve (vazia, longa demais, com aspas ou caracteres de controle).";
        return false;
    }
    const QByteArray digest = updatemanifest::sha256OfFile(QString::fromLocal8Bit(archive));
    if (digest.isEmpty()) {
        why = "o arquivo " + archive + " não pôde ser lido.";
        return false;
    }
    const QByteArray text = updatemanifest::text(updatemanifest::productName, v, digest);
    out.assign(text.begin(), text.end());
    return true;
}

int sign(const std::string &secName, const std::string &archive, const std::string &version)
{
    std::string text, why;
    Bytes sec, message;
    // crypto_sign_detached reads a fixed number of key bytes from a bare pointer, so the decoded
    // length must be confirmed first.
    if (!readFile(secName, text) || !fromBase64(text, sec) || sec.size() != crypto_sign_SECRETKEYBYTES)
        return error("a chave secreta " + secName + " não pôde ser lida.");
    if (!manifest(archive, version, message, why))
        return error(why);
    Bytes signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), sec.data());
    sodium_memzero(sec.data(), sec.size());
    // The signature is the only thing written to stdout, so it can be captured directly.
    std::cout << toBase64(signature) << "\n";
    return 0;
}

int check(const std::string &pubName, const std::string &archive, const std::string &version,
          const std::string &signatureText)
{
    std::string text, why;
    Bytes pub, signature, message;
    if (!readFile(pubName, text) || !fromBase64(text, pub) || pub.size() != crypto_sign_PUBLICKEYBYTES)
        return error("a chave pública " + pubName + " não pôde ser lida.");
    if (!manifest(archive, version, message, why))
        return error(why);
    // Order matters: verification reads crypto_sign_BYTES from the pointer, so decoding and the
    // size test must short-circuit ahead of it. Malformed text, a wrong length and a genuine
    // mismatch all give the same message.
    if (!fromBase64(signatureText, signature) || signature.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(signature.data(), message.data(), message.size(), pub.data()) != 0)
        return error("a assinatura não confere com " + archive + " na versão " + version + ".");
    std::cout << "Assinatura confere.\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Must run before any other libsodium call. It returns 1 when already initialised, so only a
    // negative value is a failure.
    if (sodium_init() < 0)
        return error("a biblioteca libsodium não pôde ser iniciada.");
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Each command needs its exact argument count, its own name included: "assina k.sec update.zip
    // 1.2" gives 4. One extra or missing argument falls through to usage().
    if (args.size() == 2 && args[0] == "chaves")
        return makeKeys(args[1]);
    if (args.size() == 4 && args[0] == "assina")
        return sign(args[1], args[2], args[3]);
    if (args.size() == 5 && args[0] == "confere")
        return check(args[1], args[2], args[3], args[4]);
    return usage();
}
