#pragma once
// A zip archive written front to back, each entry deflated as its bytes come, its header
// completed once its sizes are known. No entry or offset may pass 4 GiB: without the zip64
// extensions the archive is the kind every spreadsheet program opens.
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace exchange
{

class ZipOut
{
public:
    explicit ZipOut(const QString &path);
    ZipOut(const ZipOut &) = delete;
    ~ZipOut();

    bool ok() const { return f_ && !failed_; }
    bool tooLarge() const { return tooLarge_; }

    // An entry in three steps (deflated at level), or at once.
    bool begin(const std::string &name, int level);
    bool write(std::string_view data);
    bool end();
    bool entry(const std::string &name, std::string_view data);
    // The central directory; closes the file.
    bool finish();

private:
    struct Entry {
        std::string name;
        quint32 crc;
        quint64 size, packed, offset;
    };

    static void le16(std::string &s, quint16 v);
    static void le32(std::string &s, quint32 v);
    void header(std::string &s, quint32 signature, bool central, const Entry &e) const;
    bool pump(int flush);
    bool put(const void *p, size_t n);
    bool fits(quint64 v);
    bool fail();

    std::FILE *f_ = nullptr;
    z_stream z_{};
    bool deflating_ = false, failed_ = false, tooLarge_ = false;
    quint16 dosDate_ = 0, dosTime_ = 0;
    std::vector<Entry> entries_;
    static constexpr size_t kOut = 256 * 1024;
    std::unique_ptr<Bytef[]> out_{new Bytef[kOut]};
};

} // namespace exchange
