#pragma once
// A date edit that can be empty (QDateEdit cannot): dd/mm/yyyy, date only, right-aligned.
// The Delete key and the clear button empty it; an optional button fills in today; a
// drop-down calendar picks a date. Whatever is typed that is not a date leaves it empty
// when the edit loses the focus. Usable as a grid's cell editor too.
#include <QDate>
#include <QLineEdit>

class QAction;
class QCalendarWidget;
class QFrame;

class DateEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QDate date READ date WRITE setDate NOTIFY dateChanged USER true)
public:
    explicit DateEdit(QWidget *parent = nullptr);

    // The date shown, or a null QDate when the edit is empty or holds no valid date.
    QDate date() const;
    // A null date, and the zero day 30/12/1899 that a NULL column reads as, show empty.
    void setDate(const QDate &d);
    bool isEmpty() const { return date().isNull(); }
    void clearDate() { setDate(QDate()); }

    void setTodayButton(bool on);
    bool hasTodayButton() const { return todayOn_; }
    void setCalendarButton(bool on);

    QAction *clearAction() const { return clear_; }
    QAction *todayAction() const { return today_; }
    QAction *calendarAction() const { return calendar_; }

    // dd/mm/yyyy, also d/m/yyyy, dd/mm/yy, ddmmyyyy and ddmmyy; null when not a date.
    static QDate parse(const QString &text);
    static QString format(const QDate &d); // "" for a null date or the zero day
    static bool isZeroDay(const QDate &d) { return d == QDate(1899, 12, 30); }

signals:
    void dateChanged(const QDate &date);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void onTextEdited(const QString &text);
    void normalize();
    bool complaining_ = false;
    void showCalendar();
    void placeButtons();

    QAction *clear_ = nullptr;
    QAction *today_ = nullptr;
    QAction *calendar_ = nullptr;
    QFrame *popup_ = nullptr;
    QCalendarWidget *calendarWidget_ = nullptr;
    bool todayOn_ = false;
    bool calendarOn_ = true;
    int lastLength_ = 0;
    QDate lastDate_;
};
