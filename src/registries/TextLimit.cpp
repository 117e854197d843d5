#include "TextLimit.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QToolTip>

namespace
{
// The last grapheme boundary at or before pos in s.
int boundaryAtOrBefore(const QString &s, int pos)
{
    if (pos <= 0)
        return 0;
    if (pos >= s.size())
        return int(s.size());
    // A character never spans more than a few dozen code units; looking only that far
    // keeps a cut of a huge text cheap.
    const int from = qMax(0, pos - 64);
    const QString window = s.mid(from, pos - from + 64);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, window);
    f.setPosition(pos - from);
    if (f.isAtBoundary())
        return pos;
    const int p = int(f.toPreviousBoundary());
    return p <= 0 ? from : from + p;
}
} // namespace

int wholeCharsLength(const QString &s, int max)
{
    if (max < 0)
        return 0;
    if (s.size() <= max)
        return int(s.size());
    return boundaryAtOrBefore(s, max);
}

QString limitHint(int max)
{
    return QStringLiteral("Limite de %1 caracteres atingido.").arg(max);
}

namespace
{
// Shown at once under the edit, not only when the mouse rests on it.
void showHint(QWidget *w)
{
    if (w->hasFocus() && !w->toolTip().isEmpty())
        QToolTip::showText(w->mapToGlobal(QPoint(0, w->height())), w->toolTip(), w);
}
} // namespace

// ---- line edit

namespace
{
// A full edit's tooltip gives its limit (shown at once when it becomes full); one with room
// again has none.
void setFullHint(QWidget *w, bool full, int max)
{
    const QString tip = full ? limitHint(max) : QString();
    if (tip == w->toolTip())
        return;
    w->setToolTip(tip);
    if (full)
        showHint(w);
    else
        QToolTip::hideText();
}
} // namespace

LimitedLineEdit::LimitedLineEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &LimitedLineEdit::updateHint);
}

void LimitedLineEdit::updateHint()
{
    setFullHint(this, maxLength() < 32767 && text().size() >= maxLength(), maxLength());
}

void LimitedLineEdit::setLimitedText(const QString &text)
{
    setText(text.left(wholeCharsLength(text, maxLength())));
}

int LimitedLineEdit::room() const
{
    return maxLength() - int(text().size()) + int(selectedText().size());
}

void LimitedLineEdit::keyPressEvent(QKeyEvent *e)
{
    QString incoming;
    if (e->matches(QKeySequence::Paste) && !isReadOnly())
        incoming = QApplication::clipboard()->text().split('\n').first(); // one line, as a paste gives
    else if (!e->text().isEmpty() && QChar::isPrint(e->text().toUcs4().value(0)) && !isReadOnly())
        incoming = e->text();
    if (!insertCut(incoming))
        return QLineEdit::keyPressEvent(e);
    e->accept();
}

bool LimitedLineEdit::insertCut(const QString &incoming)
{
    if (incoming.isEmpty() || incoming.size() <= room())
        return false;
    showHint(this);
    const int n = wholeCharsLength(incoming, room());
    if (n > 0)
        insert(incoming.left(n));
    return true;
}

void LimitedLineEdit::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu *menu = createStandardContextMenu();
    // Qt names no action: its Paste is the entry that shows the paste key.
    const QString pasteKey = QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction *a : menu->actions()) {
        if (!a->text().endsWith(pasteKey))
            continue;
        disconnect(a, &QAction::triggered, nullptr, nullptr);
        connect(a, &QAction::triggered, this, [this] {
            const QString incoming = QApplication::clipboard()->text().split('\n').first();
            if (!insertCut(incoming))
                paste();
        });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void LimitedLineEdit::dropEvent(QDropEvent *e)
{
    const QString incoming = e->mimeData()->text().split('\n').first();
    if (isReadOnly() || !e->mimeData()->hasText() || incoming.size() <= room())
        return QLineEdit::dropEvent(e);
    // Dropped where the pointer is, cut at whole characters.
    setCursorPosition(cursorPositionAt(e->position().toPoint()));
    deselect();
    insertCut(incoming);
    e->acceptProposedAction();
}

// ---- memo

LimitedMemo::LimitedMemo(int maxLength, QWidget *parent) : QPlainTextEdit(parent), max_(maxLength)
{
    if (max_ > 0) {
        connect(this, &QPlainTextEdit::textChanged, this, &LimitedMemo::dropExcess);
        connect(this, &QPlainTextEdit::textChanged, this, &LimitedMemo::updateHint);
    }
}

void LimitedMemo::updateHint()
{
    setFullHint(this, document()->characterCount() - 1 >= max_, max_);
}

void LimitedMemo::insertFromMimeData(const QMimeData *source)
{
    if (max_ <= 0 || !source || !source->hasText())
        return QPlainTextEdit::insertFromMimeData(source);
    const QTextCursor c = textCursor();
    const int room = max_ - int(document()->characterCount() - 1) + (c.selectionEnd() - c.selectionStart());
    const QString text = source->text();
    insertPlainText(text.left(wholeCharsLength(text, qMax(0, room))));
    ensureCursorVisible();
}

void LimitedMemo::dropExcess()
{
    const QString all = toPlainText();
    const int excess = int(all.size()) - max_;
    if (excess <= 0)
        return;
    QTextCursor c = textCursor();
    const int end = c.position() >= excess ? c.position() : int(all.size());
    // The cut starts on a whole character, so it may take a little more than the excess.
    const int start = boundaryAtOrBefore(all, end - excess);
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    setTextCursor(c);
}
