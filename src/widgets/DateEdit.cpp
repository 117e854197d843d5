/*
 * Keeps a date as plain text in a line edit and parses it afresh whenever the date is asked for.
 * Typing, the buttons and the calendar all end in the text, and textChanged compares the parsed
 * date with the last one announced, so dateChanged goes out only when the date itself differs.
 * Leaving the box rewrites a valid entry in the standard form or complains about a bad one.
 * lastLength_ carries the text's length from one edit to the next, so that slashes are added while
 * typing but not while deleting.
 */
#include "DateEdit.h"
#include "GridText.h"
#include "data/Conversion.h"
#include "ui/funcoes.h"
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

namespace
{

// Small glyphs drawn here, so the look does not depend on the icon theme.
QIcon glyph(const QColor &color, const std::function<void(QPainter &)> &draw)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    p.end();
    // Set only after painting: the glyphs are drawn on a 32 by 32 grid, and the ratio then makes
    // the icon 16 by 16 logical pixels.
    pm.setDevicePixelRatio(2.0);
    return QIcon(pm);
}

QIcon clearIcon(const QColor &c)
{
    return glyph(c, [](QPainter &p) {
        p.drawLine(QPointF(9, 9), QPointF(23, 23));
        p.drawLine(QPointF(23, 9), QPointF(9, 23));
    });
}

QIcon todayIcon(const QColor &c)
{
    return glyph(c, [c](QPainter &p) {
        p.drawRoundedRect(QRectF(5, 7, 22, 20), 2, 2);
        p.drawLine(QPointF(5, 13), QPointF(27, 13));
        p.drawLine(QPointF(11, 4), QPointF(11, 9));
        p.drawLine(QPointF(21, 4), QPointF(21, 9));
        // Filled only from here on, so the page outline above stays hollow and just the day mark
        // is solid.
        p.setBrush(c);
        p.drawRect(QRectF(17, 18, 5, 4));
    });
}

QIcon dropIcon(const QColor &c)
{
    return glyph(c, [c](QPainter &p) {
        QPainterPath path;
        path.moveTo(9, 13);
        path.lineTo(23, 13);
        path.lineTo(16, 21);
        path.closeSubpath();
        p.setBrush(c);
        p.drawPath(path);
    });
}

} // namespace

DateEdit::DateEdit(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Limits characters and length only: 99/99/9999 gets through here and is left to parse().
    setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9/]{0,10}"), this));
    setPlaceholderText(tr("dd/mm/aaaa"));

    const QColor ink = palette().color(QPalette::Text);
    clear_ = new QAction(clearIcon(ink), tr("Limpar"), this);
    clear_->setObjectName("btLimpar");
    clear_->setToolTip(tr("Limpar a data (Delete)"));
    connect(clear_, &QAction::triggered, this, &DateEdit::clearDate);
    today_ = new QAction(todayIcon(ink), tr("Hoje"), this);
    today_->setObjectName("btHoje");
    today_->setToolTip(tr("Hoje"));
    connect(today_, &QAction::triggered, this, [this] { setDate(QDate::currentDate()); });
    calendar_ = new QAction(dropIcon(ink), tr("Calendário"), this);
    calendar_->setObjectName("btCalendario");
    calendar_->setToolTip(tr("Escolher no calendário"));
    connect(calendar_, &QAction::triggered, this, &DateEdit::showCalendar);

    placeButtons();

    // textEdited fires for the user's edits only, so the setText() in its handler does not call it
    // again; textChanged also fires for setText(), which is how setDate() gets announced.
    connect(this, &QLineEdit::textEdited, this, &DateEdit::onTextEdited);
    connect(this, &QLineEdit::textChanged, this, [this] {
        const QDate now = date();
        if (now != lastDate_) {
            // Stored before the signal, so a slot that sets the date again is compared with the
            // new value.
            lastDate_ = now;
            emit dateChanged(now);
        }
    });
}

void DateEdit::setTodayButton(bool on)
{
    todayOn_ = on;
    placeButtons();
}

void DateEdit::setCalendarButton(bool on)
{
    calendarOn_ = on;
    placeButtons();
}

// Buttons stand in the order they were added, so all are taken off and added again; adding just
// the one switched on would put it innermost.
void DateEdit::placeButtons()
{
    // From the right edge inwards: the calendar's arrow, today, clear.
    for (QAction *a : {calendar_, today_, clear_})
        removeAction(a);
    if (calendarOn_)
        addAction(calendar_, QLineEdit::TrailingPosition);
    if (todayOn_)
        addAction(today_, QLineEdit::TrailingPosition);
    addAction(clear_, QLineEdit::TrailingPosition);
}

QDate DateEdit::parse(const QString &text)
{
    return conv::parseDate(text);
}

QString DateEdit::format(const QDate &d)
{
    return conv::formatDate(d);
}

QDate DateEdit::date() const
{
    const QDate d = parse(text());
    // A zero day typed in full reads as no date too, so isEmpty() can hold while there is still
    // text in the box.
    return isZeroDay(d) ? QDate() : d;
}

void DateEdit::setDate(const QDate &d)
{
    const QString t = format(d);
    // setText() does not reach onTextEdited(), so the length is recorded here; a stale one would
    // make the next key look like growth or deletion.
    lastLength_ = t.size();
    setText(t);
}

void DateEdit::normalize()
{
    // A date is shown as dd/mm/yyyy. An entry that is not a date is kept as typed, the
    // user is told, and the focus comes back to be mended (after the focus change has
    // settled, so the box does not meet a half-finished one).
    const QString t = text();
    if (t.trimmed().isEmpty() || date().isValid() || isZeroDay(parse(t))) {
        // Writing the date back turns 1/3/2024 into 01/03/2024 and blanks a typed zero day.
        setDate(date());
        return;
    }
    // One complaint at a time: focus lost again while one is queued or showing must not queue
    // another.
    if (complaining_)
        return;
    complaining_ = true;
    QTimer::singleShot(0, this, [this, t] {
        // The text may have been changed or the edit hidden since the call was queued; the
        // complaint would then be out of date.
        if (isVisible() && text() == t) {
            Aviso(gridText("InvalidDate", conv::invalidTemplate(FieldType::Date)).arg(t));
            setFocus(Qt::OtherFocusReason);
            selectAll();
        }
        complaining_ = false;
    });
}

void DateEdit::onTextEdited(const QString &text)
{
    // Put in the slashes while digits are typed at the end: "15" -> "15/", "15/03" -> "15/03/".
    const bool grew = text.size() > lastLength_;
    lastLength_ = text.size();
    // Backspacing "15/" to "15" must not bring the slash straight back, and edits in the middle of
    // the text are left alone.
    if (!grew || cursorPosition() != text.size())
        return;
    static const QRegularExpression dayOrMonth("^\\d\\d$|^\\d\\d/\\d\\d$");
    if (dayOrMonth.match(text).hasMatch()) {
        setText(text + '/');
        // Counts the added slash: "15" becomes "15/" with length 3, so a backspace to 2 is seen as
        // shrinking.
        lastLength_ = text.size() + 1;
    }
}

void DateEdit::keyPressEvent(QKeyEvent *e)
{
    // Plain Delete empties the whole date, not one character; with a modifier it falls through to
    // QLineEdit.
    if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
        clearDate();
        e->accept();
        return;
    }
    // A slash typed right after one put in for the user is not doubled.
    if (e->text() == "/" && text().endsWith('/') && cursorPosition() == text().size() && !hasSelectedText()) {
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier) && calendarOn_) {
        showCalendar();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void DateEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    // Opening a popup, such as the calendar, is not leaving the edit: a half-typed entry must not
    // be complained about then.
    if (e->reason() != Qt::PopupFocusReason)
        normalize();
}

void DateEdit::showCalendar()
{
    // Built on first use and kept for the next; as a child of the edit it is destroyed with it.
    if (!popup_) {
        popup_ = new QFrame(this, Qt::Popup);
        popup_->setFrameShape(QFrame::StyledPanel);
        auto *lay = new QVBoxLayout(popup_);
        lay->setContentsMargins(1, 1, 1, 1);
        calendarWidget_ = new QCalendarWidget(popup_);
        calendarWidget_->setObjectName("calendario");
        calendarWidget_->setGridVisible(true);
        calendarWidget_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        lay->addWidget(calendarWidget_);
        connect(calendarWidget_, &QCalendarWidget::clicked, this, [this](const QDate &d) {
            popup_->hide();
            setDate(d);
            setFocus(Qt::OtherFocusReason);
        });
        // Enter in the calendar arrives as activated, a mouse click as clicked; both end the same
        // way.
        connect(calendarWidget_, &QCalendarWidget::activated, this, [this](const QDate &d) {
            popup_->hide();
            setDate(d);
            setFocus(Qt::OtherFocusReason);
        });
    }
    const QDate d = date();
    calendarWidget_->setSelectedDate(d.isValid() ? d : QDate::currentDate());
    popup_->adjustSize();
    // Lines up the right edges, so the popup needs its final size first: 250 wide under an edit
    // 100 wide, it starts 150 to the left of the edit.
    QPoint pos = mapToGlobal(QPoint(width() - popup_->width(), height()));
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        // With no room below, the popup goes above the edit.
        if (pos.y() + popup_->height() > avail.bottom())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - popup_->height());
        pos.setX(qBound(avail.left(), pos.x(), avail.right() - popup_->width()));
    }
    popup_->move(pos);
    popup_->show();
    calendarWidget_->setFocus(Qt::PopupFocusReason);
}
