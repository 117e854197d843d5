#include "GridDelegate.h"
#include "DateEdit.h"
#include "GridModel.h"
#include "GridText.h"
#include "GridView.h"
#include "data/Conversion.h"
#include "ui/funcoes.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QValidator>

namespace
{

// dd/mm/yyyy while typing: digits and slashes; Enter is taken only by a real date or nothing.
class DateValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        const QString t = input.trimmed();
        if (t.isEmpty())
            return Acceptable;
        for (QChar c : t)
            if (!c.isDigit() && c != QLatin1Char('/'))
                return Invalid;
        // Enter commits whatever was typed: a text that is no date is answered with the
        // message and the editor opens again with it, instead of Enter doing nothing.
        return t.size() > 10 ? Invalid : Acceptable;
    }
};

} // namespace

GridDelegate::GridDelegate(GridView *grid) : QStyledItemDelegate(grid), grid_(grid) {}

// A data cell is one line of text: drawn here as the style would show it, without the
// style's item machinery (a dozen roles asked, a text layout per cell), which made a paint
// of the rows in sight cost several times the rest of an insert or a sort.
void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    GridModel *m = grid_->gridModel();
    if (!m || m->isGroupIndex(index) || (option.state & QStyle::State_HasFocus)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                               : QPalette::Inactive;
    if (selected)
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    const QString text = m->data(index, Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    const QVariant align = m->data(index, Qt::TextAlignmentRole);
    const int margin = (option.widget ? option.widget->style() : QApplication::style())
                           ->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, option.widget) +
                       1;
    const QRect r = option.rect.adjusted(margin, 0, -margin, 0);
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    texts_.draw(painter, r, align.isValid() ? Qt::Alignment(align.toInt()) : Qt::AlignLeft | Qt::AlignVCenter, text,
                option.font, option.fontMetrics);
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *ed = new QLineEdit(parent);
    ed->setFrame(false);
    // A visible edge, so the cell being typed into stands out from its neighbours.
    ed->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(highlight); padding: 0 1px; }"));
    const QLocale loc;
    switch (grid_->gridModel()->fieldType(index.column())) {
    case FieldType::Date:
        ed->setValidator(new DateValidator(ed));
        ed->setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
        break;
    case FieldType::Integer:
        ed->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{0,18}")), ed));
        ed->setAlignment(Qt::AlignRight);
        break;
    case FieldType::Real: {
        // Digits with the locale's decimal and group separators.
        const QString pat =
            QStringLiteral("-?[\\d%1]*(%2\\d*)?")
                .arg(QRegularExpression::escape(loc.groupSeparator()), QRegularExpression::escape(loc.decimalPoint()));
        ed->setValidator(new QRegularExpressionValidator(QRegularExpression(pat), ed));
        ed->setAlignment(Qt::AlignRight);
        break;
    }
    case FieldType::Text:
        if (const int n = grid_->maxLength(index.column()); n > 0)
            ed->setMaxLength(n);
        break;
    }
    return ed;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *ed = qobject_cast<QLineEdit *>(editor);
    GridModel *m = grid_->gridModel();
    const int h = m->handleOf(index);
    const int f = m->fieldOfColumn(index.column());
    if (!ed || h < 0 || f < 0)
        return;
    if (pendingIndex_.isValid() && pendingIndex_ == index) {
        ed->setText(pendingText_); // back to mend what was refused
        pendingIndex_ = QPersistentModelIndex();
        return;
    }
    ed->setText(conv::editText(m->dataset()->cell(h, f)));
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *ed = qobject_cast<QLineEdit *>(editor);
    GridModel *m = grid_->gridModel();
    const int h = m->handleOf(index);
    const int f = m->fieldOfColumn(index.column());
    if (!ed || h < 0 || f < 0)
        return;
    const QString t = ed->text();
    const FieldType type = m->fieldType(index.column());
    const auto parsed = conv::parseValue(t, type);
    if (!parsed) {
        static const char *const keys[] = {"InvalidInteger", "InvalidNumber", "InvalidDate", ""};
        Aviso(gridText(keys[int(type)], conv::invalidTemplate(type)).arg(t));
        // The cell keeps its value; the editor comes back with the text to mend.
        pendingIndex_ = QPersistentModelIndex(index);
        pendingText_ = t;
        QAbstractItemView *view = grid_->tableView();
        QTimer::singleShot(0, view, [view, index = QPersistentModelIndex(index)] {
            if (index.isValid()) {
                view->setCurrentIndex(index);
                view->edit(index);
            }
        });
        return;
    }
    const QVariant v = *parsed; // invalid: NULL
    // Leaving an editor unchanged writes nothing.
    const QVariant old = cellToVariant(m->dataset()->cell(h, f));
    if (old.isValid() == v.isValid() && (!v.isValid() || old == v))
        return;
    model->setData(index, v, Qt::EditRole);
}
