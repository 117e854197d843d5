#include "GridHeader.h"
#include "GridModel.h"
#include "GridText.h"
#include <QAbstractListModel>
#include <QApplication>
#include <QBoxLayout>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionHeader>

const char *const kGridColumnMime = "application/x-ordavel-grid-column";

GridHeader::GridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    setHighlightSections(false);
    setAcceptDrops(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

GridModel *GridHeader::gridModel() const
{
    return qobject_cast<GridModel *>(model());
}

QRect GridHeader::filterButtonRect(int logicalIndex) const
{
    if (logicalIndex < 0 || isSectionHidden(logicalIndex))
        return {};
    const int x = sectionViewportPosition(logicalIndex);
    const int w = sectionSize(logicalIndex);
    const int bw = std::min(kButtonWidth, w);
    return QRect(x + w - bw, 0, bw, height());
}

void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The whole section as usual, then its right end cleared for the button, inside the
    // section's own borders so the button reads as part of this title, not the next.
    const int bw = std::min(kButtonWidth, rect.width());
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();

    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    opt.text.clear();
    opt.sortIndicator = QStyleOptionHeader::None;
    painter->save();
    painter->setClipRect(QRect(rect.right() - bw + 1, rect.top(), bw - 1, rect.height()));
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    opt.rect = QRect(rect.right() - bw + 1, rect.top(), bw, rect.height());

    // A funnel; filled and dark when the column is filtered.
    const bool filtered = gridModel() && gridModel()->isFiltered(logicalIndex);
    const QRectF r = QRectF(opt.rect).adjusted(3.5, rect.height() / 2.0 - 5, -3.5, -(rect.height() / 2.0 - 5));
    QPainterPath funnel;
    funnel.moveTo(r.left(), r.top());
    funnel.lineTo(r.right(), r.top());
    funnel.lineTo(r.center().x() + 1.5, r.top() + r.height() * 0.5);
    funnel.lineTo(r.center().x() + 1.5, r.bottom());
    funnel.lineTo(r.center().x() - 1.5, r.bottom() - 1.5);
    funnel.lineTo(r.center().x() - 1.5, r.top() + r.height() * 0.5);
    funnel.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    if (filtered) {
        painter->setPen(QPen(QColor(0x1f, 0x4e, 0x9c), 1));
        painter->setBrush(QColor(0x2f, 0x6f, 0xd6));
    } else {
        painter->setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawPath(funnel);
    painter->restore();
}

void GridHeader::mousePressEvent(QMouseEvent *e)
{
    pressSection_ = -1;
    if (e->button() == Qt::LeftButton) {
        const int li = logicalIndexAt(e->position().toPoint());
        if (li >= 0 && filterButtonRect(li).contains(e->position().toPoint())) {
            emit filterClicked(li);
            return; // a click on the button neither sorts nor moves the column
        }
        pressSection_ = li;
        pressPos_ = e->position().toPoint();
    }
    QHeaderView::mousePressEvent(e);
}

void GridHeader::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    // Leaving the title row upwards or downwards turns the press into a drag of the column
    // towards the group-by box; moving sideways stays the header's own column moving.
    if (pressSection_ >= 0 && (e->buttons() & Qt::LeftButton) &&
        (p.y() < -QApplication::startDragDistance() || p.y() > height() + QApplication::startDragDistance())) {
        const int column = pressSection_;
        pressSection_ = -1;
        // End the header's own press far outside any section: no click, no sort.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-10000, -10000), e->globalPosition(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);

        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(kGridColumnMime), QByteArray::number(column));
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        const QRect r(sectionViewportPosition(column), 0, sectionSize(column), height());
        drag->setPixmap(viewport()->grab(r));
        drag->setHotSpot(p - r.topLeft());
        drag->exec(Qt::MoveAction);
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void GridHeader::mouseReleaseEvent(QMouseEvent *e)
{
    pressSection_ = -1;
    QHeaderView::mouseReleaseEvent(e);
}

void GridHeader::dragEnterEvent(QDragEnterEvent *e)
{
    dragMoveEvent(e);
}

void GridHeader::dragMoveEvent(QDragMoveEvent *e)
{
    // Only a chip of the group-by box comes back here.
    if (e->mimeData()->hasFormat(QString::fromLatin1(kGridColumnMime)) && e->source() != this)
        e->acceptProposedAction();
    else
        e->ignore();
}

void GridHeader::dropEvent(QDropEvent *e)
{
    bool ok = false;
    const int column = e->mimeData()->data(QString::fromLatin1(kGridColumnMime)).toInt(&ok);
    if (!ok || e->source() == this) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    emit ungroupDropped(column);
}

void GridHeader::contextMenuEvent(QContextMenuEvent *e)
{
    const int li = logicalIndexAt(e->pos());
    if (li >= 0)
        emit contextMenuForSection(li, e->globalPos());
}

// ---------------------------------------------------------------- filter pop-up

// The entries of the pop-up over the column's distinct values. A million values list
// without a widget per entry; texts are made on demand.
class FilterListModel : public QAbstractListModel
{
public:
    FilterListModel(GridModel *model, int column, QObject *parent)
        : QAbstractListModel(parent), model_(model), values_(model->distinct(column))
    {
        // NULL has its own entry, whether or not the column holds one.
        checked_ = model->passes(column, values_);
        nullChecked_ = model->passesNull(column);
        setSearch({});
    }

    void setSearch(const QString &text)
    {
        beginResetModel();
        search_ = text;
        shown_.clear();
        if (!text.isEmpty()) {
            for (size_t i = 0; i < values_.size(); ++i)
                if (model_->formatCell(values_.at(i)).contains(text, Qt::CaseInsensitive))
                    shown_.push_back(int(i));
        }
        endResetModel();
    }
    int valueOfRow(int row) const
    {
        const int i = row - 2;
        if (i < 0)
            return -1;
        return search_.isEmpty() ? i : (size_t(i) < shown_.size() ? shown_[size_t(i)] : -1);
    }
    int shownValues() const { return search_.isEmpty() ? int(values_.size()) : int(shown_.size()); }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2 + shownValues(); }

    Qt::CheckState allState() const
    {
        bool any = false, all = true;
        auto see = [&](bool on) {
            any |= on;
            all &= on;
        };
        if (search_.isEmpty())
            see(nullChecked_);
        for (int r = 2; r < rowCount(); ++r)
            see(checked_[size_t(valueOfRow(r))]);
        return all ? Qt::Checked : any ? Qt::PartiallyChecked : Qt::Unchecked;
    }
    bool isChecked(int row) const
    {
        if (row == 0)
            return allState() == Qt::Checked;
        if (row == 1)
            return nullChecked_;
        const int v = valueOfRow(row);
        return v >= 0 && checked_[size_t(v)];
    }
    void setChecked(int row, bool on)
    {
        if (row == 0) {
            // "(Todos)" checks or clears every entry listed now.
            if (search_.isEmpty())
                nullChecked_ = on;
            for (int r = 2; r < rowCount(); ++r)
                checked_[size_t(valueOfRow(r))] = on;
            emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
            return;
        }
        if (row == 1)
            nullChecked_ = on;
        else if (const int v = valueOfRow(row); v >= 0)
            checked_[size_t(v)] = on;
        emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
        emit dataChanged(index(0), index(0), {Qt::CheckStateRole});
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const int row = index.row();
        if (role == Qt::DisplayRole) {
            if (row == 0)
                return gridText("FilterAll");
            if (row == 1)
                return gridText("FilterEmpty");
            const int v = valueOfRow(row);
            return v < 0 ? QVariant() : QVariant(model_->formatCell(values_.at(size_t(v))));
        }
        if (role == Qt::CheckStateRole)
            return row == 0 ? int(allState()) : int(isChecked(row) ? Qt::Checked : Qt::Unchecked);
        if (role == Qt::FontRole && row < 2) {
            QFont f;
            f.setItalic(true);
            return f;
        }
        return {};
    }
    // Not user-checkable for the view: the pop-up toggles an entry on a click anywhere on it.
    Qt::ItemFlags flags(const QModelIndex &) const override { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }

    GridFilter result() const
    {
        size_t on = 0;
        for (char c : checked_)
            on += c ? 1 : 0;
        GridFilter f;
        f.nulls = nullChecked_;
        // Keep the shorter list: the values kept, or the values hidden.
        f.exclude = on * 2 > checked_.size();
        for (size_t i = 0; i < values_.size(); ++i)
            if (bool(checked_[i]) != f.exclude)
                f.values.append(cellToVariant(values_.at(i)));
        return f;
    }

private:
    GridModel *model_;
    GridDistinct values_;
    std::vector<char> checked_;
    bool nullChecked_ = true;
    QString search_;
    std::vector<int> shown_;
};

GridFilterPopup::GridFilterPopup(GridModel *model, int column, QWidget *parent)
    : QFrame(parent, Qt::Popup), model_(model), column_(column)
{
    setObjectName(QStringLiteral("gridFilterPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->setSpacing(4);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("edPesquisa"));
    search_->setPlaceholderText(gridText("FilterSearch"));
    search_->setClearButtonEnabled(true);
    lay->addWidget(search_);
    entries_ = new FilterListModel(model, column, this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("lvValores"));
    list_->setUniformItemSizes(true);
    list_->setModel(entries_);
    list_->setMinimumSize(200, 220);
    lay->addWidget(list_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(gridText("FilterOk"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(gridText("FilterCancel"), this);
    cancel->setObjectName(QStringLiteral("btCancelar"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);
    connect(search_, &QLineEdit::textChanged, entries_, &FilterListModel::setSearch);
    connect(ok, &QPushButton::clicked, this, &GridFilterPopup::accept);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    // A click anywhere on an entry toggles it, not only on its box.
    // A click on an entry toggles it; a partly checked "(Todos)" checks everything.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            setEntryChecked(i.row(), !isEntryChecked(i.row()));
    });
    search_->setFocus();
}

GridFilterPopup::~GridFilterPopup() = default;

int GridFilterPopup::entryCount() const
{
    return entries_->rowCount();
}
QString GridFilterPopup::entryText(int row) const
{
    return entries_->data(entries_->index(row), Qt::DisplayRole).toString();
}
bool GridFilterPopup::isEntryChecked(int row) const
{
    return entries_->isChecked(row);
}
void GridFilterPopup::setEntryChecked(int row, bool on)
{
    entries_->setChecked(row, on);
}

void GridFilterPopup::accept()
{
    model_->setFilter(column_, entries_->result());
    close();
}
