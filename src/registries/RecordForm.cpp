#include "widgets/TableLayout.h"
#include "RecordForm.h"
#include "widgets/GridExport.h"
#include "ui/funcoes.h"
#include "data/DtMod.h"
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextCursor>
#include <QVBoxLayout>

namespace
{
const QString kAutom = QStringLiteral("(AUTOM)");
}

RecordForm::RecordForm(const QString &caption, const QString &sql, QWidget *parent) : WorkForm(parent)
{
    setCaption(caption);
    qyRec = new Dataset(DM->DBCON, sql, this);
    qyRec->setObjectName("qyRec");
    dsRec = new DatasetModel(qyRec, this);
    dsRec->setObjectName("dsRec");

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 8, 8, 8);
    lay->setSpacing(8);
    auto *area = new QWidget(this);
    area->setObjectName("pnEdit");
    editArea_ = new QGridLayout(area);
    editArea_->setContentsMargins(0, 0, 0, 0);
    editArea_->setHorizontalSpacing(6);
    editArea_->setVerticalSpacing(6);
    lay->addWidget(area);
}

RecordForm::~RecordForm() = default;

void RecordForm::FormCreate()
{
    qyRec->open();
}

void RecordForm::FormShow()
{
    Limpa();
}

void RecordForm::FormClose()
{
    qyRec->close();
}

bool RecordForm::handleModo(int wParam, int lParam)
{
    guarded([&] {
        if (wParam == 1) {
            if (lParam == 1) {
                onIncludeMessage();
                edID->setText(kAutom);
                ++qtModoInc;
                if (qtModoInc > 1) {
                    Limpa();
                    qtModoInc = 0;
                }
            } else {
                if (qyRec->rowCount() == 0)
                    AvisaMain(1); // answered by a nested include message
                else
                    Carrega();
                qtModoInc = 0;
            }
            if (moveFocusOnMode && focusTarget)
                focusTarget->setFocus();
        }
        if (wParam == 2)
            Grava();
    });
    return true;
}

// ---- the four steps

bool RecordForm::Valida()
{
    for (const auto &[w, label] : required) {
        if (controlEmpty(w)) {
            AvisoCampo(label);
            w->setFocus();
            return false;
        }
    }
    return true;
}

void RecordForm::Limpa()
{
    for (QWidget *w : clearList) {
        if (w == edID)
            edID->setText(kAutom);
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            combo->setCurrentIndex(0);
        else
            loadControl(w, QVariant());
    }
    edID->setText(kAutom);
    afterLimpa();
    qtModoInc = 0;
}

void RecordForm::Carrega()
{
    const QList<Binding> &list = loadList.isEmpty() ? writeList : loadList;
    for (const Binding &b : list) {
        const QVariant v = qyRec->value(b.column);
        if (b.load)
            b.load(v);
        else
            loadControl(b.widget, v);
    }
    if (nModo != 1)
        edID->setText(qyRec->value("id").toString());
}

bool RecordForm::findCode()
{
    if (!codeEdit)
        return false;
    return qyRec->locate(codeColumn, codeEdit->text());
}

void RecordForm::writeColumns()
{
    for (const Binding &b : writeList)
        qyRec->setValue(b.column, b.read ? b.read() : readControl(b.widget));
}

bool RecordForm::Grava()
{
    if (!Valida())
        return false;

    const bool codeFound = findCode();
    bool idFound = false;
    if (nModo != 1) {
        // Last, so the row of that id is the current one whenever it exists.
        bool ok = false;
        const qlonglong id = edID->text().toLongLong(&ok);
        idFound = ok && qyRec->locate("id", id);
    }

    const QString caption = aModo(nModo);
    const QString notFound = QStringLiteral("Este(a) \"%1\" não foi localizado.").arg(recordName);
    const int modo = nModo;
    if (modo == 3) {
        if (!idFound) {
            Aviso(notFound);
            return false;
        }
        if (!canDelete())
            return false;
        if (!Confirma("Confirmar EXCLUSÃO deste Registro?", caption))
            return false;
        if (!Confirma("Tem CERTEZA que dejesa EXCLUIR este Registro?", caption))
            return false;
    } else if (modo == 1) {
        if (codeFound) {
            Aviso(QStringLiteral("Este(a) \"%1\" já está cadastrado.").arg(recordName));
            return false;
        }
        if (!Confirma("Confirmar Inclusão deste Registro?", caption))
            return false;
    } else {
        if (!idFound) {
            Aviso(notFound);
            return false;
        }
        if (!Confirma("Confirmar Alteração deste Registro?", caption))
            return false;
    }
    if (!confirmExtra())
        return false;

    const bool written = safeWrite([&] {
        if (useTransaction)
            DM->DBTRANS.StartTransaction();
        try {
            if (modo == 3) {
                qyRec->remove();
            } else {
                if (modo == 1) {
                    qyRec->append();
                    qyRec->setValue("us_inc", sUsuario);
                    qyRec->setValue("dt_inc", QDate::currentDate());
                } else {
                    qyRec->edit();
                    qyRec->setValue("us_alt", sUsuario);
                    qyRec->setValue("dt_alt", QDate::currentDate());
                }
                writeColumns();
                qyRec->post();
                afterPost();
            }
            if (useTransaction)
                DM->DBTRANS.Commit();
        } catch (...) {
            if (qyRec->state() == Dataset::Edit || qyRec->state() == Dataset::Insert)
                qyRec->cancel();
            if (useTransaction && DM->DBTRANS.Active())
                DM->DBTRANS.Rollback();
            throw;
        }
    });
    if (!written) {
        afterWriteFailed();
        return false;
    }

    gdRec->viewport()->update();
    Limpa();
    AvisaMain(1);
    return true;
}

bool RecordForm::safeWrite(const std::function<void()> &write)
{
    QString error;
    try {
        write();
        return true;
    } catch (const DbError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = errorText(e);
    }
    // Never leave a row half-made: the user corrects and confirms again.
    if (qyRec->state() == Dataset::Edit || qyRec->state() == Dataset::Insert)
        qyRec->cancel();
    MostraErro(error);
    return false;
}

// ---- grid and Enter

void RecordForm::gdRecDblClick()
{
    if (qyRec->rowCount() > 0)
        Carrega();
}

void RecordForm::bindEnter(QWidget *w)
{
    // A spin box hands its keys to its inner line edit first.
    enterWidgets_ << w;
    w->installEventFilter(this);
    for (QLineEdit *inner : w->findChildren<QLineEdit *>()) {
        enterWidgets_ << inner;
        inner->installEventFilter(this);
    }
}

bool RecordForm::edENTER_KeyPress(QKeyEvent *key)
{
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false; // every other key passes unchanged
    guarded([this] { Grava(); });
    return true;
}

bool RecordForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && enterWidgets_.contains(watched))
        return edENTER_KeyPress(static_cast<QKeyEvent *>(event));
    if (gdRec && watched == gdRec && event->type() == QEvent::KeyPress) {
        // Tab goes from cell to cell and leaves the grid after the last one (Shift+Tab
        // before the first), so the keyboard is never trapped in it.
        auto *k = static_cast<QKeyEvent *>(event);
        const bool back =
            k->key() == Qt::Key_Backtab || (k->key() == Qt::Key_Tab && k->modifiers() & Qt::ShiftModifier);
        if ((k->key() == Qt::Key_Tab || back) && !(k->modifiers() & Qt::ControlModifier)) {
            const QModelIndex cur = gdRec->currentIndex();
            const int rows = dsRec->rowCount(), cols = dsRec->columnCount();
            const bool atEdge = !cur.isValid() || (back ? cur.row() == 0 && cur.column() == 0
                                                        : cur.row() == rows - 1 && cur.column() == cols - 1);
            if (atEdge) {
                QWidget *w = gdRec;
                do
                    w = back ? w->previousInFocusChain() : w->nextInFocusChain();
                while (w != gdRec &&
                       !((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !w->focusProxy()));
                w->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                return true;
            }
        }
    }
    if (gdRec && watched == gdRec->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The row double-clicked is the one loaded, even when no press came before.
        const QModelIndex ix = gdRec->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (ix.isValid())
            gdRec->selectionModel()->setCurrentIndex(ix,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        guarded([this] { gdRecDblClick(); });
        return false;
    }
    return WorkForm::eventFilter(watched, event);
}

// ---- controls by kind

QVariant RecordForm::readControl(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentIndex();
    if (auto *s = qobject_cast<QDoubleSpinBox *>(w))
        return s->value();
    return {};
}

void RecordForm::loadControl(QWidget *w, const QVariant &v)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(v.toString());
    else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        m->setPlainText(v.toString());
    else if (auto *c = qobject_cast<QComboBox *>(w))
        c->setCurrentIndex(v.isValid() ? v.toInt() : 0); // NULL reads as the first item
    else if (auto *s = qobject_cast<QDoubleSpinBox *>(w))
        s->setValue(v.toDouble());
}

bool RecordForm::controlEmpty(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text().isEmpty(); // blanks are content
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText().isEmpty();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentIndex() < 0;
    return false;
}

// ---- building the view

QGridLayout *RecordForm::editArea()
{
    return editArea_;
}

QLineEdit *RecordForm::makeEdit(const QString &name, const QString &hint, int maxLength)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(name);
    e->setPlaceholderText(hint);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

QComboBox *RecordForm::makeAtivoCombo(const QStringList &items)
{
    auto *c = new QComboBox(this);
    c->setObjectName("cbAtivo");
    c->addItems(items);
    c->setCurrentIndex(0);
    return c;
}

QPlainTextEdit *RecordForm::makeMemo(const QString &name, int maxLength)
{
    auto *m = new QPlainTextEdit(this);
    m->setObjectName(name);
    m->setTabChangesFocus(true);
    m->setMinimumSize(329, 89);
    m->setFixedHeight(89);
    if (maxLength > 0) {
        // A memo has no length limit of its own: what goes past it is dropped where it was
        // typed or pasted, so nothing is cut silently when the row is saved.
        connect(m, &QPlainTextEdit::textChanged, m, [m, maxLength] {
            const int excess = int(m->toPlainText().size()) - maxLength;
            if (excess <= 0)
                return;
            QTextCursor c = m->textCursor();
            const int end = c.position();
            if (end >= excess) {
                c.setPosition(end - excess);
                c.setPosition(end, QTextCursor::KeepAnchor);
            } else {
                c.movePosition(QTextCursor::End);
                c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, excess);
            }
            c.removeSelectedText();
            m->setTextCursor(c);
        });
    }
    return m;
}

QLabel *RecordForm::makeLabel(const QString &name, const QString &text, QWidget *buddy)
{
    auto *l = new QLabel(text, this);
    l->setObjectName(name);
    l->setBuddy(buddy);
    return l;
}

QLineEdit *RecordForm::makeIdEdit()
{
    edID = new QLineEdit(kAutom, this);
    edID->setObjectName("edID");
    edID->setReadOnly(true);
    edID->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edID->setFocusPolicy(Qt::ClickFocus);
    edID->setFixedWidth(90);
    return edID;
}

void RecordForm::makeGrid(const QList<ColumnSpec> &cols)
{
    gdRec = new QTableView(this);
    gdRec->setObjectName("gdRec");
    dsRec->setColumns(cols);
    gdRec->setModel(dsRec);
    gdRec->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gdRec->setSelectionBehavior(QAbstractItemView::SelectRows);
    gdRec->setSelectionMode(QAbstractItemView::SingleSelection);
    gdRec->setAlternatingRowColors(true);
    gdRec->verticalHeader()->setDefaultSectionSize(gdRec->fontMetrics().height() + 6);
    gdRec->verticalHeader()->hide(); // the selected row shows where the user stands
    gdRec->horizontalHeader()->setHighlightSections(false);
    applyColumnLayout(gdRec, *dsRec);
    addExportCommand(gdRec);
    gdRec->viewport()->installEventFilter(this);
    gdRec->installEventFilter(this);
    static_cast<QVBoxLayout *>(layout())->addWidget(gdRec, 1);

    // The Dataset's current row and the grid's current row follow each other. While the
    // model changes shape the view moves its current index by itself; that is not a move
    // of the user, so it is not passed on.
    auto *sm = gdRec->selectionModel();
    connect(sm, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &cur) {
        if (syncing_ || !cur.isValid() || cur.row() == qyRec->recNo())
            return;
        syncing_ = true;
        qyRec->setRecNo(cur.row());
        syncing_ = false;
    });
    auto hold = [this] { syncing_ = true; };
    auto release = [this] {
        syncing_ = false;
        syncViewToDataset();
    };
    connect(dsRec, &QAbstractItemModel::modelAboutToBeReset, this, hold);
    connect(dsRec, &QAbstractItemModel::rowsAboutToBeInserted, this, hold);
    connect(dsRec, &QAbstractItemModel::rowsAboutToBeRemoved, this, hold);
    connect(dsRec, &QAbstractItemModel::rowsAboutToBeMoved, this, hold);
    connect(dsRec, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnLayout(gdRec, *dsRec); // a reset gives the header its default widths back
        syncing_ = false;
        syncViewToDataset();
    });
    connect(dsRec, &QAbstractItemModel::rowsInserted, this, release);
    connect(dsRec, &QAbstractItemModel::rowsRemoved, this, release);
    connect(dsRec, &QAbstractItemModel::rowsMoved, this, release);
    connect(qyRec, &Dataset::currentChanged, this, [this](int) { syncViewToDataset(); });
}

void RecordForm::syncViewToDataset()
{
    if (syncing_ || !gdRec)
        return;
    const int row = qyRec->recNo();
    if (row < 0 || row >= dsRec->rowCount())
        return;
    const QModelIndex cur = gdRec->currentIndex();
    if (cur.isValid() && cur.row() == row)
        return;
    syncing_ = true;
    const QModelIndex ix = dsRec->index(row, cur.isValid() ? cur.column() : 0);
    gdRec->selectionModel()->setCurrentIndex(ix, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    gdRec->scrollTo(ix);
    syncing_ = false;
}
