#include "MyComboBox2022.h"
#include <QApplication>
#include <QKeyEvent>

namespace
{
// Letters without accents and in lower case, for matching what a clerk types.
QString plain(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c.toCaseFolded());
    return out;
}
} // namespace

TMyComboBox::TMyComboBox(QWidget *parent) : QComboBox(parent) {}

void TMyComboBox::Clear()
{
    clear();
    if (isEditable())
        clearEditText();
    FCodigos.clear();
}

void TMyComboBox::AppendItem(const QString &item, const QString &codigo)
{
    // Adding to an empty box must not pick its first entry: the form decides what is chosen.
    const bool none = currentIndex() < 0;
    addItem(item);
    FCodigos.append(codigo);
    if (none)
        setCurrentIndex(-1);
}

void TMyComboBox::RemoveItem(int index)
{
    removeItem(index);
    // QComboBox ignores an index outside its list; keep the codes in step with it.
    if (index >= 0 && index < FCodigos.size())
        FCodigos.removeAt(index);
}

void TMyComboBox::ClearItem()
{
    // An editable box would lose its text with the entries; keep it as typed.
    const QString text = isEditable() ? currentText() : QString();
    clear();
    if (isEditable())
        setEditText(text);
    FCodigos.clear();
}

void TMyComboBox::BeginUpdate()
{
    if (updateDepth_++ == 0)
        setUpdatesEnabled(false);
}

void TMyComboBox::EndUpdate()
{
    if (updateDepth_ == 0)
        return;
    if (--updateDepth_ == 0) {
        setUpdatesEnabled(true);
        update();
    }
}

QString TMyComboBox::CodigoIndex() const
{
    const int i = currentIndex();
    return i < 0 ? QString() : FCodigos.value(i);
}

void TMyComboBox::setCodigoIndex(const QString &codigo)
{
    setCurrentIndex(-1);
    const int n = qMin(count(), int(FCodigos.size()));
    for (int i = 0; i < n; ++i) {
        if (FCodigos.at(i) == codigo) {
            setCurrentIndex(i);
            return;
        }
    }
}

void TMyComboBox::setCodigos(const QStringList &codigos)
{
    FCodigos = codigos; // the caller's list stays its own (copy on write)
}

void TMyComboBox::keyPressEvent(QKeyEvent *e)
{
    const QString text = e->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (isEditable() || !printable) {
        if (e->key() == Qt::Key_Backspace && !isEditable() && !typed_.isEmpty()) {
            typed_.chop(1);
            lastKey_.restart();
            e->accept();
            return;
        }
        QComboBox::keyPressEvent(e);
        return;
    }
    if (!lastKey_.isValid() || lastKey_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    lastKey_.restart();
    // A space before anything was typed has nothing to extend.
    if (typed_.isEmpty() && text.trimmed().isEmpty()) {
        e->accept();
        return;
    }
    typed_ += text;
    const QString wanted = plain(typed_);
    for (int i = 0; i < count(); ++i) {
        if (plain(itemText(i)).startsWith(wanted)) {
            setCurrentIndex(i);
            break;
        }
    }
    e->accept();
}
