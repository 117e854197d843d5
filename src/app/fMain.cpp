/*
 * Builds the main window and hosts one work form at a time between a navigation bar and a mode
 * bar. A navigation click goes through navClicked, which asks about unsaved changes, to
 * btTabClick, which closes the form in fChild and creates the one of the button's tag. Keys, mode
 * buttons and requests sent by the form all end in the same actions, whose mode is kept in nModo
 * and passed on with sendModo. The constructor builds the parts in a fixed order, because later
 * ones use widgets of earlier ones.
 */
#include "fMain.h"
#include "BackupFlow.h"
#include "FormFactory.h"
#include "Icones.h"
#include "Janelas.h"
#include "Startup.h"
#include "UpdateFlow.h"
#include "core/IniFile.h"
#include "core/traducao.h"
#include "ui/WorkForm.h"
#include "ui/funcoes.h"
#include "ui/wmmodo.h"
#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// The first window constructed, until it is destroyed; a second one does not replace it.
TfMain *fMain = nullptr;

namespace
{

// Put into edVersao, from where FormCreate takes it for the window title.
const QString versao = QStringLiteral("v0.3.0.10 - 03/03/2023 :)");
const QColor corBarra(0xC9, 0xC9, 0xC9);
const QColor corTitulo(0xAC, 0xAC, 0xAC);
// One colour per mode, used both for the text of its button and for the mode caption in the
// heading, so the two match.
const QColor corInc(Qt::black);
const QColor corAlt(0x00, 0x80, 0x00);
const QColor corExc(0xFF, 0x00, 0x00);
const QColor corConf(0x00, 0x00, 0xFF);

// Changes one role in a copy of the widget's palette and leaves the others as they were. For
// QPalette::Window to show on a child widget it also needs autoFillBackground.
void setColor(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(role, c);
    w->setPalette(p);
}

QLabel *heading(QWidget *parent, const QString &name, const QString &caption)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(name);
    l->setFixedHeight(35);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setAutoFillBackground(true);
    setColor(l, QPalette::Window, corTitulo);
    return l;
}

} // namespace

TfMain::TfMain(QWidget *parent) : QWidget(parent)
{
    if (!fMain)
        fMain = this;
    setMainWindow(this);
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Ordavel"));
    setFont(fontePrograma());

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // montaPagina has to come before montaAcoes, which places its buttons in pnBarCad. The layout
    // takes pnBarra and Panel2 once both exist; Panel2 has the stretch, so it gets the width the
    // fixed bar leaves.
    montaNavegacao();
    montaPagina();
    montaAcoes();
    root->addWidget(pnBarra);
    root->addWidget(Panel2, 1);

    // Belongs to no layout, so it can lie over the page; it stays hidden here and is handed to
    // UpdateFlow in FormCreate.
    pnAtu = new QLabel(QStringLiteral("Verificando Atualização!"), this);
    pnAtu->setObjectName(QStringLiteral("pnAtu"));
    QFont fa = font();
    fa.setBold(true);
    fa.setPixelSize(60);
    pnAtu->setFont(fa);
    setColor(pnAtu, QPalette::WindowText, corExc);
    pnAtu->setAlignment(Qt::AlignCenter);
    pnAtu->setWordWrap(true);
    pnAtu->setAutoFillBackground(true);
    pnAtu->setFrameShape(QFrame::Panel);
    pnAtu->setFrameShadow(QFrame::Raised);
    pnAtu->hide();

    // The minimum of 1000 x 600 as designed; the size and place the user left it in, else
    // as much of the screen as a clerk wants for the item grid.
    setMinimumSize(1000, 600);
    if (!restauraJanela(this)) {
        QSize size(1014, 562);
        if (QScreen *s = screen()) {
            const QRect avail = s->availableGeometry();
            const bool large = avail.width() >= 1300 && avail.height() >= 680;
            // An available area of 1920 x 1040 gives 1320 x 820. One of 1366 x 768 gives 1320 x
            // 758, which remains the normal size behind the maximized window. Below 1300 x 680 the
            // first size is kept.
            if (large)
                size = QSize(qMin(avail.width() - 20, 1320), qMin(avail.height() - 10, 820));
            QRect r(QPoint(), size);
            r.moveCenter(avail.center());
            resize(size);
            move(r.topLeft());
            // A laptop's 1366 x 768: every line counts for the item grid, so the window
            // starts maximized (the window manager then leaves out its own bars).
            if (large && avail.height() < 800)
                setWindowState(windowState() | Qt::WindowMaximized);
        } else {
            resize(size);
        }
    }

    // Comes last because it reads edVersao and passes pnAtu and Button1 to UpdateFlow.
    FormCreate();
}

TfMain::~TfMain()
{
    // The form goes while the window's members still exist. Left to the QWidget destructor it
    // would be deleted as a child after the members of TfMain are gone.
    destroyHostedForm();
    if (fMain == this)
        fMain = nullptr;
}

// The column is a fixed 225 pixels wide, with the stretch after pnCad holding the buttons at the
// top. pnCad must exist before navButton is called, which makes it the parent of each button.
void TfMain::montaNavegacao()
{
    pnBarra = new QFrame(this);
    pnBarra->setObjectName(QStringLiteral("pnBarra"));
    pnBarra->setFixedWidth(225);
    pnBarra->setFrameShape(QFrame::Panel);
    pnBarra->setFrameShadow(QFrame::Sunken);
    pnBarra->setLineWidth(1);
    pnBarra->setAutoFillBackground(true);
    setColor(pnBarra, QPalette::Window, corBarra);
    auto *lb = new QVBoxLayout(pnBarra);
    lb->setContentsMargins(1, 1, 1, 1);
    lb->setSpacing(0);

    pnCad = new QWidget(pnBarra);
    pnCad->setObjectName(QStringLiteral("pnCad"));
    auto *lc = new QVBoxLayout(pnCad);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(0);
    lb->addWidget(pnCad);
    lb->addStretch(1);

    pnTitCad = heading(pnCad, QStringLiteral("pnTitCad"), QStringLiteral("Cadastro de"));
    lc->addWidget(pnTitCad);
    // The tag is what links a button to its form: btTabClick passes it to criaForm, and navButton
    // picks the picture with it.
    const struct {
        const char *name;
        const char *caption;
        int tag;
    } cad[] = {
        {"btCadPlContas", "Plano de Contas", 6},    {"btCadInv", "Inventário (Bens?)", 1},
        {"btCadCat", "Categorias (Grupos?)", 2},    {"btCadLoc", "Unidades (Locais?)", 3},
        {"btCadPes", "Pessoal (Funcionários?)", 4}, {"btCadUsu", "Usuários ?", 5},
    };
    for (const auto &b : cad)
        lc->addWidget(navButton(QString::fromUtf8(b.name), QString::fromUtf8(b.caption), b.tag));
    Panel1 = heading(pnCad, QStringLiteral("Panel1"), QStringLiteral("Movimento"));
    lc->addWidget(Panel1);
    lc->addWidget(navButton(QStringLiteral("btAtrPlContas"), QStringLiteral("Atribuir Pl. de Contas"), 7));
    lc->addWidget(navButton(QStringLiteral("btGeraAtr"), QStringLiteral("Planilha de Atribuções"), 8));
    lc->addWidget(navButton(QStringLiteral("btInvFisico"), QStringLiteral("Inventário físico"), 10));
    lc->addWidget(heading(pnCad, QStringLiteral("pnTitRel"), QStringLiteral("Relatórios")));
    lc->addWidget(navButton(QStringLiteral("btRelatorios"), QStringLiteral("Relatórios"), 9));
}

// Creates the button and registers it in navButtons, the list navClicked goes through to release
// the others; the caller adds it to a layout.
QAbstractButton *TfMain::navButton(const QString &name, const QString &caption, int tag)
{
    auto *b = new QPushButton(caption, pnCad);
    b->setObjectName(name);
    b->setProperty("tag", tag);
    // The 32 x 32 picture with a blank strip on its right: room between picture and caption.
    QPixmap pic(QSize(40, 32) * 2);
    // The pixmap has 80 x 64 pixels but is painted in units of 40 x 32. The target rectangle below
    // is therefore 32 x 32, while the source rectangle counts the picture's 64 x 64 real pixels.
    pic.setDevicePixelRatio(2.0);
    pic.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon.
        QPainter p(&pic);
        p.drawPixmap(QRectF(0, 0, 32, 32), iconeNavegacao(tag).pixmap(QSize(32, 32), 2.0), QRectF(0, 0, 64, 64));
    }
    b->setIcon(QIcon(pic));
    b->setIconSize(QSize(40, 32));
    b->setCheckable(true);
    // A click leaves the keyboard focus in the hosted form's field.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedHeight(47);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Left-aligned like a list; the pressed one stands out until it is released.
    b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 10px; border: none;"
                                    " background: transparent; }"
                                    "QPushButton:hover { background: #D6D6D6; }"
                                    "QPushButton:pressed, QPushButton:checked { background: #EDEDED;"
                                    " border-left: 4px solid #3D6FA5; padding-left: 6px; }"));
    connect(b, &QPushButton::clicked, this, [this, b](bool checked) { navClicked(b, checked); });
    navButtons << b;
    return b;
}

// Runs after Qt has toggled the button, so `checked` is the new state. It is false when the
// pressed button was clicked again, which btTabClick treats as closing the form. setChecked does
// not emit clicked, so changing the other buttons here does not come back into this method.
void TfMain::navClicked(QAbstractButton *button, bool checked)
{
    if (fChild && !podeFecharForm()) {
        // Staying: the hosted form's button stays the pressed one.
        for (QAbstractButton *o : std::as_const(navButtons))
            o->setChecked(o->property("tag").toInt() == fChild->tag());
        return;
    }
    // One group in which the pressed button can be released: the click has already
    // toggled the button; pressing one releases the others.
    if (checked)
        for (QAbstractButton *o : std::as_const(navButtons))
            if (o != button)
                o->setChecked(false);
    guarded([&] { btTabClick(button); });
}

// From top to bottom the page holds pnHead, pnVazio and pnBarCad. With no form open just pnVazio
// shows; btTabClick later hides it and puts the form in front of pnBarCad.
void TfMain::montaPagina()
{
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *l2 = new QVBoxLayout(Panel2);
    l2->setContentsMargins(0, 0, 0, 0);
    pnPag = new QWidget(Panel2);
    pnPag->setObjectName(QStringLiteral("pnPag"));
    l2->addWidget(pnPag);

    pagLayout = new QVBoxLayout(pnPag);
    pagLayout->setContentsMargins(0, 0, 0, 0);
    pagLayout->setSpacing(0);

    pnHead = new QLabel(QStringLiteral("Nome do Formulário Ativo"), pnPag);
    pnHead->setObjectName(QStringLiteral("pnHead"));
    pnHead->setFixedHeight(41);
    pnHead->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnHead->setIndent(10);
    pnHead->setFrameShape(QFrame::StyledPanel);
    pnHead->setFrameShadow(QFrame::Raised);
    QFont fh = pnHead->font();
    fh.setBold(true);
    pnHead->setFont(fh);
    lbCap = new QLabel(QStringLiteral("Caption"), pnHead);
    lbCap->setObjectName(QStringLiteral("lbCap"));
    lbCap->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont fc = lbCap->font();
    fc.setBold(true);
    fc.setPixelSize(17);
    lbCap->setFont(fc);
    // A layout inside the label itself: the form's caption is drawn at the left as the label's own
    // text, and lbCap lies over it at the right.
    auto *lh = new QHBoxLayout(pnHead);
    lh->setContentsMargins(10, 0, 10, 0);
    lh->addStretch(1);
    lh->addWidget(lbCap);
    pnHead->hide();

    pnVazio = new QWidget(pnPag);
    pnVazio->setObjectName(QStringLiteral("pnVazio"));
    Button1 = new QPushButton(QStringLiteral("Verificar Atualizações"), pnVazio);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedSize(147, 34);
    Button2 = new QPushButton(QStringLiteral("Localizar BD"), pnVazio);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setFixedSize(147, 34);
    auto *lv = new QVBoxLayout(pnVazio);
    lv->setContentsMargins(8, 8, 8, 8);
    lv->addStretch(1);
    auto *lbot = new QHBoxLayout;
    lbot->addWidget(Button1);
    lbot->addStretch(1);
    lbot->addWidget(Button2);
    lv->addLayout(lbot);
    // The handler is looked up at each click, since it is set later, in FormCreate, and may be
    // exchanged through setUpdateHandler.
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (updateHandler)
            guarded(updateHandler);
    });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });

    // Copies of the database, beside "Localizar BD"; restoring also works when the file
    // was found damaged at start.
    btCopia = new QPushButton(QStringLiteral("Cópia de segurança"), pnVazio);
    btCopia->setObjectName(QStringLiteral("btCopia"));
    btCopia->setFixedSize(147, 34);
    btRestaura = new QPushButton(QStringLiteral("Restaurar cópia"), pnVazio);
    btRestaura->setObjectName(QStringLiteral("btRestaura"));
    btRestaura->setFixedSize(147, 34);
    connect(btCopia, &QPushButton::clicked, this, [] { guarded(backupByHand); });
    // The flag is worked out at the click, not here, and tells restoreBackup whether a form is
    // open.
    connect(btRestaura, &QPushButton::clicked, this, [this] { guarded([this] { restoreBackup(fChild != nullptr); }); });
    // Each insertion goes directly before Button2, whose index has moved by one for the second, so
    // the row reads Button1, space, btCopia, btRestaura, Button2.
    lbot->insertWidget(lbot->indexOf(Button2), btCopia);
    lbot->insertWidget(lbot->indexOf(Button2), btRestaura);

    Label1 = new QLabel(QStringLiteral("Versão (mudar ao enviar):"), pnPag);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->hide();
    edVersao = new QLineEdit(versao, pnPag);
    edVersao->setObjectName(QStringLiteral("edVersao"));
    edVersao->hide();
    Edit1 = new QLineEdit(pnPag);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->hide();

    pnBarCad = new QFrame(pnPag);
    pnBarCad->setObjectName(QStringLiteral("pnBarCad"));
    pnBarCad->setFixedHeight(41);
    pnBarCad->setFrameShape(QFrame::StyledPanel);
    pnBarCad->setFrameShadow(QFrame::Raised);
    pnBarCad->hide();

    pagLayout->addWidget(pnHead);
    pagLayout->addWidget(pnVazio, 1);
    pagLayout->addWidget(pnBarCad);
}

// The button triggers the action instead of doing the work, so a click and its function key take
// the same path. Positions are absolute: at 113 wide with a gap of 6, the lefts are 16, 135 and
// 254.
TModeButton *TfMain::modeButton(const QString &name, QAction *action, int left, const QColor &color)
{
    auto *b = new TModeButton(pnBarCad);
    b->setObjectName(name);
    b->setText(action->text());
    b->setIcon(action->icon());
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(left, 8, 113, 25);
    setColor(b, QPalette::ButtonText, color);
    connect(b, &QToolButton::clicked, action, &QAction::trigger);
    return b;
}

void TfMain::montaAcoes()
{
    auto action = [this](const QString &name, const QString &text, Qt::Key key, int tag) {
        auto *a = new QAction(text, this);
        a->setObjectName(name);
        a->setShortcut(QKeySequence(key));
        // Window-wide: the keys work in any hosted form, also with the mode bar hidden.
        a->setShortcutContext(Qt::WindowShortcut);
        // For the first three actions this is the mode number that acModoExecute stores in nModo;
        // acConf has 0 and is handled by acConfExecute.
        a->setData(tag);
        a->setIcon(iconeModo(tag));
        // Without being added to the window the action would have no widget for its shortcut to
        // work in.
        addAction(a);
        return a;
    };
    acInc = action(QStringLiteral("acInc"), QStringLiteral("&Inclusão (F1)"), Qt::Key_F1, 1);
    acAlt = action(QStringLiteral("acAlt"), QStringLiteral("&Alteração (F2)"), Qt::Key_F2, 2);
    acExc = action(QStringLiteral("acExc"), QStringLiteral("&Exclusão (F3)"), Qt::Key_F3, 3);
    acConf = action(QStringLiteral("acConf"), QStringLiteral("&Confirma (F4)"), Qt::Key_F4, 0);
    for (QAction *a : {acInc, acAlt, acExc})
        connect(a, &QAction::triggered, this, [this, a] { guarded([this, a] { acModoExecute(a); }); });
    connect(acConf, &QAction::triggered, this, [this] { guarded([this] { acConfExecute(); }); });

    btInc = modeButton(QStringLiteral("btInc"), acInc, 16, corInc);
    btAlt = modeButton(QStringLiteral("btAlt"), acAlt, 135, corAlt);
    btExc = modeButton(QStringLiteral("btExc"), acExc, 254, corExc);
    // A click toggles the button first, then acModoExecute sets the state of all three, so
    // clicking the active mode again leaves it pressed.
    for (QToolButton *b :
         {static_cast<QToolButton *>(btInc), static_cast<QToolButton *>(btAlt), static_cast<QToolButton *>(btExc)})
        b->setCheckable(true);

    btConf = new QToolButton(pnBarCad);
    btConf->setObjectName(QStringLiteral("btConf"));
    btConf->setText(acConf->text());
    btConf->setIcon(acConf->icon());
    btConf->setIconSize(QSize(16, 16));
    btConf->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btConf->setFocusPolicy(Qt::NoFocus);
    // Leaves 35 pixels after btExc, which ends at 367, setting the confirmation apart from the
    // modes. This button is not checkable and keeps no state.
    btConf->setGeometry(402, 8, 113, 25);
    setColor(btConf, QPalette::ButtonText, corConf);
    connect(btConf, &QToolButton::clicked, acConf, &QAction::trigger);
}

void TfMain::FormCreate()
{
    // The grid's own texts from .\traducao.ini, Portuguese built-ins otherwise.
    carregaTraducao(QDir::current().filePath(QStringLiteral("traducao.ini")));
    setWindowTitle(QStringLiteral("Ordavel ") + edVersao->text());
    // The login asked at start; "ADMIN" when the database has no active user.
    if (sUsuario.isEmpty())
        sUsuario = QStringLiteral("ADMIN");
    // Beside the executable, unlike traducao.ini above, which is looked for in the current
    // directory.
    updateFolder_ = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/update"));
    Edit1->setText(updateFolder_);
    // Owned by the window as its QObject parent, so the pointer held by the handler stays valid as
    // long as the window does.
    auto *update = new UpdateFlow(this, pnAtu, Button1, updateFolder_, this);
    setUpdateHandler([update] { update->Button1Click(); });
}

QString TfMain::updateFolder() const
{
    return updateFolder_;
}

void TfMain::setUpdateHandler(std::function<void()> handler)
{
    updateHandler = std::move(handler);
}

// fChild is cleared before the delete, so code running during the destruction finds no hosted
// form. FormClose is not called and column widths are not saved here.
void TfMain::destroyHostedForm()
{
    WorkForm *f = fChild;
    fChild = nullptr;
    delete f;
}

// Closes the open form, then opens the one asked for. With form 2 open, a click on 3 swaps them
// and a click on 2 merely closes it. Unsaved changes are not asked about here; navClicked has done
// that before.
void TfMain::btTabClick(QAbstractButton *sender)
{
    const int t = sender->property("tag").toInt();
    bChild = true;
    pnHead->hide();
    pnBarCad->hide();
    if (fChild) {
        bChild = t != fChild->tag();
        WorkForm *old = fChild;
        // Saved while the form is still whole, before FormClose runs.
        guardaColunas(old);
        guarded([old] { old->FormClose(); });
        // Destroyed now, not later: the next form must not meet it (its queries, its messages).
        fChild = nullptr;
        delete old;
        pnVazio->show();
    }
    if (!bChild)
        return;

    WorkForm *f = nullptr;
    guarded([&f, t] { f = criaForm(t); });
    // With no form created, the window stays as it is without one: heading and mode bar hidden,
    // pnVazio showing.
    if (!f)
        return;
    fChild = f;
    guarded([f] { f->FormCreate(); });
    // Read after FormCreate, which may set the caption; acModoExecute puts this text back at each
    // change of mode.
    lCaption = f->caption();
    pnHead->show();
    pnBarCad->show();
    // The tag is what a later click is compared with to tell closing from swapping.
    f->setTag(t);
    pnVazio->hide();
    // Inserted just above the mode bar with the stretch, filling the space pnVazio had; the layout
    // also makes the form a child of pnPag.
    pagLayout->insertWidget(pagLayout->indexOf(pnBarCad), f, 1);
    f->show();
    restauraColunas(f);
    guarded([f] { f->FormShow(); });
    // Each form starts in mode 1. It is triggered last, so the mode message reaches a form that
    // has been created and shown.
    acInc->trigger();
}

// True without asking when no form is open or it has no changes; otherwise the user's answer
// decides.
bool TfMain::podeFecharForm()
{
    bool dirty = false;
    guarded([&] { dirty = fChild && fChild->temAlteracoes(); });
    return !dirty || Confirma(QStringLiteral("Descartar as alterações?"), QStringLiteral("Atenção"));
}

// Refusing the question keeps the window open. Otherwise the column widths and the window's
// placement are stored while both still exist; the form itself is destroyed later, by the
// destructor.
void TfMain::closeEvent(QCloseEvent *e)
{
    if (fChild && !podeFecharForm()) {
        e->ignore();
        return;
    }
    if (fChild)
        guardaColunas(fChild);
    guardaJanela(this);
    e->accept();
}

void TfMain::acModoExecute(QAction *sender)
{
    // The function keys work in the whole window, so they also arrive when no form is open.
    if (!fChild)
        return;
    nModo = sender->data().toInt();
    fChild->setCaption(lCaption);
    lbCap->setText(QStringLiteral(" *** Modo de ") + aModo(nModo) + QStringLiteral(" *** "));
    // Mode 3 needs no branch of its own: its button and colour are the starting values.
    TModeButton *pressed = btExc;
    QColor c = corExc;
    if (nModo == 1) {
        pressed = btInc;
        c = corInc;
    } else if (nModo == 2) {
        pressed = btAlt;
        c = corAlt;
    }
    setColor(lbCap, QPalette::WindowText, c);
    for (TModeButton *b : {btInc, btAlt, btExc})
        b->setChecked(b == pressed);
    pnHead->setText(fChild->caption());
    // Sent after the heading and buttons show the new mode. The first number tells the messages
    // apart: 1 carries a mode, 2 is the confirmation sent by acConfExecute.
    sendModo(fChild, 1, nModo);
}

void TfMain::acConfExecute()
{
    if (fChild)
        sendModo(fChild, 2, 0);
}

// A cancelled dialog returns an empty name and changes nothing. The choice is stored as an
// absolute path, so it does not depend on the current directory of the next start; the database in
// use is not switched here.
void TfMain::Button2Click()
{
    const QString file = presenter().openFile(QStringLiteral("Abrir"), QStringLiteral("Base de Dados *.db (*.db)"));
    if (file.isEmpty())
        return;
    gravaBDados(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
    MensagemSimples(QStringLiteral("Saia do Sistema e entre novamente!"));
}

bool TfMain::event(QEvent *e)
{
    if (e->type() == WmModoEvent::eventType()) {
        // Requests of the hosted form: a click on the mode button runs its action.
        const auto *m = static_cast<WmModoEvent *>(e);
        // lParam 1, 2 or 3 picks the button, and other values are accepted without effect. Using
        // click() gives the form's request the same path as the user's, and does nothing on a
        // disabled button.
        if (m->wParam == 1) {
            QAbstractButton *b = m->lParam == 1 ? btInc : m->lParam == 2 ? btAlt : m->lParam == 3 ? btExc : nullptr;
            if (b)
                b->click();
        }
        e->accept();
        return true;
    }
    return QWidget::event(e);
}
