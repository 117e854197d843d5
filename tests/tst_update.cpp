// The update check against a real HTTP server on 127.0.0.1, with archives built and
// signed here, and a stand-in updater script that records how it was started.
#include "app/UpdateArchive.h"
#include "app/UpdateFlow.h"
#include "app/UpdateInstall.h"
#include "app/WebUpdate.h"
#include "app/fMain.h"
#include "data/DtMod.h"
#include "support/testenv.h"
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

namespace
{

// The tests compare whole message texts, so these must match the program's wording to the letter.
// The third is a beginning only: it ends in a colon and a blank, and the rows of check_data and
// limits_data append the reason to it.
const QString question = QStringLiteral("Deseja mesmo baixar a atualização?");
const QString noUpdate = QStringLiteral("Não há atualização disponível!");
const QString failed = QStringLiteral("Não foi possível verificar atualizações: ");

// Serves fixed bodies by path (404 for anything else) and counts the requests. A path in
// `streams` gets that many bytes, written as the client takes them, with or without a
// Content-Length; `sent` counts what was handed to the connection.
class HttpServer : public QObject
{
public:
    // With `announce` set the reply carries Content-Length, so the client can judge the size
    // before reading the body. Without it the end of the body is marked by closing the connection,
    // and the client has to count as it reads.
    struct Stream {
        qint64 size = 0;
        bool announce = false;
    };
    HttpServer()
    {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // The number is known only after listening, which is why url() asks the server for it.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { answer(s); });
                // The socket frees itself once disconnected, and its connections to the lambdas go
                // with it.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    // answer() looks a path up when the request arrives, so a test may fill or replace bodies and
    // streams after the server has started, up to the moment of the click.
    QHash<QString, QByteArray> bodies;
    QHash<QString, Stream> streams;
    // Counted before the path is looked up, so requests answered with 404 appear here too.
    QHash<QString, int> hits;
    QHash<QString, qint64> sent;

private:
    // Called each time bytes arrive on a connection. A request may come in pieces, so what has
    // been read is kept on the socket as the property "req" until the blank line that ends the
    // headers is in. The property "answered" keeps later bytes from producing a second reply.
    void answer(QTcpSocket *s)
    {
        const QByteArray request = s->property("req").toByteArray() + s->readAll();
        s->setProperty("req", request);
        if (!request.contains("\r\n\r\n") || s->property("answered").toBool())
            return;
        s->setProperty("answered", true);
        // The path is the second word of the request line: "GET /v HTTP/1.1" gives "/v". A line
        // without a second word gives an empty path, not an index out of range.
        const QString path = QString::fromLatin1(request.left(request.indexOf("\r\n")).split(' ').value(1));
        ++hits[path];
        // Streams are looked at before bodies, so a test can call Fixture::offer() and then
        // override one of its two paths with a stream.
        if (streams.contains(path)) {
            const Stream st = streams[path];
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
            if (st.announce)
                head += "Content-Length: " + QByteArray::number(st.size) + "\r\n";
            s->write(head + "\r\n");
            // Runs once directly and again whenever the connection has passed bytes on. It queues
            // at most about 256 KiB ahead of the client, so when the client stops reading, `sent`
            // stops growing as well; limits() depends on that. The path and the stream are
            // captured by value because the lambda outlives this call.
            const auto pump = [this, s, path, st] {
                static const QByteArray chunk(64 * 1024, 'x');
                while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 256 * 1024 &&
                       sent[path] < st.size) {
                    // The last piece is cut to what is left: a stream of 64 KiB + 1 goes out as
                    // 65536 bytes and then 1.
                    const qint64 n = qMin<qint64>(chunk.size(), st.size - sent[path]);
                    s->write(chunk.constData(), n);
                    sent[path] += n;
                }
                // The close waits until everything is counted as sent and the queue is empty. For
                // a stream without Content-Length this close is what tells the client that the
                // body is complete.
                if (sent[path] >= st.size && s->bytesToWrite() == 0)
                    s->disconnectFromHost();
            };
            connect(s, &QTcpSocket::bytesWritten, this, pump);
            pump();
            return;
        }
        // The 404 reply has a body of its own, so a client that ignored the status would read
        // "nada aqui" as if it were the page.
        const bool found = bodies.contains(path);
        const QByteArray body = bodies.value(path, "nada aqui");
        s->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                 QByteArray("Content-Type: application/octet-stream\r\nConnection: close\r\nContent-Length: ") +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Qt writes out what is still queued before it closes, so the reply is not cut short here.
        s->disconnectFromHost();
    }
    QTcpServer server;
};

// Builds a version page with one META tag a line, in the order given. The upper-case `<META NAME=`
// matters: the rows of tagValue_data show that the reader does not accept it in lower case. Values
// are inserted unescaped, so they must not contain a double quote.
QByteArray page(const QList<QPair<QString, QString>> &tags)
{
    QByteArray out = "<HTML>\r\n<HEAD>\r\n";
    for (const auto &t : tags)
        out += QStringLiteral("<META NAME=\"%1\" CONTENT=\"%2\">\r\n").arg(t.first, t.second).toUtf8();
    return out + "</HEAD>\r\n</HTML>\r\n";
}

// An aggregate whose `kind` defaults to File, so `{"a.txt", "A"}` is enough for a plain file. For
// a Link `data` is the target of the link; for a Folder it is not used.
struct ZipItem {
    QString name;
    QByteArray data;
    enum Kind { File, Folder, Link } kind = File;
};

} // namespace
// The macro specialises a Qt template and has to stand at global scope, so the unnamed namespace
// is closed and opened again around it. The declarations let these types travel as test data
// columns.
Q_DECLARE_METATYPE(ZipItem)
Q_DECLARE_METATYPE(HttpServer::Stream)
namespace
{

// Builds the archive in a temporary folder and returns its bytes; the folder disappears on return.
// Names go in as given, including "../" and backslashes, so the refusal tests can make archives
// that an ordinary tool would not write. Failures abort the run, since a helper outside a test
// slot has no test to fail.
QByteArray makeZip(const QList<ZipItem> &items)
{
    QTemporaryDir tmp;
    const QByteArray path = QFile::encodeName(tmp.filePath("a.zip"));
    int err = 0;
    zip_t *za = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        qFatal("zip_open");
    for (const ZipItem &it : items) {
        const QByteArray name = it.name.toUtf8();
        zip_int64_t idx;
        if (it.kind == ZipItem::Folder) {
            idx = zip_dir_add(za, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // The final 0 means libzip does not take over the buffer, and it reads it only in
            // zip_close(). The bytes must therefore live until then, which they do because `items`
            // belongs to the caller.
            zip_source_t *src = zip_source_buffer(za, it.data.constData(), zip_uint64_t(it.data.size()), 0);
            idx = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
        }
        if (idx < 0)
            qFatal("zip add: %s", zip_strerror(za));
        // For entries marked as Unix the upper 16 bits of the external attributes hold the file
        // mode. S_IFLNK | 0777 is 0xA1FF, stored as 0xA1FF0000, which makes the entry a symbolic
        // link.
        if (it.kind == ZipItem::Link)
            zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    // The file is written here, so the bytes can be read back only after this call.
    if (zip_close(za) != 0)
        qFatal("zip_close");
    QFile f(QFile::decodeName(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Every file and folder below `root` with its bytes, optionally leaving one subfolder out.
QMap<QString, QByteArray> snapshot(const QString &root, const QString &skip = {})
{
    // The map is ordered by relative path, so two snapshots compare equal whatever order the file
    // system lists things in.
    QMap<QString, QByteArray> out;
    // Hidden entries are listed because the installer's staging folders and partial downloads
    // begin with a dot; without the flag a leftover would go unnoticed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // The slash keeps siblings apart: skipping "sub" drops "sub" and "sub/x.txt" but keeps
        // "subir.txt".
        if (!skip.isEmpty() && (rel == skip || rel.startsWith(skip + '/')))
            continue;
        QFile f(path);
        // A folder has no bytes, so it gets a marker. That makes an empty folder created or
        // removed by an install show up in a comparison too.
        out.insert(rel, it.fileInfo().isDir() || !f.open(QIODevice::ReadOnly) ? QByteArray("<pasta>") : f.readAll());
    }
    return out;
}

// A fresh Ed25519 pair for each object, so what one KeyPair signs does not verify under another.
// sodium_init() must have run first, which initTestCase() sees to. The two buffers get their full
// size from the member initialisers before libsodium writes into them in the constructor.
struct KeyPair {
    QByteArray pub = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray sec = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
    KeyPair()
    {
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(pub.data()),
                            reinterpret_cast<unsigned char *>(sec.data()));
    }
    // A detached signature has a fixed length of 64 bytes, so its length is not asked for
    // (nullptr). It is returned in Base64, the form the page's mxSignature tag carries.
    QString sign(const QByteArray &data) const
    {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(data.constData()), zip_uint64_t(data.size()),
                             reinterpret_cast<const unsigned char *>(sec.constData()));
        return QString::fromLatin1(sig.toBase64());
    }
    // The publisher's signature of `archive` as `version` of `product`: over the manifest
    // text as the README gives it, written out here on purpose.
    QString signUpdate(const QByteArray &archive, const QString &version,
                       const QString &product = QStringLiteral("Ordavel")) const
    {
        // The signature covers product, version and the archive's hash together, so changing any
        // one of them breaks it. The text must agree byte for byte with what the program rebuilds:
        // lower-case hex, plain line feeds, and a line feed at the end.
        return sign("ordavel-update-1\nproduct=" + product.toUtf8() + "\nversion=" + version.toUtf8() +
                    "\nsha256=" + QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex() + "\n");
    }
    QString publicKey() const { return QString::fromLatin1(pub.toBase64()); }
};

// Makes the folders above the file first, so a path such as "bloqueio/dentro.txt" can be written
// straight away. A short write aborts the run, because a half-prepared folder would make later
// comparisons meaningless.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A window with its progress panel and button, a working folder with config.ini and an
// update folder, and the flow wired to them; quitting is recorded instead of done.
struct Fixture {
    // Members are built in this order, and the later ones use the earlier: updateFolder needs dir,
    // and flow needs the window, its two children and the folder. Destruction runs the other way,
    // so the flow goes before the window and the server it talks to. Keep the order when adding
    // members.
    TestDir dir;
    RecordingPresenter presenter;
    HttpServer http;
    QWidget window;
    // The label and the button are children of `window`, which deletes them; the plain pointers
    // own nothing.
    QLabel *pnAtu = new QLabel(QStringLiteral("Verificando Atualização!"), &window);
    QPushButton *button1 = new QPushButton(QStringLiteral("Verificar Atualizações"), &window);
    QString updateFolder = dir.file("update");
    UpdateFlow flow{&window, pnAtu, button1, updateFolder};
    int quits = 0;

    explicit Fixture(bool withFolder = true)
    {
        if (withFolder)
            QDir().mkpath(updateFolder);
        // Replaces the real exit, which would end the test run. Counting the calls lets a test
        // tell a single exit from none or two.
        flow.quitApplication = [this] { ++quits; };
        flow.mxUpdate->network()->setProxy(QNetworkProxy::NoProxy);
        pnAtu->setObjectName("pnAtu");
        // Hidden explicitly before the window is shown, since showing a parent also shows those
        // children that were not hidden by hand.
        pnAtu->hide();
        window.resize(1014, 562);
        window.show();
    }
    // Writes the whole config.ini anew, so a second call replaces the first. An empty key leaves
    // ChavePublica blank, which does for the checks that end before a signature matters. The
    // two-argument arg() fills both places in one pass, so a "%2" inside the address would not be
    // replaced.
    void config(const QString &address, const QString &key = {})
    {
        dir.write("config.ini", QStringLiteral("[Config]\r\nBDados=.\\dados.db\r\n[Atualizacao]\r\nEndereco=%1\r\n"
                                               "ChavePublica=%2\r\n")
                                    .arg(address, key)
                                    .toUtf8());
    }
    void updater()
    {
        // The script writes its arguments one a line, then its working folder, to a .tmp file, and
        // renames it when done. A test that sees argumentos.txt can therefore read it at once
        // without catching it half written.
        dir.write("quonexa64.exe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > argumentos.tmp\npwd >> argumentos.tmp\n"
                                   "mv argumentos.tmp argumentos.txt\n");
        // Without the execute permission the system would refuse to start the script.
        QFile::setPermissions(dir.file("quonexa64.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A page offering `version` with the archive at /update.zip.
    void offer(const QString &version, const QByteArray &archive, const QString &signature,
               const QString &clientName = QStringLiteral("update.zip"),
               const QString &product = QStringLiteral("Ordavel"))
    {
        // The page always goes to /versao.htm. The signature is passed in and not computed here,
        // so that a test can offer one that does not belong to the archive or the version.
        QList<QPair<QString, QString>> tags = {{"mxProduct", product},
                                               {"mxVersion", version},
                                               {"mxDownload", http.url("/update.zip")},
                                               {"mxClientSideName", clientName},
                                               {"mxAuthor", "Ordavel"}};
        // An empty signature leaves the tag out altogether instead of writing an empty one.
        if (!signature.isEmpty())
            tags.append({"mxSignature", signature});
        http.bodies["/versao.htm"] = page(tags);
        http.bodies["/update.zip"] = archive;
    }
};

} // namespace

// The slots go from the pure functions (reading tags, comparing versions) to the whole flow on a
// Fixture, then to the archive installer by itself, the signing tool and the real main window. Qt
// Test calls a slot once for each row of its _data partner. The slots share no state: those that
// touch the disk or the network build their own folder and server for each row.
class TestUpdate : public QObject
{
    Q_OBJECT
private slots:
    // The call returns 0 the first time, 1 if the library was already initialised and -1 on
    // failure, hence the test for >= 0.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void tagValue_data();
    void tagValue();
    void versionCompare_data();
    void versionCompare();
    void check_data();
    void check();
    void progressAndPanel();
    void goodArchive();
    void refused_data();
    void refused();
    void limits_data();
    void limits();
    void missingUpdater();
    void installRefuses_data();
    void installRefuses();
    void interrupted();
    void publisherTool();
    void mainWindow();
};

// `found` says whether the tag is there and `value` what its CONTENT holds; the two are separate,
// as the "no content" row shows: found, but empty.
void TestUpdate::tagValue_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    // 254 characters is the longest value that is read. One more does not give a shortened text
    // but an empty one, with the tag still reported as found.
    const QString v254(254, 'x');
    QTest::newRow("plain") << R"(<META NAME="mxVersion" CONTENT="0.10">)" << true << "0.10";
    QTest::newRow("content any case") << R"(<META NAME="mxVersion" cOnTeNt="1.2">)" << true << "1.2";
    QTest::newRow("no content") << R"(<META NAME="mxVersion">)" << true << "";
    QTest::newRow("value 254") << QString(R"(<META NAME="mxVersion" CONTENT="%1">)").arg(v254) << true << v254;
    QTest::newRow("value 255 reads empty")
        << QString(R"(<META NAME="mxVersion" CONTENT="%1y">)").arg(v254) << true << "";
    QTest::newRow("meta name lower case") << R"(<meta name="mxVersion" content="1">)" << false << "";
    QTest::newRow("two blanks") << R"(<META  NAME="mxVersion" CONTENT="1">)" << false << "";
    QTest::newRow("tag name other case") << R"(<META NAME="MXVERSION" CONTENT="1">)" << false << "";
    QTest::newRow("longer tag name") << R"(<META NAME="mxVersionX" CONTENT="1">)" << false << "";
    // The value has to come from the tag that matched: "2", not the "a" of the first tag on the
    // line.
    QTest::newRow("second tag of the line")
        << R"(<META NAME="mxAuthor" CONTENT="a"><META NAME="mxVersion" CONTENT="2">)" << true << "2";
}

void TestUpdate::tagValue()
{
    QFETCH(QString, line);
    QFETCH(bool, found);
    QFETCH(QString, value);
    // Starts as the opposite of the expected answer, so the test fails if tagValue() leaves the
    // flag untouched.
    bool ok = !found;
    QCOMPARE(webupdate::tagValue(line, "mxVersion", &ok), value);
    QCOMPARE(ok, found);
}

// Each row is offered to an installed 0.9. Parts are compared as numbers, so 0.10 is newer (10 >
// 9) although it sorts lower as text or as a decimal, and 0.09 equals 0.9. A text that is not a
// version is never an offer.
void TestUpdate::versionCompare_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("newer");
    QTest::newRow("0.10") << "0.10" << true;
    QTest::newRow("1.0") << "1.0" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("0.9") << "0.9" << false;
    // Not counted as newer, although it has a part more than 0.9.
    QTest::newRow("0.9.1") << "0.9.1" << false;
    QTest::newRow("0.8") << "0.8" << false;
    QTest::newRow("abc") << "abc" << false;
    QTest::newRow("0.x") << "0.x" << false;
    QTest::newRow("0.09 is 0.9") << "0.09" << false;
    QTest::newRow("0.10.0") << "0.10.0" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("0.8.99") << "0.8.99" << false;
}

void TestUpdate::versionCompare()
{
    QFETCH(QString, offered);
    QFETCH(bool, newer);
    // The installed version comes first and the offered one second; swapping them would turn the
    // answers round.
    QCOMPARE(webupdate::isNewerVersion("0.9", offered), newer);
}

// Checks that end before any download: what is shown, and which pages were asked for.
void TestUpdate::check_data()
{
    using Pages = QHash<QString, QByteArray>;
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("flags");
    // Written in sorted order, because check() sorts the paths it compares with. /update.zip is in
    // no row, which is how a row proves that nothing was downloaded.
    QTest::addColumn<QStringList>("requested");

    const auto offer = [](const QString &v) { return page({{"mxProduct", "Ordavel"}, {"mxVersion", v}}); };
    const auto redirect = [](const QString &to) { return page({{"mxRedirection", to}}); };
    // "No update" is shown with the error icon, and the flags are compared exactly, so a change of
    // icon breaks this row.
    QTest::newRow("same version") << Pages{{"/v", offer("0.9")}} << int(IDYES) << QStringList{noUpdate}
                                  << QList<int>{MB_ICONERROR} << QStringList{"/v"};
    QTest::newRow("newer, answer No") << Pages{{"/v", offer("0.10")}} << int(IDNO) << QStringList{question}
                                      << QList<int>{MB_ICONEXCLAMATION | MB_YESNO} << QStringList{"/v"};
    // A page without a product or without a version ends the check silently: it is fetched, but no
    // message appears.
    QTest::newRow("no product") << Pages{{"/v", page({{"mxVersion", "1.0"}})}} << int(IDYES) << QStringList{}
                                << QList<int>{} << QStringList{"/v"};
    QTest::newRow("no version") << Pages{{"/v", page({{"mxProduct", "Ordavel"}})}} << int(IDYES) << QStringList{}
                                << QList<int>{} << QStringList{"/v"};
    QTest::newRow("page missing (404)") << Pages{} << int(IDYES)
                                        << QStringList{failed + "o servidor respondeu com o erro HTTP 404."}
                                        << QList<int>{MB_ICONERROR} << QStringList{"/v"};
    // The redirection holds just a path, which is resolved against the address of the page that
    // carried it.
    QTest::newRow("redirection followed")
        << Pages{{"/v", redirect("/b")}, {"/b", offer("0.10")}} << int(IDNO) << QStringList{question}
        << QList<int>{MB_ICONEXCLAMATION | MB_YESNO} << QStringList{"/b", "/v"};
    // /v leads to /b and back to /v. The second visit is refused before it is requested, so each
    // page is still asked for once.
    QTest::newRow("redirection loop") << Pages{{"/v", redirect("/b")}, {"/b", redirect("/v")}} << int(IDYES)
                                      << QStringList{failed + "a página de versão redireciona para uma página já lida."}
                                      << QList<int>{MB_ICONERROR} << QStringList{"/b", "/v"};
    // Both chains share /v, /2, /3 and /4. In `five` the fifth page, /5, makes the offer and the
    // check succeeds. In `six` it redirects once more, and the check stops there: /6 exists but is
    // missing from the requested paths.
    Pages five{{"/v", redirect("/2")}, {"/2", redirect("/3")}, {"/3", redirect("/4")}, {"/4", redirect("/5")}};
    Pages six = five;
    five["/5"] = offer("0.9");
    six["/5"] = redirect("/6");
    six["/6"] = offer("0.9");
    QTest::newRow("chain of five pages") << five << int(IDYES) << QStringList{noUpdate} << QList<int>{MB_ICONERROR}
                                         << QStringList{"/2", "/3", "/4", "/5", "/v"};
    QTest::newRow("chain of six pages") << six << int(IDYES)
                                        << QStringList{failed + "a página de versão redireciona por mais de 5 páginas."}
                                        << QList<int>{MB_ICONERROR} << QStringList{"/2", "/3", "/4", "/5", "/v"};
    QTest::newRow("server unreachable") << Pages{} << int(IDYES)
                                        << QStringList{failed + "o servidor \"127.0.0.1\" recusou a conexão."}
                                        << QList<int>{MB_ICONERROR} << QStringList{};
}

void TestUpdate::check()
{
    using Pages = QHash<QString, QByteArray>;
    // The alias is needed because QFETCH is a macro: the comma inside QHash<QString, QByteArray>
    // would split its argument in two.
    QFETCH(Pages, pages);
    QFETCH(int, answer);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, flags);
    QFETCH(QStringList, requested);

    Fixture f;
    f.http.bodies = pages;
    // Present in every row, so an unwanted download would succeed and show up in `hits`.
    f.http.bodies["/update.zip"] = "PK";
    if (QByteArray(QTest::currentDataTag()) == "server unreachable") {
        // Listening for a moment gets a port number that is free, and closing leaves nobody behind
        // it, so the connection is refused at once instead of timing out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        f.config(QStringLiteral("http://127.0.0.1:%1/v").arg(port));
    } else {
        f.config(f.http.url("/v"));
    }
    f.presenter.answers = {answer};
    // The click returns only when the check is over, so the results can be compared straight away.
    f.flow.Button1Click();

    QCOMPARE(f.presenter.texts(), texts);
    // The texts were compared first, so the number of messages is known and shown[i] exists for
    // each flag.
    for (int i = 0; i < flags.size(); ++i) {
        QCOMPARE(f.presenter.shown[i].flags, flags[i]);
        QCOMPARE(f.presenter.shown[i].caption, QStringLiteral("Ordavel"));
    }
    // The hash gives its keys in no fixed order, so they are sorted before the comparison.
    QStringList asked = f.http.hits.keys();
    asked.sort();
    QCOMPARE(asked, requested);
    for (const QString &p : requested)
        QCOMPARE(f.http.hits[p], 1);
    QVERIFY(f.pnAtu->isHidden());
    QVERIFY(f.button1->isEnabled());
    // Hidden entries count too, so a leftover download starting with a dot would fail the test.
    QVERIFY(QDir(f.updateFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QCOMPARE(f.quits, 0);
}

// The panel's place, its caption during the transfer, and a second click meanwhile.
void TestUpdate::progressAndPanel()
{
    Fixture f;
    QByteArray body = page({{"mxProduct", "Ordavel"}, {"mxVersion", "0.9"}});
    // The padding spreads the page over several blocks, so that progress is reported more than
    // once. The page is 116 bytes without it and 5118 with it.
    body += QByteArray(5000, ' ') + "\r\n";
    f.http.bodies["/v"] = body;
    f.config(f.http.url("/v"));

    QStringList captions;
    QList<qint64> totals;
    bool visibleMeanwhile = true, enabledMeanwhile = false;
    // The flow's own handler is kept and called first, so the panel is updated as usual and the
    // lines after it see the new caption. Replacing it without that call would leave the caption
    // unchanged.
    auto handler = f.flow.mxUpdate->OnDownload;
    f.flow.mxUpdate->OnDownload = [&](qint64 total, qint64 got) {
        handler(total, got);
        captions << f.pnAtu->text();
        totals << total;
        visibleMeanwhile = visibleMeanwhile && f.pnAtu->isVisible();
        enabledMeanwhile = enabledMeanwhile || f.button1->isEnabled();
        // On the first report only, when the check is certainly running. The single request and
        // single message compared below show that the second click did nothing.
        if (captions.size() == 1)
            f.flow.Button1Click(); // a second click while the check runs
    };
    f.flow.Button1Click();

    // At least one report for every 1025 bytes, rounded up: (5118 + 1024) / 1025 gives 5.
    QVERIFY2(captions.size() >= (body.size() + 1024) / 1025, qPrintable(captions.join(",")));
    qint64 last = 0;
    for (const QString &c : captions) {
        QVERIFY2(c.startsWith("Baixando: "), qPrintable(c));
        // "Baixando: " is 10 characters long, so the number starts at index 10. A text that is not
        // a number reads as 0 and fails the next comparison, which wants growth.
        const qint64 n = c.mid(10).toLongLong();
        QVERIFY2(n > last && n - last <= 1025, qPrintable(c));
        last = n;
    }
    QCOMPARE(last, qint64(body.size()));
    // Every report gave the announced length as its total, from the first block on.
    QVERIFY(totals.count(qint64(body.size())) == totals.size());
    QVERIFY(visibleMeanwhile);
    QVERIFY(!enabledMeanwhile);
    QCOMPARE(f.http.hits["/v"], 1);
    QCOMPARE(f.presenter.texts(), QStringList{noUpdate});

    // The panel is 300 narrower than the window's outer frame, half as high, and centred in it.
    // For an outer size of 1014 by 562 that is 714 by 281, at 150, 140. The frame is read from the
    // window because the platform may add borders.
    const QRect outer = f.window.frameGeometry();
    const int w = outer.width() - 300, h = outer.height() / 2;
    QCOMPARE(f.pnAtu->geometry(), QRect((outer.width() - w) / 2, (outer.height() - h) / 2, w, h));
    QVERIFY(f.pnAtu->isHidden());
    QCOMPARE(f.pnAtu->text(), captions.last()); // not reset for the next check
}

void TestUpdate::goodArchive()
{
    Fixture f;
    KeyPair key;
    // One entry for each way of making something: a file that replaces an existing one, an
    // explicit folder, a file in it, a name with a Windows separator, and a folder that stays
    // empty.
    const QByteArray archive = makeZip({{"ordavel.txt", "nova versão"},
                                        {"sub/", {}, ZipItem::Folder},
                                        {"sub/dados.txt", "dados"},
                                        {"win\\leia.txt", "separador do Windows"},
                                        {"vazia/", {}, ZipItem::Folder}});
    f.offer("0.10", archive, key.signUpdate(archive, "0.10"));
    f.config(f.http.url("/versao.htm"), key.publicKey());
    f.updater();
    // Put there in advance so that the install has to replace it. It is closed before the click so
    // that its bytes are on disk.
    QFile old(f.updateFolder + "/ordavel.txt");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("versão antiga");
    old.close();

    QStringList captions;
    auto handler = f.flow.mxUpdate->OnDownload;
    f.flow.mxUpdate->OnDownload = [&](qint64 total, qint64 got) {
        handler(total, got);
        captions << f.pnAtu->text();
    };
    f.flow.Button1Click();

    QCOMPARE(f.presenter.texts(), QStringList{question});
    QCOMPARE(f.http.hits["/update.zip"], 1);
    // The page reports progress as well, but the archive comes later, so the last caption carries
    // the archive's size.
    QCOMPARE(captions.last(), QStringLiteral("Baixando: %1").arg(archive.size()));
    QCOMPARE(f.pnAtu->text(), QStringLiteral("Atualização Baixada!\\nAguarde..."));
    const QMap<QString, QByteArray> files = snapshot(f.updateFolder);
    // "win\leia.txt" ends up as a file inside a folder "win", which had no entry of its own and
    // was made on the way.
    const QMap<QString, QByteArray> expected{
        {"ordavel.txt", "nova versão"},           {"sub", "<pasta>"},  {"sub/dados.txt", "dados"}, {"win", "<pasta>"},
        {"win/leia.txt", "separador do Windows"}, {"vazia", "<pasta>"}};
    QCOMPARE(files, expected); // the archive and every staging file are gone
    QCOMPARE(f.quits, 1);
    // The updater runs as a separate process and may finish after the click has returned, so its
    // file is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f.dir.file("argumentos.txt")), 5000);
    QFile args(f.dir.file("argumentos.txt"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    // Three arguments, then the folder the script ran in. The path is made canonical because the
    // temporary folder may be reached through a link.
    QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
             (QStringList{"ordavel.exe", "update", "ORDAVEL", QDir(f.dir.path()).canonicalPath()}));
}

// Refused updates: a message says why, nothing is written anywhere in the working folder
// (the update folder included), the updater is not started and the program goes on. The
// update folder holds an archive of an earlier check, signed then, which is never used again.
void TestUpdate::refused_data()
{
    // `problem` selects what refused() spoils. `message` is only a part of the text expected, so
    // the wording around it may change.
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("message");
    const QString signature = "a assinatura não confere com o produto, a versão e o arquivo baixado";
    QTest::newRow("wrong key") << "wrong key" << signature;
    QTest::newRow("signature of other bytes") << "other bytes" << signature;
    QTest::newRow("downgrade: signed as 0.8, offered as 0.10") << "downgrade" << signature;
    QTest::newRow("signature of the bare archive") << "bare archive" << signature;
    QTest::newRow("unsigned payload, the earlier page's signature") << "earlier signature" << signature;
    QTest::newRow("other product") << "other product"
                                   << "é do produto \"Quonexa\", não do Ordavel";
    QTest::newRow("no signature") << "no signature"
                                  << "não traz a assinatura da atualização (mxSignature)";
    QTest::newRow("no key") << "no key"
                            << "não há chave pública";
    QTest::newRow("bad key") << "bad key"
                             << "não é válida";
    QTest::newRow("entry ../fora.txt") << "outside"
                                       << "\"../fora.txt\" do arquivo tem um caminho não permitido";
    QTest::newRow("damaged archive") << "damaged"
                                     << "danificado";
    QTest::newRow("planting: client name ordavel.exe")
        << "planting"
        << "indica o arquivo de atualização \"ordavel.exe\", mas só \"update.zip\" é aceito";
    QTest::newRow("file name with a folder") << "client name"
                                             << "\"../update.zip\", mas só \"update.zip\" é aceito";
    QTest::newRow("no update folder") << "no folder"
                                      << "não existe. Nada foi baixado.";
}

void TestUpdate::refused()
{
    QFETCH(QString, problem);
    QFETCH(QString, message);

    Fixture f(problem != "no folder");
    KeyPair key, other;
    // A valid archive, signed by the right key in some rows, that lies in the update folder under
    // the very name a download would get. If the program checked or installed this file in place
    // of the downloaded bytes, the snapshot would change.
    const QByteArray earlier = makeZip({{"ordavel.txt", "da verificação anterior"}, {"quonexa.txt", "anterior"}});
    if (problem != "no folder") {
        writeFile(f.updateFolder + "/antigo.txt", "fica como está");
        writeFile(f.updateFolder + "/update.zip", earlier);
    }
    // The starting point is an update that would be accepted. Each branch below spoils one thing,
    // so the refusal can be traced to it. "downgrade", for instance, keeps archive and key but
    // signs version 0.8 while the page offers 1.0.
    QByteArray archive = makeZip({{"ordavel.txt", "nova"}, {"sub/dados.txt", "dados"}});
    QString signature = key.signUpdate(archive, "1.0");
    QString publicKey = key.publicKey();
    QString clientName = "update.zip";
    QString product = "Ordavel";
    if (problem == "wrong key")
        signature = other.signUpdate(archive, "1.0");
    else if (problem == "other bytes")
        signature = key.signUpdate(archive + "x", "1.0");
    else if (problem == "downgrade")
        signature = key.signUpdate(archive, "0.8");
    else if (problem == "bare archive")
        signature = key.sign(archive);
    else if (problem == "earlier signature" || problem == "planting") {
        // The download is a script, while the signature fits the archive already in the folder. It
        // must fail because the hash of the downloaded bytes is what counts. "planting" also asks
        // for the file to be saved as ordavel.exe, which is refused before any download.
        archive = "#!/bin/sh\necho plantado\n";
        signature = key.signUpdate(earlier, "1.0");
        if (problem == "planting")
            clientName = "ordavel.exe";
    } else if (problem == "other product") {
        // The signature is valid for this product, so the name alone is the reason for the
        // refusal.
        product = "Quonexa";
        signature = key.signUpdate(archive, "1.0", product);
    } else if (problem == "no signature")
        signature.clear();
    else if (problem == "no key")
        publicKey.clear();
    else if (problem == "bad key")
        publicKey = "nao-e-base64!";
    else if (problem == "outside")
        archive = makeZip({{"ordavel.txt", "nova"}, {"../fora.txt", "fora"}});
    else if (problem == "damaged")
        archive = archive.left(archive.size() / 2);
    else if (problem == "client name")
        clientName = "../update.zip";
    // Signed again after the archive was changed. Otherwise the signature would be refused first
    // and the bad path or the damage would not be reached.
    if (problem == "outside" || problem == "damaged")
        signature = key.signUpdate(archive, "1.0");
    f.offer("1.0", archive, signature, clientName, product);
    f.config(f.http.url("/versao.htm"), publicKey);
    // The script is in place so that its missing output at the end means it was not started, not
    // that it could not be.
    f.updater();
    // The system's temporary folder must stay untouched as well.
    QDir().mkpath(f.dir.file("tmp"));
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // The folder lies inside the working folder, so the snapshots below cover it too. The archives
    // were built before this, since makeZip() uses the temporary folder itself.
    qputenv("TMPDIR", QFile::encodeName(f.dir.file("tmp")));
    // A failing QCOMPARE returns from the function, so the variable is put back by a scope guard;
    // otherwise the following tests would inherit a folder that has been deleted.
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTmp); });
    // Taken after all the preparation and just before the click, so any difference comes from the
    // check itself.
    const QMap<QString, QByteArray> before = snapshot(f.dir.path());

    f.flow.Button1Click();

    QCOMPARE(f.presenter.texts().size(), 2);
    QCOMPARE(f.presenter.texts().first(), question);
    QVERIFY2(f.presenter.texts().last().contains(message), qPrintable(f.presenter.texts().last()));
    QCOMPARE(f.presenter.shown.last().caption, QStringLiteral("Ordavel"));
    QCOMPARE(snapshot(f.dir.path()), before);
    // The whole chain of || is the condition of the ?: operator. A bad client name and a missing
    // update folder are found before the download, so there is no request for it; in the other
    // rows the archive is fetched once and then refused.
    QCOMPARE(f.http.hits["/update.zip"],
             problem.contains("name") || problem == "planting" || problem == "no folder" ? 0 : 1);
    QCOMPARE(f.quits, 0);
    QVERIFY(f.pnAtu->isHidden());
    QVERIFY(f.button1->isEnabled());
    // Gives an updater started by mistake time to write its file; looking at once could pass too
    // early.
    QTest::qWait(100);
    QVERIFY(!QFile::exists(f.dir.file("argumentos.txt")));
}

// The version page and the archive are cut off as the bytes arrive: an announced size
// above the limit reads nothing, a stream without one stops at the limit. Nothing stays
// on disk and the updater is not started.
void TestUpdate::limits_data()
{
    // `what` names the body put to the test. The sizes sit just above the limit where the length
    // is announced (65537 and 262145 bytes), and far above it, at 33554432 bytes, where it is not.
    QTest::addColumn<QString>("what");
    QTest::addColumn<HttpServer::Stream>("stream");
    QTest::addColumn<QString>("message");
    const QString page = failed + "a página de versão passa de 64 KiB.";
    const QString archive = "A atualização não foi baixada: o arquivo de atualização passa de 256 KiB.";
    QTest::newRow("page, length announced") << "page" << HttpServer::Stream{64 * 1024 + 1, true} << page;
    QTest::newRow("page, 32 MiB streamed") << "page" << HttpServer::Stream{32 << 20, false} << page;
    // The limit itself is allowed: 65536 bytes are read and the check ends normally. The empty
    // Stream is not used in this row.
    QTest::newRow("page of exactly 64 KiB") << "page at limit" << HttpServer::Stream{} << noUpdate;
    QTest::newRow("archive, length announced") << "archive" << HttpServer::Stream{256 * 1024 + 1, true} << archive;
    QTest::newRow("archive, 32 MiB streamed") << "archive" << HttpServer::Stream{32 << 20, false} << archive;
}

void TestUpdate::limits()
{
    QFETCH(QString, what);
    QFETCH(HttpServer::Stream, stream);
    QFETCH(QString, message);

    Fixture f;
    KeyPair key;
    writeFile(f.updateFolder + "/antigo.txt", "fica como está");
    f.offer("0.10", "PK", key.signUpdate("PK", "0.10"));
    f.config(f.http.url("/versao.htm"), key.publicKey());
    f.updater();
    // Lowered so that a small stream goes over it. The message in the archive rows names this 256
    // KiB.
    f.flow.mxUpdate->MaxArchiveBytes = 256 * 1024;
    const qint64 limit = what == "archive" ? 256 * 1024 : 64 * 1024;
    const QString path = what == "archive" ? "/update.zip" : "/versao.htm";
    if (what == "page at limit") {
        // A reference into the hash, so the padding changes what the server sends. The page is 116
        // bytes, which leaves 65420 blanks to reach 65536.
        QByteArray &body = f.http.bodies["/versao.htm"];
        body = page({{"mxProduct", "Ordavel"}, {"mxVersion", "0.9"}});
        body += QByteArray(64 * 1024 - body.size(), ' ');
    } else {
        // Takes precedence over the body that offer() stored at the same path.
        f.http.streams[path] = stream;
    }
    const QMap<QString, QByteArray> before = snapshot(f.dir.path());
    // The most read of the limited body, as reported after every block.
    qint64 read = 0;
    const qint64 pageSize = f.http.bodies["/versao.htm"].size();
    auto handler = f.flow.mxUpdate->OnDownload;
    f.flow.mxUpdate->OnDownload = [&](qint64 total, qint64 got) {
        handler(total, got);
        // In the archive rows the version page is read first and reports progress too. Its reports
        // are recognised by their total and left out, or `read` would not be 0 when the archive is
        // refused by its announced length.
        if (what != "archive" || total != pageSize)
            read = qMax(read, got);
    };

    f.flow.Button1Click();

    // The last text, because in the archive rows the question comes before it.
    QCOMPARE(f.presenter.texts().last(), message);
    if (what == "page at limit") {
        QCOMPARE(read, limit);
        return;
    }
    QVERIFY2(read <= limit, qPrintable(QString::number(read)));
    // An announced length is refused from the headers, before any block is reported. For a stream,
    // `sent` also includes what sits in the server's queue and the system's socket buffers, so the
    // bound is a generous half, 16 of the 32 MiB.
    if (stream.announce)
        QCOMPARE(read, 0);
    else // the client stopped reading: the server could not hand over the whole body
        QVERIFY2(f.http.sent[path] < stream.size / 2, qPrintable(QString::number(f.http.sent[path])));
    QCOMPARE(snapshot(f.dir.path()), before);
    QCOMPARE(f.quits, 0);
    QTest::qWait(100);
    QVERIFY(!QFile::exists(f.dir.file("argumentos.txt")));
}

// The updater script is not created here. The archive is installed before the start is tried, so
// the new file stays in place, a plain "erro" is shown, and the program still quits once.
void TestUpdate::missingUpdater()
{
    Fixture f;
    KeyPair key;
    const QByteArray archive = makeZip({{"ordavel.txt", "nova"}});
    f.offer("0.10", archive, key.signUpdate(archive, "0.10"));
    f.config(f.http.url("/versao.htm"), key.publicKey());
    f.flow.Button1Click();

    QCOMPARE(f.presenter.texts(), (QStringList{question, "erro"}));
    QCOMPARE(f.presenter.shown.last().caption, QStringLiteral("Ordavel"));
    QCOMPARE(f.presenter.shown.last().flags, int(MB_OK));
    QVERIFY(QFile::exists(f.updateFolder + "/ordavel.txt"));
    QCOMPARE(f.quits, 1);
}

// An archive refused while checking, unpacking or putting entries in place leaves the
// working folder byte for byte as it was, including entries already put in place.
void TestUpdate::installRefuses_data()
{
    using Files = QMap<QString, QByteArray>;
    // Each archive begins with ok.txt, which also exists in the folder with older text. An install
    // that wrote entries as it met them would have replaced it before reaching the bad one, and
    // the snapshot would show it.
    QTest::addColumn<QList<ZipItem>>("items");
    QTest::addColumn<Files>("existing");
    QTest::addColumn<QString>("message");
    const ZipItem ok{"ok.txt", "bom"};
    const QString path = "caminho não permitido";
    const QString inTheWay = "não pode substituir o que já está na pasta de atualização";
    // The backslash counts as a separator on every platform, so this climbs out of the folder just
    // as "../fora.txt" does.
    QTest::newRow("..\\ segment") << QList<ZipItem>{ok, {"..\\fora.txt", "x"}} << Files{} << path;
    // Not visible from the start of the name: "a" goes down one level, the first ".." comes back,
    // and the second leaves the folder.
    QTest::newRow(".. inside") << QList<ZipItem>{ok, {"a/../../fora.txt", "x"}} << Files{} << path;
    QTest::newRow("absolute") << QList<ZipItem>{ok, {"/tmp/fora.txt", "x"}} << Files{} << path;
    QTest::newRow("absolute with \\") << QList<ZipItem>{ok, {"\\fora.txt", "x"}} << Files{} << path;
    QTest::newRow("drive letter") << QList<ZipItem>{ok, {"C:/fora.txt", "x"}} << Files{} << path;
    // A drive letter without a slash is still a path of its own on Windows, relative to that
    // drive's current folder.
    QTest::newRow("drive relative") << QList<ZipItem>{ok, {"c:fora.txt", "x"}} << Files{} << path;
    QTest::newRow("link") << QList<ZipItem>{ok, {"atalho", "/etc/passwd", ZipItem::Link}} << Files{}
                          << "não é um arquivo comum nem uma pasta";
    // Five entries against the limit of 4 set in installRefuses().
    QTest::newRow("too many entries") << QList<ZipItem>{ok, {"b", "x"}, {"c", "x"}, {"d", "x"}, {"e", "x"}} << Files{}
                                      << "mais de 4 itens";
    // Each file fits by itself; the sum does not: 3 + 6000 + 6000 = 12003 bytes against 10000.
    QTest::newRow("too large") << QList<ZipItem>{ok, {"a.bin", QByteArray(6000, 'a')}, {"b.bin", QByteArray(6000, 'b')}}
                               << Files{} << "passa de 10000 bytes";
    // 3145728 equal bytes pack into far less than a two-hundredth of that, 15728 bytes, so the
    // ratio is passed although the entry count is fine.
    QTest::newRow("compression ratio") << QList<ZipItem>{ok, {"bomba.bin", QByteArray(3 << 20, 'a')}} << Files{}
                                       << "se expande mais de 200 vezes";
    // Refused only when its turn comes, after other entries were replaced or created.
    QTest::newRow("non-empty folder where a file goes")
        << QList<ZipItem>{ok, {"nova/dentro.txt", "novo"}, {"outro.txt", "novo"}, {"bloqueio", "arquivo"}}
        << Files{{"outro.txt", "antigo"}, {"bloqueio/dentro.txt", "de antes"}} << inTheWay;
    // "sub" would have to be a folder to hold x.txt, but it is a file. By then ok.txt may have
    // been replaced and "nova" created, and both must be undone.
    QTest::newRow("file where a folder goes")
        << QList<ZipItem>{ok, {"nova/", {}, ZipItem::Folder}, {"sub/x.txt", "novo"}} << Files{{"sub", "um arquivo"}}
        << inTheWay;
    QTest::newRow("file where a folder entry goes")
        << QList<ZipItem>{ok, {"sub/", {}, ZipItem::Folder}} << Files{{"sub", "um arquivo"}} << inTheWay;
}

void TestUpdate::installRefuses()
{
    using Files = QMap<QString, QByteArray>;
    QFETCH(QList<ZipItem>, items);
    QFETCH(Files, existing);
    QFETCH(QString, message);
    TestDir dir(false);
    const QString folder = dir.file("update");
    writeFile(folder + "/ok.txt", "antigo");
    for (auto it = existing.cbegin(); it != existing.cend(); ++it)
        writeFile(folder + "/" + it.key(), it.value());
    // The archive lies beside the update folder, and the snapshot covers the folder above both, so
    // a file that escaped to "../fora.txt" would be seen.
    writeFile(dir.file("update.zip"), makeZip(items));
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    updatearchive::Limits limits;
    limits.maxEntries = 4;
    // Set for this row only, because the 3 MiB of the compression row would otherwise hit the size
    // limit before the ratio.
    if (QByteArray(QTest::currentDataTag()) == "too large")
        limits.maxTotalBytes = 10000;
    QString error;
    // A refusal arrives as an exception with UTF-8 text. If install() does not throw, `error`
    // stays empty and the comparison with the message fails.
    try {
        updatearchive::install(dir.file("update.zip"), folder, limits);
    } catch (const std::runtime_error &e) {
        error = QString::fromUtf8(e.what());
    }
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(snapshot(dir.path()), before);
}

// An install cut off after each of its steps, as a kill would leave it: the start's
// recovery ends with the folder exactly as before (or, once every file was in place, as
// after), and with nothing of the install left behind.
void TestUpdate::interrupted()
{
    // Two entries replace files that prepare() writes (a.txt and c/d.txt) and three files are new,
    // one of them below two folders that do not exist yet. An undo therefore has to restore files
    // as well as remove files and folders.
    const QByteArray archive = makeZip({{"a.txt", "A novo"},
                                        {"sub/", {}, ZipItem::Folder},
                                        {"sub/b.txt", "B novo"},
                                        {"c/d.txt", "D novo"},
                                        {"e.txt", "E novo"},
                                        {"f/g/h.txt", "H novo"}});
    const auto prepare = [&](const TestDir &dir) {
        writeFile(dir.file("update/a.txt"), "A antigo");
        writeFile(dir.file("update/c/d.txt"), "D antigo");
        // In no archive, so it must survive every outcome.
        writeFile(dir.file("update/fica.txt"), "fica");
        writeFile(dir.file("update.zip"), archive);
        return dir.file("update");
    };
    // The two permitted results, taken from an install that runs to its end. The cut installs
    // below are compared with these.
    QMap<QString, QByteArray> before, after;
    {
        TestDir dir(false);
        const QString folder = prepare(dir);
        before = snapshot(folder);
        QVERIFY(updatearchive::install(dir.file("update.zip"), folder));
        after = snapshot(folder);
        QCOMPARE(after.value("f/g/h.txt"), QByteArray("H novo"));
    }
    int steps = 0, mixed = 0;
    QList<int> endedNew;
    // The last argument of install() is the step to stop after, counted from 0: 0 stops once
    // staging is filled, 10 after the last phase. 11 lies beyond the last step, so install()
    // returns true and the loop ends. A new folder is prepared each time so that the cuts do not
    // build on each other.
    for (;; ++steps) {
        TestDir dir(false);
        const QString folder = prepare(dir);
        if (updatearchive::install(dir.file("update.zip"), folder, {}, steps))
            break;
        QCOMPARE(QDir(folder).entryList({".staging-*"}, QDir::Dirs | QDir::Hidden).size(), 1);
        QMap<QString, QByteArray> cut = snapshot(folder);
        // The staging folder is left out so that just the visible files are compared with the old
        // and new states.
        cut.removeIf([](const auto &e) { return e.key().startsWith(".staging-"); });
        // Counts cuts that left neither the old nor the new state. The check at the end that there
        // was at least one shows that recovery had real work to do.
        mixed += cut != before && cut != after;

        if (steps == 5) {
            // Another copy of the program holds the folder: its install is left alone.
            // Its lock counts however old it is: an install may take long.
            QLockFile other(folder + "/" + updateinstall::lockName);
            // Waits 0 ms: the lock must be free at this point, since the cut install no longer
            // holds it.
            QVERIFY(other.tryLock(0));
            QFile lockFile(folder + "/" + updateinstall::lockName);
            QVERIFY(lockFile.open(QIODevice::ReadWrite));
            // QLockFile by default treats a lock older than 30 seconds as stale. Setting the file
            // back an hour shows that recovery does not go by that age while the owner is alive.
            QVERIFY(
                lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
            lockFile.close();
            // Taken with the lock file in place, so recovery may not remove that either. `other`
            // gives the lock up at the end of this block, and the recovery further down can then
            // do its work.
            const QMap<QString, QByteArray> busy = snapshot(folder);
            recoverInterruptedUpdate(folder);
            QCOMPARE(snapshot(folder), busy);
        }
        // This round takes a different way out of the half-done state, so `continue` passes over
        // the plain recovery; the loop still counts it.
        if (steps == 6) {
            // The next install recovers first and then puts in place all of its own.
            QVERIFY(updatearchive::install(dir.file("update.zip"), folder));
            QCOMPARE(snapshot(folder), after);
            continue;
        }
        // A partial download from the same kill. Neither `before` nor `after` contains it, so
        // recovery has to delete it for the comparison to hold.
        writeFile(folder + "/.download-AbC123", "baixado pela metade");
        recoverInterruptedUpdate(folder);
        const QMap<QString, QByteArray> recovered = snapshot(folder);
        QVERIFY2(recovered == before || recovered == after, qPrintable(QString::number(steps)));
        if (recovered == after)
            endedNew << steps;
    }
    // Staging filled; list; first phase; 2 files moved aside and 5 moved in; last phase.
    QCOMPARE(steps, 1 + 1 + 1 + 2 + 5 + 1);
    // Only a cut after the last phase, with every file in place, keeps the new files.
    QCOMPARE(endedNew, QList<int>{steps - 1});
    QVERIFY(mixed > 0);
}

// What the publisher's tool signs is what the program checks.
void TestUpdate::publisherTool()
{
    const QString tool = QCoreApplication::applicationDirPath() + "/../tools/ordavel_assina";
    if (!QFileInfo(tool).isExecutable())
        QSKIP("ordavel_assina is not built");
    TestDir dir(false);
    // Runs the tool and returns its exit code. The file names passed to it are relative, so they
    // count from the test's current folder, which the child process inherits. The output is
    // trimmed because the signature goes back in as an argument and must not carry a line end.
    const auto run = [&](const QStringList &args, QByteArray *out = nullptr) {
        QProcess p;
        p.start(tool, args);
        p.waitForFinished();
        if (out)
            *out = p.readAllStandardOutput().trimmed();
        return p.exitCode();
    };
    // Writes the pair used below, chave.sec for signing and chave.pub for checking.
    QCOMPARE(run({"chaves", "chave"}), 0);
    const QByteArray archive = makeZip({{"ordavel.txt", "assinado pela ferramenta"}});
    writeFile(dir.file("update.zip"), archive);
    QByteArray signature;
    QCOMPARE(run({"assina", "chave.sec", "update.zip", "0.10"}, &signature), 0);
    QCOMPARE(run({"confere", "chave.pub", "update.zip", "0.10", signature}), 0);
    // Same archive and signature but another version: the tool must answer 1, since the version is
    // part of what was signed.
    QCOMPARE(run({"confere", "chave.pub", "update.zip", "0.11", signature}), 1);

    QFile pub(dir.file("chave.pub"));
    QVERIFY(pub.open(QIODevice::ReadOnly));
    const QByteArray key = QByteArray::fromBase64(pub.readAll().trimmed());
    // Written out by hand and verified directly with libsodium, so that a mistake shared by the
    // tool's signing and checking commands would still be found.
    const QByteArray manifest = "ordavel-update-1\nproduct=Ordavel\nversion=0.10\nsha256=" +
                                QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex() + "\n";
    const QByteArray sig = QByteArray::fromBase64(signature);
    // Checked before verifying, because libsodium takes no length for the signature and reads 64
    // bytes regardless.
    QCOMPARE(sig.size(), int(crypto_sign_BYTES));
    QCOMPARE(crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.constData()),
                                         reinterpret_cast<const unsigned char *>(manifest.constData()),
                                         zip_uint64_t(manifest.size()),
                                         reinterpret_cast<const unsigned char *>(key.constData())),
             0);
}

// The main window's button runs the check on its own panel.
void TestUpdate::mainWindow()
{
    TestEnv env;
    HttpServer http;
    http.bodies["/v"] = page({{"mxProduct", "Ordavel"}, {"mxVersion", "0.9"}});
    // Written before the window is built, so the address is there whenever the window or its flow
    // reads the file.
    env.dir.write("config.ini", QStringLiteral("[Atualizacao]\r\nEndereco=%1\r\n").arg(http.url("/v")).toUtf8());
    TfMain w;
    w.resize(1014, 562);
    w.show();
    QString caption;
    bool visible = false;
    // The window keeps its flow as a child object, so it can be reached without a member made
    // public for the test.
    auto *flow = w.findChild<UpdateFlow *>();
    QVERIFY(flow);
    flow->mxUpdate->network()->setProxy(QNetworkProxy::NoProxy);
    auto handler = flow->mxUpdate->OnDownload;
    flow->mxUpdate->OnDownload = [&](qint64 total, qint64 got) {
        handler(total, got);
        caption = w.pnAtu->text();
        // Overwritten at each report, so it holds the state at the last one: panel shown and
        // button disabled while the transfer was still running.
        visible = w.pnAtu->isVisible() && !w.Button1->isEnabled();
    };
    // A real mouse click, so the connection from the button to the flow is tested too. It returns
    // once the check has ended.
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    QCOMPARE(env.presenter.texts(), QStringList{noUpdate});
    // The page is 116 bytes, so the last caption reads "Baixando: 116".
    QCOMPARE(caption, QStringLiteral("Baixando: %1").arg(http.bodies["/v"].size()));
    QVERIFY(visible);
    QVERIFY(w.pnAtu->isHidden());
    QVERIFY(w.Button1->isEnabled());
}

// Creates the application object that the widgets need and runs the slots. The moc output is
// included after it because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
