// The main window: start-up, navigation, the record-mode protocol with the hosted form,
// "Localizar BD", and a start from another working folder.
#include "app/FormFactory.h"
#include "app/Startup.h"
#include "app/fMain.h"
#include "core/IniFile.h"
#include "core/traducao.h"
#include "data/Database.h"
#include "data/DtMod.h"
#include "support/testenv.h"
#include "support/testforms.h"
#include "ui/funcoes.h"
#include "ui/wmmodo.h"
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

// Tests the main window from outside, by clicking its buttons and sending keys, with TestForm
// objects standing in for the real forms. init() registers form creators by tag before building
// TfMain; a navigation button then hosts the form of its tag, and the form writes each call it
// receives to formLog(). The tests compare that log, the global nModo and the visible mode
// display, which have to agree. Dialogs go to env->presenter, which records them and replies with
// answers queued by the test. The window must be destroyed before the environment.
class TstMain : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Declared after env, so it is also destroyed first if cleanup() did not run.
    std::unique_ptr<TfMain> w;

    // A missing name ends the whole run through qFatal(), so callers can use the result without a
    // null check.
    QAbstractButton *button(const char *name) const
    {
        auto *b = w->findChild<QAbstractButton *>(name);
        if (!b)
            qFatal("no button %s", name);
        return b;
    }
    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Null when nothing is hosted, and also when the hosted form is not a TestForm. Tests that
    // accept either kind use w->hostedForm().
    TestForm *form() const { return qobject_cast<TestForm *>(w->hostedForm()); }
    // A key as the user types it: into the hosted form's edit when there is one.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) const
    {
        // Sending the key to the edit shows that the window gets the mode keys even while a field
        // of the form has the focus.
        if (form()) {
            form()->edit->setFocus();
            QTest::keyClick(form()->edit, k, m);
        } else {
            QTest::keyClick(w.get(), k, m);
        }
    }
    // Joins the names of all checked mode buttons: none gives an empty string, two would give
    // "btIncbtAlt". Comparing with one name therefore also proves that the others are not pressed.
    QString checkedModeButton() const
    {
        QString s;
        for (QAbstractButton *b : {w->btInc, w->btAlt, w->btExc})
            if (b->isChecked())
                s += b->objectName();
        return s;
    }
    QColor capColor() const { return w->lbCap->palette().color(QPalette::WindowText); }

private slots:
    void init()
    {
        // The mode and the log are global and outlive the window, so they are cleared before each
        // test and each data row.
        nModo = 0;
        formLog().clear();
        resetFormCreators();
        // The number is the tag of the navigation button: 2 belongs to btCadCat and 3 to btCadLoc.
        setFormCreator(2, [] { return new TestForm("A"); });
        setFormCreator(3, [] { return new TestForm("B"); });
        env = std::make_unique<TestEnv>();
        // Emptied after the environment is built and before the window is, so the ADMIN that
        // startUp() expects is set while the window starts.
        sUsuario.clear();
        w = std::make_unique<TfMain>();
        w->show();
        QApplication::setActiveWindow(w.get());
        // Focus and shortcuts work only in an active window; without this wait the first keys
        // could be lost.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    void cleanup()
    {
        // The window goes while the environment it was started in still exists.
        w.reset();
        env.reset();
        resetFormCreators();
    }

    void startUp()
    {
        QCOMPARE(w->windowTitle(), QString("Ordavel v0.3.0.10 - 03/03/2023 :)"));
        QCOMPARE(sUsuario, QString("ADMIN"));
        QCOMPARE(nModo, 0);
        QVERIFY(!w->pnHead->isVisible());
        QVERIFY(!w->pnBarCad->isVisible());
        QVERIFY(w->Button1->isVisible());
        QVERIFY(w->Button2->isVisible());
        QVERIFY(!w->pnAtu->isVisible());
        QCOMPARE(w->pnAtu->parentWidget(), w.get());
        QCOMPARE(w->Edit1->text(), w->updateFolder());
        QCOMPARE(w->updateFolder(), QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/update"));
        QCOMPARE(w->minimumSize(), QSize(1000, 600));
        QCOMPARE(w->font().pixelSize(), 12);
        QCOMPARE(checkedModeButton(), QString());

        // Pairs of text and tag in display order, which is not the order of the tags. The tag
        // decides which form opens, so a swapped pair would open the wrong one.
        const QList<QPair<QString, int>> nav = {
            {"Plano de Contas", 6},        {"Inventário (Bens?)", 1},      {"Categorias (Grupos?)", 2},
            {"Unidades (Locais?)", 3},     {"Pessoal (Funcionários?)", 4}, {"Usuários ?", 5},
            {"Atribuir Pl. de Contas", 7}, {"Planilha de Atribuções", 8},  {"Inventário físico", 10}, {"Relatórios", 9}};
        QCOMPARE(w->navButtons.size(), nav.size());
        for (int i = 0; i < nav.size(); ++i) {
            QCOMPARE(w->navButtons[i]->text(), nav[i].first);
            QCOMPARE(w->navButtons[i]->property("tag").toInt(), nav[i].second);
            QVERIFY(!w->navButtons[i]->isChecked());
        }
        // The two headings stand above their buttons.
        QVERIFY(w->pnTitCad->y() < w->navButtons[0]->y());
        // Panel1 is the second heading: buttons 0 to 5 stand above it and 6 to 9 below.
        QVERIFY(w->navButtons[5]->y() < w->Panel1->y());
        QVERIFY(w->Panel1->y() < w->navButtons[6]->y());
    }

    void modeKeysWithoutForm()
    {
        for (Qt::Key k : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4})
            key(k);
        // The same kind of request a form would make, here with no form to receive the mode; it
        // must be ignored just like the keys.
        AvisaMain(2);
        QCOMPARE(nModo, 0);
        QCOMPARE(w->lbCap->text(), QString("Caption"));
        QCOMPARE(checkedModeButton(), QString());
        QVERIFY(formLog().isEmpty());
        QVERIFY(env->presenter.shown.isEmpty());
    }

    void sameButtonTwice()
    {
        click("btCadCat");
        // The order matters to the forms: the mode arrives last, after FormCreate and FormShow,
        // and a newly opened form starts in mode 1.
        QCOMPARE(formLog(), QStringList({"A: create", "A: FormCreate", "A: FormShow", "A: modo 1,1"}));
        QVERIFY(w->pnHead->isVisible());
        QVERIFY(w->pnBarCad->isVisible());
        QCOMPARE(w->pnHead->text(), QString("A"));
        QCOMPARE(w->lbCap->text(), QString(" *** Modo de Inclusão *** "));
        QCOMPARE(capColor(), QColor(Qt::black));
        QCOMPARE(checkedModeButton(), QString("btInc"));
        QCOMPARE(nModo, 1);
        QCOMPARE(form()->tag(), 2);
        QVERIFY(button("btCadCat")->isChecked());
        // Docked between the header and the mode bar; the two page buttons are out of reach.
        QVERIFY(form()->isVisible());
        // QRect::bottom() is top + height - 1, hence the + 1. A header with top 0 and height 40
        // has bottom 39, and the form must start at 40.
        QCOMPARE(form()->geometry().top(), w->pnHead->geometry().bottom() + 1);
        QCOMPARE(form()->geometry().bottom() + 1, w->pnBarCad->geometry().top());
        QVERIFY(!w->Button1->isVisible());
        QVERIFY(!w->Button2->isVisible());

        // Leaves the opening mode 1, so the checks after closing can tell a kept mode from a reset
        // one.
        key(Qt::Key_F2);
        click("btCadCat");
        // Opening logged entries 0 to 3 and F2 logged entry 4, so the closing starts at 5.
        QCOMPARE(formLog().mid(5), QStringList({"A: FormClose", "A: destroy"}));
        QVERIFY(!w->hostedForm());
        QVERIFY(!w->pnHead->isVisible());
        QVERIFY(!w->pnBarCad->isVisible());
        QVERIFY(!button("btCadCat")->isChecked());
        QVERIFY(w->Button1->isVisible());
        // Closing keeps the mode and its display.
        QCOMPARE(nModo, 2);
        QCOMPARE(checkedModeButton(), QString("btAlt"));
        QCOMPARE(w->lbCap->text(), QString(" *** Modo de Alteração *** "));
    }

    void switchForms()
    {
        click("btCadCat");
        // Mode 3 before the switch shows that the new form does not inherit it but starts in mode
        // 1 again.
        key(Qt::Key_F3);
        formLog().clear();
        click("btCadLoc");
        // The old form is closed and destroyed before the next one is created, so the two never
        // exist together.
        QCOMPARE(formLog(), QStringList({"A: FormClose", "A: destroy", "B: create", "B: FormCreate", "B: FormShow",
                                         "B: modo 1,1"}));
        QVERIFY(!button("btCadCat")->isChecked());
        QVERIFY(button("btCadLoc")->isChecked());
        QCOMPARE(w->pnHead->text(), QString("B"));
        QCOMPARE(nModo, 1);
        QCOMPARE(checkedModeButton(), QString("btInc"));
    }

    void unsavedTypingAsksBeforeLeaving_data()
    {
        QTest::addColumn<bool>("byClosingTheWindow");
        QTest::newRow("another button") << false;
        QTest::newRow("closing the window") << true;
    }
    void unsavedTypingAsksBeforeLeaving()
    {
        QFETCH(bool, byClosingTheWindow);
        click("btCadCat");
        form()->edit->setText("digitado");
        // The flag is what makes the form count as changed; the text is there to prove that a
        // refused exit loses nothing.
        form()->dirty = true;
        auto leave = [&] {
            if (byClosingTheWindow)
                w->close();
            else
                click("btCadLoc");
        };
        // No: the form stays with what was typed, its button still pressed.
        env->presenter.answers = {IDNO};
        // The click has already reached btCadLoc when the answer is No, so the window must also
        // put the pressed state of both buttons back.
        leave();
        QCOMPARE(env->presenter.texts(), QStringList({"Descartar as alterações?"}));
        QCOMPARE(form()->caption(), QString("A"));
        QCOMPARE(form()->edit->text(), QString("digitado"));
        QVERIFY(button("btCadCat")->isChecked());
        QVERIFY(!button("btCadLoc")->isChecked());
        QVERIFY(w->isVisible());
        // Yes: it goes.
        env->presenter.answers = {IDYES};
        leave();
        if (byClosingTheWindow) {
            // The window is only hidden, not deleted: w and its hosted form are used again below.
            QVERIFY(!w->isVisible());
        } else {
            QCOMPARE(form()->caption(), QString("B"));
            QVERIFY(button("btCadLoc")->isChecked());
        }
        // Nothing typed: nothing asked.
        form()->dirty = false;
        // Forgets the two questions asked so far, so that the last check sees new ones only.
        env->presenter.clear();
        w->show();
        // Two exits without a question in either row. After a closed window A is still hosted, so
        // this click closes it; in the other row it replaces B with A.
        click("btCadCat");
        click("btCadLoc");
        QVERIFY(env->presenter.shown.isEmpty());
    }

    void geometryAndColumnsRemembered()
    {
        // Replaces the creator from init() with one whose form has a three-column table. The table
        // is a child of the form and is deleted with it.
        setFormCreator(2, [] {
            auto *f = new TestForm("A");
            auto *t = new QTableWidget(2, 3, f);
            t->setObjectName("gdRec");
            return f;
        });
        // Larger than the minimum of 1000 x 600, so the size is not adjusted and can be compared
        // exactly later.
        w->setGeometry(20, 30, 1100, 650);
        click("btCadCat");
        // Looks the table up at each call, because both the window and the form are replaced
        // halfway through the test.
        auto header = [&] { return form()->findChild<QTableWidget *>("gdRec")->horizontalHeader(); };
        header()->resizeSection(1, 222);
        // moveSection() takes visual positions: the order 0, 1, 2 becomes 2, 0, 1. Widths go by
        // logical index, so column 1 keeps its 222 pixels although it moves.
        header()->moveSection(2, 0);
        w->close(); // kept beside config.ini
        QVERIFY(QFile::exists(env->dir.file("janelas.ini")));

        // The new window is built before the assignment deletes the old one, so the values must
        // already have been saved by close().
        w = std::make_unique<TfMain>();
        w->show();
        QCOMPARE(w->size(), QSize(1100, 650));
        click("btCadCat");
        QCOMPARE(header()->sectionSize(1), 222);
        QCOMPARE(header()->logicalIndex(0), 2);
    }

    void modes_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("caption");
        // QColor takes the number as 0xRRGGBB and ignores the alpha byte, so 0x008000 is an opaque
        // green and 0xFF0000 an opaque red.
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("pressed");
        QTest::newRow("F1") << int(Qt::Key_F1) << 1 << " *** Modo de Inclusão *** " << QColor(Qt::black) << "btInc";
        QTest::newRow("F2") << int(Qt::Key_F2) << 2 << " *** Modo de Alteração *** " << QColor(0x008000) << "btAlt";
        QTest::newRow("F3") << int(Qt::Key_F3) << 3 << " *** Modo de Exclusão *** " << QColor(0xFF0000) << "btExc";
    }
    void modes()
    {
        QFETCH(int, keyCode);
        QFETCH(int, mode);
        QFETCH(QString, caption);
        QFETCH(QColor, color);
        QFETCH(QString, pressed);
        click("btCadCat");
        // From each of the other modes, and the same mode again: announced every time.
        for (Qt::Key before : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3}) {
            key(before);
            // Drops what the starting mode logged, leaving only the announcement under test. With
            // before equal to the tested key, one entry is still expected.
            formLog().clear();
            key(Qt::Key(keyCode));
            QCOMPARE(formLog(), QStringList({QString("A: modo 1,%1").arg(mode)}));
            QCOMPARE(nModo, mode);
            QCOMPARE(w->lbCap->text(), caption);
            QCOMPARE(capColor(), color);
            QCOMPARE(checkedModeButton(), pressed);
            QCOMPARE(w->pnHead->text(), QString("A"));
        }
    }

    void modeButtonsAndAltLetters()
    {
        click("btCadCat");
        formLog().clear();
        QTest::mouseClick(w->btAlt, Qt::LeftButton);
        QTest::mouseClick(w->btAlt, Qt::LeftButton); // a pressed mode button stays pressed
        QCOMPARE(checkedModeButton(), QString("btAlt"));
        QTest::keyClick(form()->edit, Qt::Key_E, Qt::AltModifier);
        // Waits for the mode instead of reading it at once, since the Alt shortcut may take effect
        // only after events have run.
        QTRY_COMPARE(nModo, 3);
        QTest::mouseClick(w->btConf, Qt::LeftButton);
        QVERIFY(!w->btConf->isChecked());
        // Two clicks on the same button give two announcements. Confirming is sent as 2,0 and
        // carries no mode.
        QCOMPARE(formLog(), QStringList({"A: modo 1,2", "A: modo 1,2", "A: modo 1,3", "A: modo 2,0"}));
        QCOMPARE(form()->edit->text(), QString()); // the Alt letter did not reach the edit
    }

    void confirmLeavesTheMode()
    {
        click("btCadCat");
        key(Qt::Key_F2);
        formLog().clear();
        key(Qt::Key_F4);
        QCOMPARE(formLog(), QStringList({"A: modo 2,0"}));
        // Confirming informs the form but does not change the mode; leaving it is up to the form,
        // as in requestWhileConfirming().
        QCOMPARE(nModo, 2);
        QCOMPARE(checkedModeButton(), QString("btAlt"));
    }

    void requestWhileConfirming()
    {
        setFormCreator(2, [] {
            auto *f = new TestForm("A");
            // Makes the form ask for mode 1 from inside its handling of the confirmation, so the
            // window is re-entered while its own call is still running.
            f->requestOnConfirm = true;
            return f;
        });
        click("btCadCat");
        key(Qt::Key_F2);
        formLog().clear();
        key(Qt::Key_F4);
        // The answer to the request reaches the form before its request returns.
        QCOMPARE(formLog(), QStringList({"A: modo 2,0", "A: request", "A: modo 1,1", "A: request returned"}));
        // The mode set by the inner request must survive the return of the outer confirmation;
        // writing the old mode 2 back afterwards would fail here.
        QCOMPARE(nModo, 1);
        QCOMPARE(checkedModeButton(), QString("btInc"));
        QCOMPARE(w->lbCap->text(), QString(" *** Modo de Inclusão *** "));
    }

    void requests_data()
    {
        QTest::addColumn<int>("wParam");
        QTest::addColumn<int>("lParam");
        // The tests start in mode 2, so no row asks for mode 2: granted and ignored would look the
        // same.
        QTest::addColumn<int>("mode"); // 2 = unchanged
        QTest::newRow("exclusão") << 1 << 3 << 3;
        QTest::newRow("inclusão") << 1 << 1 << 1;
        QTest::newRow("wParam 2") << 2 << 1 << 2;
        QTest::newRow("wParam 0") << 0 << 3 << 2;
        QTest::newRow("modo 0") << 1 << 0 << 2;
        QTest::newRow("modo 4") << 1 << 4 << 2;
    }
    void requests()
    {
        QFETCH(int, wParam);
        QFETCH(int, lParam);
        QFETCH(int, mode);
        click("btCadCat");
        key(Qt::Key_F2);
        formLog().clear();
        // Accepted only with wParam 1 and a mode from 1 to 3. Any other pair must change nothing
        // and send nothing to the form.
        sendModo(w.get(), wParam, lParam);
        QCOMPARE(nModo, mode);
        QCOMPARE(formLog(), mode == 2 ? QStringList() : QStringList({QString("A: modo 1,%1").arg(mode)}));
    }

    void spreadsheetHeader()
    {
        if (!hasFormCreator(8))
            setFormCreator(8, [] { return new TestForm("fplMov", false); });
        click("btGeraAtr");
        QVERIFY(w->hostedForm());
        QCOMPARE(w->pnHead->text(), QString("fplMov"));
        // If the hosted form is not a TestForm, form() is null and key() sends the key to the
        // window instead.
        key(Qt::Key_F2);
        QCOMPARE(nModo, 2);
        QCOMPARE(w->lbCap->text(), QString(" *** Modo de Alteração *** "));
        QCOMPARE(capColor(), QColor(0x008000));
        QCOMPARE(checkedModeButton(), QString("btAlt"));
        key(Qt::Key_F4);
        QVERIFY(env->presenter.shown.isEmpty());
    }

    void errorInCreateHandler()
    {
        setFormCreator(4, [] {
            auto *f = new TestForm("C");
            // FormCreate throws for this form, after logging its call.
            f->throwOnCreate = true;
            return f;
        });
        click("btCadPes");
        QCOMPARE(env->presenter.texts(), QStringList({"falha ao abrir"}));
        QCOMPARE(env->presenter.shown[0].caption, QString("Ordavel"));
        QCOMPARE(env->presenter.shown[0].flags, int(MB_ICONERROR));
        // The exception becomes an error message and opening goes on: FormShow and the first mode
        // still follow, and the form stays hosted.
        QCOMPARE(formLog(), QStringList({"C: create", "C: FormCreate", "C: FormShow", "C: modo 1,1"}));
        QVERIFY(w->pnHead->isVisible());
    }

    void tagWithoutForm()
    {
        // A creator that returns null stands for a tag that has no form to show.
        setFormCreator(5, [] { return static_cast<WorkForm *>(nullptr); });
        click("btCadCat");
        click("btCadUsu");
        // Entries 0 to 3 come from opening A. The old form is closed even though nothing takes its
        // place.
        QCOMPARE(formLog().mid(4), QStringList({"A: FormClose", "A: destroy"}));
        QVERIFY(!w->hostedForm());
        QVERIFY(!w->pnHead->isVisible());
        QVERIFY(!w->pnBarCad->isVisible());
    }

    void endDestroysHostedFormWithoutClose()
    {
        click("btCadCat");
        formLog().clear();
        // Destroying the window is not the same as closing it: the hosted form is deleted with no
        // FormClose and no question.
        w.reset();
        QCOMPARE(formLog(), QStringList({"A: destroy"}));
    }

    void localizarBD_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("escolhido") << true;
        QTest::newRow("cancelado") << false;
    }
    void localizarBD()
    {
        QFETCH(bool, chosen);
        env->dir.write("config.ini", "[Outra]\r\nChave=1\r\n");
        const QString other = env->dir.file("outra.db");
        // An empty name is how the presenter plays a cancelled file dialog.
        env->presenter.files << (chosen ? other : QString());
        const QString opened = DM->DBCON.path();
        QTest::mouseClick(w->Button2, Qt::LeftButton);

        QCOMPARE(env->presenter.shown.first().text, QString("Abrir"));
        QCOMPARE(env->presenter.shown.first().caption, QString("Base de Dados *.db (*.db)"));
        QCOMPARE(ini::read(configIniPath(), "Config", "BDados"), chosen ? other : QString());
        // The unrelated section has to survive the write of BDados.
        QCOMPARE(ini::read(configIniPath(), "Outra", "Chave"), QString("1"));
        if (chosen) {
            QCOMPARE(env->presenter.shown.size(), 2);
            QCOMPARE(env->presenter.shown[1].text, QString("Saia do Sistema e entre novamente!"));
            QCOMPARE(env->presenter.shown[1].caption, QString("Ordavel"));
            QCOMPARE(env->presenter.shown[1].flags, int(MB_OK));
        } else {
            QCOMPARE(env->presenter.shown.size(), 1);
            // Compared byte by byte, because reading single values would not show a file rewritten
            // with other line ends or an added empty section.
            QFile f(configIniPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("[Outra]\r\nChave=1\r\n"));
        }
        // The open database stays the one of the start.
        QVERIFY(DM->DBCON.isOpen());
        QCOMPARE(DM->DBCON.path(), opened);
        // The choice is only written down for the next start; the chosen file is neither opened
        // nor created now.
        QVERIFY(!QFile::exists(other));
    }

    void startFromAnotherFolder()
    {
        // The window and the environment from init() go first, since this test sets up its own
        // presenter, folder and TDM.
        w.reset();
        env.reset();
        RecordingPresenter p;
        TestDir dir;
        // If both folders were the same, the test could not tell which one the relative names are
        // resolved against.
        QVERIFY(QDir::currentPath() != QCoreApplication::applicationDirPath());
        QDir().mkdir("base");
        dir.write("config.ini", "[Config]\nBDados=base/outra.db\n[Senha]\nChave=Zt9!kP\n");
        dir.write("traducao.ini", "[1046]\nEmptyView=Nada por aqui\n");
        {
            // A local object, built only after config.ini exists, because that file decides which
            // database it opens.
            TDM dm;
            DM = &dm;
            carregaChaveSenha();
            TfMain m;
            QCOMPARE(QFileInfo(dm.DBCON.path()).absoluteFilePath(), dir.file("base/outra.db"));
            QVERIFY(dm.DBCON.isOpen());
            QCOMPARE(tr1046("EmptyView"), QString("Nada por aqui"));
            QCOMPARE(passwordKey(), QString("Zt9!kP"));
            // The update folder follows the program's own folder, unlike the database and the
            // settings.
            QCOMPARE(m.updateFolder(), QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/update"));
            // Cleared before the block ends, so the global does not keep pointing at a destroyed
            // local.
            DM = nullptr;
        }
        QVERIFY(p.shown.isEmpty());
        // The schema of that folder was applied to the database of that folder.
        Database db;
        // A new connection, opened after the first TDM is gone, so the table must really be in the
        // file on disk.
        db.open(dir.file("base/outra.db"));
        Statement st(db, "select count(*) from sqlite_master where name = 'tbCateg'");
        QVERIFY(st.step());
        QCOMPARE(st.column(0).toInt(), 1);
        // With BDados set, no dados.db may appear in the folder as a by-product of the start.
        QVERIFY(!QFile::exists(dir.file("dados.db")));

        // Without the setting the built-in key is used.
        dir.write("config.ini", "[Config]\nBDados=base/outra.db\n");
        // The key loaded earlier is still in force, so a missing setting has to replace it and not
        // merely leave it alone. This also hands the default key back to later tests.
        carregaChaveSenha();
        QCOMPARE(passwordKey(), defaultPasswordKey());
    }

    void qtTextsInPortuguese()
    {
        QVERIFY(instalaTraducaoQt());
        // Lookups need the exact context and source text, including the & of the shortcut letter;
        // "Yes" alone would not match this entry.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString("&Sim"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), QString("&Não"));
    }
};

// One QApplication serves all tests, which is why init() and cleanup() reset the global state
// themselves.
QTEST_MAIN(TstMain)
#include "tst_main.moc"
