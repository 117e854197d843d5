#pragma once
// An integer spin box over the whole 64-bit range: a column that holds more than 32 bits
// shows and keeps its value (QSpinBox stops at int).
#include <QAbstractSpinBox>
#include <limits>

class LongSpinBox : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(qlonglong value READ value WRITE setValue NOTIFY valueChanged USER true)
public:
    explicit LongSpinBox(QWidget *parent = nullptr);

    qint64 value() const { return value_; }
    void setValue(qint64 v);
    static constexpr qint64 minimum() { return std::numeric_limits<qint64>::min(); }
    static constexpr qint64 maximum() { return std::numeric_limits<qint64>::max(); }

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

signals:
    void valueChanged(qint64 value);

protected:
    StepEnabled stepEnabled() const override;

private:
    void takeText(const QString &text);
    qint64 value_ = 0;
};
