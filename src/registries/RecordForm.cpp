#include "RecordForm.h"
#include "TextLimit.h"
#include "data/Conversion.h"
#include "data/DatasetSearch.h"
#include "data/DtMod.h"
#include "ui/funcoes.h"
#include "widgets/GridExport.h"
#include "widgets/LoadProgress.h"
#include "widgets/SearchBox.h"
#include "widgets/TableLayout.h"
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
#include <climits>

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
    lay->setContentsMargins(6, 6, 6, 6);
    lay->setSpacing(6);
    auto *area = new QWidget(this);
    area->setObjectName("pnEdit");
    editArea_ = new QGridLayout(area);
    editArea_->setContentsMargins(0, 0, 0, 0);
    editArea_->setHorizontalSpacing(6);
    editArea_->setVerticalSpacing(6);
    lay->addWidget(area);
}

RecordForm::~RecordForm() = default;

void RecordForm::configure(Settings s)
{
    settings_ = std::move(s);
}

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
        qyRec->finishLoading(); // a mode works on every row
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
            if (settings_.focusOnMode && settings_.focus)
                settings_.focus->setFocus();
        }
        if (wParam == 2)
            Grava();
    });
    return true;
}

// ---- the four steps

bool RecordForm::Valida()
{
    for (const Required &r : settings_.required) {
        if (r.filled ? !r.filled() : controlEmpty(r.widget)) {
            AvisoCampo(r.label);
            r.widget->setFocus();
            return false;
        }
    }
    return true;
}

void RecordForm::Limpa()
{
    for (QWidget *w : settings_.clear) {
        if (w == edID)
            edID->setText(kAutom);
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            combo->setCurrentIndex(0);
        else
            loadControl(w, QVariant());
    }
    edID->setText(kAutom);
    loadedId_ = -1;
    loadedState_.clear();
    if (qyRec)
        qyRec->holdRow(-1);
    afterLimpa();
    qtModoInc = 0;
    untypedStates_ = typedStates();
}

namespace
{
// Whether the exception being handled asks for the transaction to run again.
bool isRetry()
{
    try {
        throw;
    } catch (const DbRetry &) {
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

void RecordForm::Carrega()
{
    const QList<Binding> &list = settings_.load.isEmpty() ? settings_.write : settings_.load;
    for (const Binding &b : list) {
        const QVariant v = qyRec->value(b.column);
        if (b.load)
            b.load(v);
        else
            loadControl(b.widget, v);
    }
    loadedId_ = -1;
    loadedState_.clear();
    if (nModo != 1) {
        edID->setText(qyRec->value("id").toString());
        loadedId_ = qyRec->value("id").toLongLong();
        for (const Binding &b : settings_.write)
            loadedState_.insert(b.column, controlState(b.widget));
    }
    // Another clerk's change to this row waits: the save meets the row as it was loaded.
    qyRec->holdRow(loadedId_);
    untypedStates_ = typedStates();
}

QHash<QWidget *, QVariant> RecordForm::typedStates() const
{
    QHash<QWidget *, QVariant> states;
    auto add = [&](QWidget *w) {
        auto *e = qobject_cast<QLineEdit *>(w);
        if (w && !(e && e->isReadOnly())) // what the form fills in itself is no typing
            states.insert(w, controlState(w));
    };
    for (const Binding &b : settings_.write)
        add(b.widget);
    for (const Binding &b : settings_.load)
        add(b.widget);
    for (QWidget *w : settings_.clear)
        add(w);
    return states;
}

bool RecordForm::temAlteracoes() const
{
    return !untypedStates_.isEmpty() && typedStates() != untypedStates_;
}

bool RecordForm::findCode()
{
    if (!settings_.codeEdit)
        return false;
    return qyRec->locate(settings_.codeColumn, settings_.codeEdit->text());
}

void RecordForm::writeColumns()
{
    // Altering the row that was loaded, a control the user did not touch is not written:
    // a text longer than its edit, a number finer or larger than its box, an entry outside
    // its list stay as stored.
    const bool sameRow = nModo == 2 && loadedId_ >= 0 && qyRec->value("id").toLongLong() == loadedId_;
    for (const Binding &b : settings_.write) {
        if (sameRow && loadedState_.contains(b.column) && loadedState_.value(b.column) == controlState(b.widget))
            continue;
        qyRec->setValue(b.column, b.read ? b.read() : readControl(b.widget));
    }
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
    const QString notFound = QStringLiteral("Este(a) \"%1\" não foi localizado.").arg(settings_.recordName);
    const int modo = nModo;
    if (modo == 3) {
        if (!idFound) {
            Aviso(notFound);
            return false;
        }
        if (const QString used = inUseMessage(qyRec->value("id").toLongLong()); !used.isEmpty()) {
            Aviso(used);
            return false;
        }
        if (!Confirma("Confirmar EXCLUSÃO deste Registro?", caption))
            return false;
        if (!Confirma("Tem CERTEZA que dejesa EXCLUIR este Registro?", caption))
            return false;
    } else if (modo == 1) {
        if (codeFound) {
            Aviso(QStringLiteral("Este(a) \"%1\" já está cadastrado.").arg(settings_.recordName));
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

    const bool inTransaction = settings_.transaction == WriteTransaction::Every;
    QString refused;
    bool conflict = false;
    const bool written = safeWrite([&] {
        try {
            for (int attempt = 0;; ++attempt) {
                // A transaction already open belongs to someone else: join it, never end it.
                const bool began = inTransaction && !DM->DBTRANS.Active();
                if (began)
                    DM->DBTRANS.StartTransaction();
                try {
                    if (modo == 3) {
                        checkBeforePost(modo);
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
                        checkBeforePost(modo);
                        qyRec->post();
                        afterPost();
                    }
                    if (began)
                        DM->DBTRANS.Commit();
                } catch (...) {
                    if (qyRec->state() == Dataset::Edit || qyRec->state() == Dataset::Insert)
                        qyRec->cancel();
                    if (began && DM->DBTRANS.Active())
                        DM->DBTRANS.Rollback();
                    // The server refused our transaction for another clerk's at the same time:
                    // once more, and its checks now see what the other one wrote.
                    if (began && attempt == 0 && std::current_exception() && isRetry())
                        continue;
                    throw;
                }
                break;
            }
        } catch (const Refusal &r) {
            refused = r.text;
        } catch (const DbConflict &) {
            conflict = true;
        }
    });
    if (!refused.isEmpty()) {
        Aviso(refused);
        // What the other copy wrote shows in the grid; what the user typed stays.
        guarded([this] { reloadRows(); });
        if (modo == 1)
            findCode();
        return false;
    }
    if (conflict) {
        const qint64 id = edID->text().toLongLong();
        Aviso(DbConflict().message());
        guarded([this] { reloadRows(); });
        if (modo != 1 && qyRec->locate("id", id)) {
            Carrega();
        } else if (modo != 1) {
            Limpa();
            AvisaMain(1);
        }
        return false;
    }
    if (!written) {
        afterWriteFailed();
        return false;
    }

    gdRec->viewport()->update();
    Limpa();
    AvisaMain(1);
    return true;
}

void RecordForm::checkBeforePost(int modo)
{
    if (modo == 1) {
        checkUnique();
        return;
    }
    // The row may be gone since it was read: altering or deleting it would write nothing.
    Statement gone(DM->DBCON, QString("SELECT 1 FROM %1 WHERE id = ?").arg(qyRec->tableName()));
    gone.bind(1, qyRec->value("id"));
    if (!gone.step())
        throw DbConflict();
    if (modo == 3) {
        if (const QString used = inUseMessage(qyRec->value("id").toLongLong()); !used.isEmpty())
            throw Refusal(used);
    }
}

void RecordForm::checkUnique()
{
    QStringList cols = settings_.unique;
    if (cols.isEmpty() && settings_.codeEdit)
        cols = {settings_.codeColumn};
    if (cols.isEmpty())
        return;
    QStringList where;
    for (const QString &c : cols)
        where << c + " = ?";
    // The file as it is now, not the rows read when the form opened: another copy of the
    // program may have written the same code since.
    Statement st(DM->DBCON, QString("SELECT 1 FROM %1 WHERE %2 LIMIT 1").arg(qyRec->tableName(), where.join(" AND ")));
    for (int i = 0; i < cols.size(); ++i)
        st.bind(i + 1, qyRec->value(cols[i]));
    if (st.step())
        throw Refusal(QStringLiteral("Este(a) \"%1\" já está cadastrado.").arg(settings_.recordName));
}

QString RecordForm::inUseMessage(qint64 id) const
{
    QStringList uses;
    for (const Reference &r : settings_.usedBy) {
        Statement st(DM->DBCON, QString("SELECT count(*) FROM %1 WHERE %2 = ?").arg(r.table, r.column));
        st.bind(1, id);
        const qint64 n = st.step() ? st.column(0).toLongLong() : 0;
        if (n > 0)
            uses << QString("%1 %2").arg(conv::formatInteger(n), n == 1 ? r.one : r.many);
    }
    if (uses.isEmpty())
        return {};
    const QString last = uses.takeLast();
    const QString counted = uses.isEmpty() ? last : uses.join(", ") + " e " + last;
    return settings_.inUseText.contains("%1") ? settings_.inUseText.arg(counted) : settings_.inUseText;
}

void RecordForm::reloadRows()
{
    qyRec->close();
    qyRec->open();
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
    if (auto *l = qobject_cast<LimitedLineEdit *>(w))
        l->setLimitedText(v.toString());
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(v.toString());
    else if (auto *lm = qobject_cast<LimitedMemo *>(w))
        lm->setPlainText(
            v.toString().left(wholeCharsLength(v.toString(), lm->maxLength() > 0 ? lm->maxLength() : INT_MAX)));
    else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        m->setPlainText(v.toString());
    else if (auto *c = qobject_cast<QComboBox *>(w))
        c->setCurrentIndex(v.isValid() ? v.toInt() : 0); // NULL reads as the first item
    else if (auto *s = qobject_cast<QDoubleSpinBox *>(w))
        s->setValue(v.toDouble());
}

QVariant RecordForm::controlState(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return QString::number(c->currentIndex()) + '\n' + c->currentText();
    if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
        return s->text();
    return {};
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
    auto *e = new LimitedLineEdit(this);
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
    // A memo has no length limit of its own: what goes past it is dropped where it was
    // typed or pasted, so nothing is cut silently when the row is saved.
    auto *m = new LimitedMemo(maxLength, this);
    m->setObjectName(name);
    m->setTabChangesFocus(true);
    m->setMinimumSize(329, 89);
    m->setFixedHeight(89);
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
    edID->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edID->setFixedWidth(90);
    showReadOnly(edID);
    return edID;
}

void RecordForm::showReadOnly(QLineEdit *e)
{
    // The window's colour behind the text, as a label; Tab passes it by.
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    e->setPalette(p);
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
    gdRec->verticalHeader()->setDefaultSectionSize(gdRec->fontMetrics().height() + 4);
    gdRec->verticalHeader()->hide(); // the selected row shows where the user stands
    gdRec->horizontalHeader()->setHighlightSections(false);
    fitColumns(gdRec, *dsRec);
    addExportCommand(gdRec);
    gdRec->viewport()->installEventFilter(this);
    gdRec->installEventFilter(this);
    auto *search = new SearchBox(this, this);
    auto fields = [this] { return DatasetSearch::fieldsFor(*dsRec, {settings_.codeColumn, "descr"}); };
    auto *finder = new DatasetSearch(qyRec, fields, this);
    search->attach(finder);
    static_cast<QVBoxLayout *>(layout())->addWidget(search);
    static_cast<QVBoxLayout *>(layout())->addWidget(gdRec, 1);
    // A form that reads its rows in the background shows how far it is; the search and the
    // export wait for the last row.
    auto *progress = new LoadProgress(this);
    static_cast<QVBoxLayout *>(layout())->addWidget(progress);
    progress->follow(qyRec, {search, gdRec->findChild<QAction *>("actExportar")});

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
    connect(dsRec, &QAbstractItemModel::modelReset, this, [this, finder] {
        // A reset gives the header its default widths back; a search keeps the columns (it
        // would measure them again at every key).
        if (!finder->isApplying())
            fitColumns(gdRec, *dsRec);
        syncing_ = false;
        syncViewToDataset();
    });
    connect(dsRec, &QAbstractItemModel::rowsInserted, this, release);
    // The columns are sized on the first rows; read in the background, those come later.
    connect(dsRec, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first) {
        if (first == 0)
            fitColumns(gdRec, *dsRec);
    });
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

QList<ColumnSpec> auditColumns(bool withReason)
{
    QList<ColumnSpec> cols = {gridColumn("dt_inc", "Incluído em"), gridColumn("us_inc", "Incluído por"),
                              gridColumn("dt_alt", "Alterado em"), gridColumn("us_alt", "Alterado por")};
    if (withReason)
        cols << gridColumn("rg_alt", "Registro de alteração", 300);
    return cols;
}

void fitColumns(QTableView *view, const DatasetModel &model)
{
    applyColumnLayout(view, model);
    const QList<ColumnSpec> &specs = model.columns();
    fitColumnsToContents(view, view->horizontalHeader(), 200,
                         [&specs](int c) { return c < specs.size() && specs[c].width > 0 ? specs[c].width : 250; });
}
