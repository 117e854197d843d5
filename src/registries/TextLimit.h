#pragma once
// Edits whose length limit never splits a character: what does not fit is cut at the last
// whole character (a surrogate pair or a letter with its combining marks stays together),
// and a paste is cut before it is inserted, so even a huge one costs only what fits.
#include <QLineEdit>
#include <QPlainTextEdit>

// The length of the longest start of s, at most max code units, that ends on a whole
// character.
int wholeCharsLength(const QString &s, int max);

// The limit in words, for the hint an edit gives when it is full.
QString limitHint(int max);

// A full edit says so: its tooltip gives the limit, and a key it cannot take shows it.
class LimitedLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit LimitedLineEdit(QWidget *parent = nullptr);
    // Sets the text cut at whole characters to the edit's limit.
    void setLimitedText(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    // The menu's Paste and a drop go through the same cut as Ctrl+V.
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    int room() const; // code units left for an insertion over the selection
    // Inserts what fits of incoming over the selection; false when all of it fits (the
    // caller lets the edit insert it the usual way).
    bool insertCut(const QString &incoming);
    void updateHint();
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
    void updateHint();
    int max_;
};
