/*
 * Keeps a 64-bit value beside the text of the line edit. Typing reaches the value through
 * takeText(), while setValue() and stepping rewrite the text; textEdited fires only for the user's
 * edits, so the two paths don't loop. Text that is no number yet leaves the last value in place.
 */
#include "LongSpinBox.h"
#include <QLineEdit>

LongSpinBox::LongSpinBox(QWidget *parent) : QAbstractSpinBox(parent)
{
    lineEdit()->setText("0");
    connect(lineEdit(), &QLineEdit::textEdited, this, &LongSpinBox::takeText);
}

void LongSpinBox::setValue(qint64 v)
{
    const bool changed = v != value_;
    value_ = v;
    lineEdit()->setText(QString::number(v));
    if (changed)
        emit valueChanged(v);
}

void LongSpinBox::takeText(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok && v != value_) {
        value_ = v;
        emit valueChanged(v);
    }
}

void LongSpinBox::stepBy(int steps)
{
    // Saturates at the ends instead of wrapping.
    qint64 v = value_;
    // The limit is moved by the steps so the comparison can't overflow: at maximum() - 2 with 5
    // steps, v exceeds maximum() - 5 and becomes maximum().
    if (steps > 0)
        v = v > maximum() - steps ? maximum() : v + steps;
    else if (steps < 0)
        v = v < minimum() - steps ? minimum() : v + steps;
    setValue(v);
    selectAll();
}

QValidator::State LongSpinBox::validate(QString &input, int &) const
{
    const QString t = input.trimmed();
    if (t.isEmpty() || t == "-" || t == "+")
        return QValidator::Intermediate;
    bool ok = false;
    t.toLongLong(&ok);
    return ok ? QValidator::Acceptable : QValidator::Invalid;
}

void LongSpinBox::fixup(QString &input) const
{
    // Unfinished input such as "-" falls back to the last value.
    input = QString::number(value_);
}

QAbstractSpinBox::StepEnabled LongSpinBox::stepEnabled() const
{
    StepEnabled e;
    if (value_ > minimum())
        e |= StepDownEnabled;
    if (value_ < maximum())
        e |= StepUpEnabled;
    return e;
}
