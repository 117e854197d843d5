#pragma once
// Edits whose length limit never splits a character: what does not fit is cut at the last
// whole character (a surrogate pair or a letter with its combining marks stays together),
// and a paste is cut before it is inserted, so even a huge one costs only what fits.
#include <QLineEdit>
#include <QPlainTextEdit>

// The length of the longest start of s, at most max code units, that ends on a whole
// character.
int wholeCharsLength(const QString &s, int max);

class LimitedLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    // Sets the text cut at whole characters to the edit's limit.
    void setLimitedText(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    int room() const; // code units left for an insertion over the selection
};

class LimitedMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    LimitedMemo(int maxLength, QWidget *parent = nullptr);
    int maxLength() const { return max_; }

protected:
    void insertFromMimeData(const QMimeData *source) override;

private:
    void dropExcess(); // after typing: what passed the limit, before the cursor
    int max_;
};
