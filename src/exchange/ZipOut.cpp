/*
 * Streams a zip archive into a stdio file one entry at a time. An entry runs through begin, its
 * write calls and end: begin puts a local header with zero CRC and sizes, write feeds the bytes to
 * deflate, and end flushes the stream and goes back to fill the header in. finish then builds the
 * central directory from entries_, so the last entry must have ended by then. A failure sets
 * failed_, which stays set, so ok() still tells of it later.
 */
#include "ZipOut.h"
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>
#include <algorithm>

namespace exchange
{

ZipOut::ZipOut(const QString &path)
{
    f_ = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (f_)
        std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // The year since 1980 sits above four bits of month and five of day: 17 May 2024 gives 44<<9 |
    // 5<<5 | 17 = 22705. An earlier clock is raised to 1980, as the field cannot go below zero.
    // Seconds are halved to fit five bits.
    dosDate_ = quint16(((std::max(d.year(), 1980) - 1980) << 9) | (d.month() << 5) | d.day());
    dosTime_ = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
}

ZipOut::~ZipOut()
{
    if (deflating_)
        deflateEnd(&z_);
    if (f_)
        std::fclose(f_);
}

bool ZipOut::begin(const std::string &name, int level)
{
    if (!ok())
        return false;
    z_ = z_stream{};
    if (deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail();
    // Set before the checks below, so that the destructor frees the deflate state if one of them
    // fails.
    deflating_ = true;
    entries_.push_back(Entry{name, 0, 0, 0, quint64(ftello(f_))});
    if (!fits(entries_.back().offset))
        return false;
    std::string h;
    header(h, 0x04034b50, false, entries_.back());
    return put(h.data(), h.size());
}

bool ZipOut::write(std::string_view data)
{
    Entry &e = entries_.back();
    e.crc = crc32_z(e.crc, reinterpret_cast<const Bytef *>(data.data()), data.size());
    e.size += data.size();
    while (!data.empty()) {
        // zlib counts its input in a uInt, so a longer view goes in pieces of at most 1 GiB.
        const size_t n = std::min<size_t>(data.size(), 1u << 30);
        z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        z_.avail_in = uInt(n);
        if (!pump(Z_NO_FLUSH))
            return false;
        data.remove_prefix(n);
    }
    return ok();
}

bool ZipOut::end()
{
    if (!pump(Z_FINISH))
        return false;
    deflateEnd(&z_);
    deflating_ = false;
    Entry &e = entries_.back();
    if (!fits(e.size) || !fits(e.packed))
        return false;
    // The local header's CRC and sizes, now known.
    std::string sizes;
    le32(sizes, e.crc);
    le32(sizes, quint32(e.packed));
    le32(sizes, quint32(e.size));
    const off_t here = ftello(f_);
    // The CRC field lies 14 bytes into the local header, after the signature (4) and five 16-bit
    // fields (10). The second seek returns to the end of the data, where the next header must
    // start.
    if (fseeko(f_, off_t(e.offset + 14), SEEK_SET) != 0 || !put(sizes.data(), sizes.size()) ||
        fseeko(f_, here, SEEK_SET) != 0)
        return fail();
    return true;
}

bool ZipOut::entry(const std::string &name, std::string_view data)
{
    return begin(name, Z_DEFAULT_COMPRESSION) && write(data) && end();
}

// The central directory; closes the file.
bool ZipOut::finish()
{
    if (!ok())
        return false;
    const quint64 start = quint64(ftello(f_));
    std::string d;
    for (const Entry &e : entries_)
        header(d, 0x02014b50, true, e);
    const quint64 dirBytes = d.size();
    if (!fits(start + dirBytes) || entries_.size() > 0xFFFF)
        return fail();
    le32(d, 0x06054b50); // end of the directory
    le16(d, 0);          // this disk
    le16(d, 0);          // the directory's disk
    le16(d, quint16(entries_.size()));
    le16(d, quint16(entries_.size()));
    le32(d, quint32(dirBytes));
    le32(d, quint32(start));
    le16(d, 0); // no comment
    if (!put(d.data(), d.size()))
        return false;
    // fclose writes out what stdio still buffers, so a full disk may show up here first. f_ is
    // cleared either way to keep the destructor from closing it again; ok() is false from then on,
    // and the return value alone tells success.
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    return closed || fail();
}

void ZipOut::le16(std::string &s, quint16 v)
{
    s += char(v & 0xFF);
    s += char(v >> 8);
}

void ZipOut::le32(std::string &s, quint32 v)
{
    le16(s, quint16(v & 0xFFFF));
    le16(s, quint16(v >> 16));
}

// A local header (sizes zero until the entry ends) or a central directory record.
void ZipOut::header(std::string &s, quint32 signature, bool central, const Entry &e) const
{
    le32(s, signature);
    if (central)
        le16(s, 0x0300 | 20); // made on Unix, zip 2.0
    le16(s, 20);              // needed to extract: deflate
    le16(s, 0);               // flags (names are ASCII)
    le16(s, 8);               // deflated
    le16(s, dosTime_);
    le16(s, dosDate_);
    le32(s, central ? e.crc : 0);
    le32(s, central ? quint32(e.packed) : 0);
    le32(s, central ? quint32(e.size) : 0);
    le16(s, quint16(e.name.size()));
    le16(s, 0); // no extra field
    if (central) {
        le16(s, 0);                      // no comment
        le16(s, 0);                      // disk
        le16(s, 0);                      // internal attributes
        le32(s, quint32(0100644) << 16); // a plain file, rw-r--r--
        le32(s, quint32(e.offset));
    }
    s += e.name;
}

bool ZipOut::pump(int flush)
{
    for (;;) {
        z_.next_out = out_.get();
        z_.avail_out = uInt(kOut);
        const int rc = deflate(&z_, flush);
        if (rc == Z_STREAM_ERROR)
            return fail();
        const size_t n = kOut - z_.avail_out;
        entries_.back().packed += n;
        if (n && !put(out_.get(), n))
            return false;
        // Without a flush, input used up is not enough: a full output buffer may mean that deflate
        // holds more, so it runs again until some room is left over. Finishing goes on until
        // Z_STREAM_END.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0))
            return true;
    }
}

bool ZipOut::put(const void *p, size_t n)
{
    if (failed_ || std::fwrite(p, 1, n, f_) != n)
        return fail();
    return true;
}

bool ZipOut::fits(quint64 v)
{
    if (v <= 0xFFFFFFFFu)
        return true;
    tooLarge_ = true;
    return fail();
}

bool ZipOut::fail()
{
    failed_ = true;
    return false;
}

} // namespace exchange
