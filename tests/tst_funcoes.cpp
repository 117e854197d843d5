// Shared state, the common dialogs, the error guard, the grid texts and the password encoding.
#include "ui/funcoes.h"
#include "core/traducao.h"
#include "ui/wmmodo.h"
#include "support/testenv.h"
#include <QApplication>
#include <QRandomGenerator>
#include <QTest>
#include <stdexcept>

namespace
{
// Takes AvisaMain's request in place of the main window.
class Receiver : public QWidget
{
public:
    // Pairs of wParam and lParam in order of arrival, so a test can check both the count and the
    // values.
    QList<QPair<int, int>> got;
    bool event(QEvent *e) override
    {
        // The type is compared before the cast because static_cast checks nothing at run time;
        // other events go on to QWidget.
        if (e->type() == WmModoEvent::eventType()) {
            auto *m = static_cast<WmModoEvent *>(e);
            got << qMakePair(m->wParam, m->lParam);
            return true;
        }
        return QWidget::event(e);
    }
};
} // namespace

// The password key, the main window and the grid texts are shared by the whole process, so a test
// that changes one affects those that run after it.
class TstFuncoes : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row. A key set by one test would
    // otherwise stay in force for the next, and the refused rows of keySetting expect the default
    // key to be the current one.
    void init() { setPasswordKey(defaultPasswordKey()); }

    void modeNames()
    {
        QCOMPARE(aModo(1), QString("Inclusão"));
        QCOMPARE(aModo(2), QString("Alteração"));
        QCOMPARE(aModo(3), QString("Exclusão"));
        // Asking for a name leaves the current mode alone: after calls with 1, 2 and 3 it is still
        // 0.
        QCOMPARE(nModo, 0);
    }

    void confirma_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("sim") << int(IDYES) << true;
        QTest::newRow("não") << int(IDNO) << false;
    }
    void confirma()
    {
        QFETCH(int, answer);
        QFETCH(bool, result);
        RecordingPresenter p;
        // The answer is queued before the call, because Confirma returns only once its box has
        // been answered.
        p.answers << answer;
        QCOMPARE(Confirma("Confirmar Inclusão deste Registro?", aModo(1)), result);
        QCOMPARE(p.shown.size(), 1);
        QCOMPARE(p.shown[0].text, QString("Confirmar Inclusão deste Registro?"));
        QCOMPARE(p.shown[0].caption, QString("Inclusão"));
        QCOMPARE(p.shown[0].flags, 36);
    }

    void boxesTextCaptionAndFlags()
    {
        RecordingPresenter p;
        AvisoCampo("Nome");
        // No answer is queued here, so IDOK is what the presenter gives by default.
        QCOMPARE(Aviso("Este(a) \"Categoria\" não foi localizado."), int(IDOK));
        MensagemSimples("Saia do Sistema e entre novamente!");
        MostraErro("disco cheio");
        QCOMPARE(p.shown.size(), 4);
        QCOMPARE(p.shown[0].text, QString("Você deve preencher o campo \"Nome\" corretamente."));
        QCOMPARE(p.shown[0].caption, QString("Atenção"));
        QCOMPARE(p.shown[0].flags, 48);
        QCOMPARE(p.shown[1].caption, QString("Atenção"));
        QCOMPARE(p.shown[2].caption, QString("Ordavel"));
        QCOMPARE(p.shown[2].flags, int(MB_OK));
        QCOMPARE(p.shown[3].caption, QString("Ordavel"));
        QCOMPARE(p.shown[3].flags, int(MB_ICONERROR));
    }

    void boxShowsTheArrow()
    {
        RecordingPresenter p;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Override cursors form a stack. With two pushed, a single restore would still leave the
        // wait cursor, so the null check below holds only if the box empties the whole stack.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        Aviso("x");
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void guardShowsErrorsAndGoesOn()
    {
        RecordingPresenter p;
        bool after = false;
        guarded([] { throw std::runtime_error("no such table: tbCateg"); });
        // An int is not a std::exception and has no message to show, hence the fixed text expected
        // below.
        guarded([] { throw 42; });
        guarded([&] { after = true; });
        QVERIFY(after);
        QCOMPARE(p.texts(), QStringList({"no such table: tbCateg", "Erro desconhecido."}));
        QCOMPARE(p.shown[0].caption, QString("Ordavel"));
        QCOMPARE(p.shown[0].flags, int(MB_ICONERROR));
    }

    void avisaMainGoesToTheMainWindow()
    {
        setMainWindow(nullptr);
        AvisaMain(1); // no main window: nothing happens
        Receiver r;
        setMainWindow(&r);
        QCOMPARE(mainWindow(), &r);
        // No event loop runs between this call and the check, so the request has to be delivered
        // before AvisaMain returns.
        AvisaMain(1);
        QCOMPARE(r.got, (QList<QPair<int, int>>{{1, 1}}));
        // Cleared while r is still alive, so the shared pointer does not outlast the local widget.
        setMainWindow(nullptr);
    }

    // ---- password encoding

    void criptoKnownKey()
    {
        // 'a' = 0x61 against "ABCD": 0x20 0x23 0x22 0x25, written from the last to the first.
        setPasswordKey("ABCDEF");
        QCOMPARE(Cripto("aaaa", false), QString("25222320"));
        // Decoding undoes both steps: the last pair, 20, gives the first character, 0x20 xor 0x41
        // = 0x61.
        QCOMPARE(Cripto("25222320", true), QString("aaaa"));
        QCOMPARE(Cripto("", false), QString());
        QCOMPARE(Cripto("", true), QString());
    }

    void keyRepeatsEverySixCharacters()
    {
        // Equal characters make the output show the key alone: position 6 meets the same key
        // character as position 0. Applying the same key a second time cancels it.
        const QString s = Embaralha("AAAAAAAA");
        QCOMPARE(s.size(), 8);
        QCOMPARE(s[6], s[0]);
        QCOMPARE(s[7], s[1]);
        QCOMPARE(Embaralha(s), QString("AAAAAAAA"));
        // Only the password's first character moves the last two digits.
        const QString a = Cripto("xenha123", false), b = Cripto("senha123", false);
        QCOMPARE(a.size(), 16);
        // Eight characters give 16 digits. The first character is written last, so the first 14
        // digits belong to the seven characters both passwords share.
        QCOMPARE(a.left(14), b.left(14));
        QVERIFY(a.right(2) != b.right(2));
        QCOMPARE(Cripto("abcd", false).size(), 8);
        QCOMPARE(a, a.toUpper());
    }

    void decodeOddLengthAndLowerCase()
    {
        // An odd number of digits cannot be split into pairs. It gives a marker text holding the
        // length, here 7, and throws nothing, unlike a wrong digit.
        QCOMPARE(Cripto("ABCDEF1", true), QString("***LGT7***"));
        QCOMPARE(Cripto("A", true), QString("***LGT1***"));
        const QString enc = Cripto("Senha#1", false);
        QCOMPARE(Cripto(enc.toLower(), true), QString("Senha#1"));
    }

    void decodeRejectsNonHex_data()
    {
        QTest::addColumn<QString>("text");
        // Every row has an even length, so it gets past the odd-length case and reaches the digit
        // check. A blank, a sign or a prefix is refused even where a lenient number parser would
        // take it.
        QTest::newRow("letra") << "0G";
        QTest::newRow("branco") << " 1";
        QTest::newRow("sinal") << "+1";
        QTest::newRow("prefixo") << "0x";
        // One bad pair refuses the whole text; the two good pairs are not returned.
        QTest::newRow("último par") << "4142zz";
    }
    void decodeRejectsNonHex()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Cripto(text, true));
    }

    void roundTripAllLengths()
    {
        auto *rng = QRandomGenerator::global();
        // 255 is the longest length eight bits can hold; lengthHeldInEightBits covers what
        // follows. Characters run from 0 to 255, zero included, so each fits in two digits.
        for (int n = 1; n <= 255; ++n) {
            QString s;
            for (int i = 0; i < n; ++i)
                s.append(QChar(ushort(rng->bounded(256))));
            const QString enc = Cripto(s, false);
            QCOMPARE(enc.size(), 2 * n);
            QCOMPARE(Cripto(enc, true), s);
        }
    }

    void lengthHeldInEightBits()
    {
        // The length wraps at 256: 256 characters count as 0 and 257 as 1.
        QCOMPARE(Embaralha(QString(256, 'x')), QString());
        QCOMPARE(Embaralha(QString(257, 'x')).size(), 1);
    }

    void keySetting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("taken");
        QTest::newRow("seis ASCII") << "Zt9!kP" << true;
        QTest::newRow("curta") << "abc" << false;
        QTest::newRow("longa") << "abcdefg" << false;
        // Six characters long, so it is the accented letter and not the length that gets it
        // refused.
        QTest::newRow("acentuada") << "abcdeé" << false;
    }
    void keySetting()
    {
        QFETCH(QString, key);
        QFETCH(bool, taken);
        setPasswordKey(key);
        // A refused key changes nothing: the key that init() set stays.
        QCOMPARE(passwordKey(), taken ? key : defaultPasswordKey());
        QCOMPARE(defaultPasswordKey().size(), 6);
    }

    void passwordHash()
    {
        // Each hash gets its own salt, so the same password gives two different texts. They cannot
        // be compared directly; confereSenha has to do it.
        const QString h1 = hashSenha("segredo"), h2 = hashSenha("segredo");
        QVERIFY(h1 != h2);
        QVERIFY(h1.startsWith("$argon2id$"));
        QVERIFY(confereSenha(h1, "segredo"));
        QVERIFY(confereSenha(h2, "segredo"));
        QVERIFY(!confereSenha(h1, "Segredo"));
        // A text that is not a hash counts as a mismatch and throws nothing.
        QVERIFY(!confereSenha("lixo", "segredo"));
    }

    // ---- grid texts

    void gridTexts()
    {
        TestDir dir;
        // The file starts with a byte order mark and a comment, and has the same key in another
        // section. The wanted key differs in case and has blanks around its equals sign.
        dir.write("traducao.ini", "\xEF\xBB\xBF; comentário\r\n[1033]\r\nEmptyView=No data\r\n[1046]\r\n"
                                  "emptyview = Nada aqui\r\nFilterAll=(Tudo)\r\n");
        QVERIFY(carregaTraducao(dir.file("traducao.ini")));
        QCOMPARE(tr1046("EmptyView"), QString("Nada aqui"));
        // A text from the file wins over the default passed in the call.
        QCOMPARE(tr1046("FilterAll", "(Todos)"), QString("(Tudo)"));
        QCOMPARE(tr1046("Ungroup"), QString("Desagrupar")); // missing key: built-in
        QCOMPARE(tr1046("SemTexto", "padrão"), QString("padrão"));
        QVERIFY(!carregaTraducao(dir.file("nao-existe.ini")));
        // The failed load also dropped the texts read before, so the built-in one is back.
        QCOMPARE(tr1046("EmptyView"), QString("<Não há dados para exibir>"));
    }

    void shippedGridTextsMatchBuiltIns()
    {
        // The shipped file only restates the built-in texts; a typo in either shows here.
        QVERIFY(carregaTraducao(ORDAVEL_TRADUCAO));
        const QStringList keys = {"GroupByBoxHint", "EmptyView",    "FilterAll",     "FilterEmpty", "FilterSearch",
                                  "FilterOk",       "FilterCancel", "DeleteConfirm", "InsertRow",   "DeleteRow",
                                  "Ungroup",        "SortAsc",      "SortDesc"};
        // The file's texts are copied out first, because the next load replaces them.
        QHash<QString, QString> fromFile;
        for (const QString &k : keys)
            fromFile.insert(k, tr1046(k));
        carregaTraducao(QString());
        for (const QString &k : keys)
            QCOMPARE(fromFile.value(k), tr1046(k));
    }
};

QTEST_MAIN(TstFuncoes)
#include "tst_funcoes.moc"
