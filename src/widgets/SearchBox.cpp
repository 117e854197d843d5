#include "SearchBox.h"
#include "GridModel.h"
#include "data/DatasetSearch.h"
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

SearchBox::SearchBox(QWidget *scope, QWidget *parent) : QWidget(parent), edit_(new QLineEdit(this))
{
    setObjectName(QStringLiteral("boxLocalizar"));
    edit_->setObjectName(QStringLiteral("edLocalizar"));
    edit_->setPlaceholderText(QStringLiteral("código ou descrição"));
    edit_->setClearButtonEnabled(true);
    edit_->setMaximumWidth(320);
    edit_->installEventFilter(this);
    auto *label = new QLabel(QStringLiteral("Localizar"), this);
    label->setBuddy(edit_);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 2, 4, 2);
    lay->addWidget(label);
    lay->addWidget(edit_, 1);
    lay->addStretch();
    connect(edit_, &QLineEdit::textChanged, this, &SearchBox::textChanged);

    // The main window shows one form at a time: Ctrl+F belongs to the one in sight, wherever
    // the focus is (the navigation buttons too).
    auto *find = new QShortcut(QKeySequence::Find, scope ? scope : this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        edit_->setFocus(Qt::ShortcutFocusReason);
        edit_->selectAll();
    });
}

void SearchBox::attach(DatasetSearch *search)
{
    connect(this, &SearchBox::textChanged, search, &DatasetSearch::setText);
}

void SearchBox::attach(GridModel *model)
{
    edit_->setPlaceholderText(QStringLiteral("texto em qualquer coluna"));
    connect(this, &SearchBox::textChanged, model, &GridModel::setSearchText);
}

QString SearchBox::text() const
{
    return edit_->text();
}

void SearchBox::clear()
{
    edit_->clear();
}

bool SearchBox::eventFilter(QObject *watched, QEvent *event)
{
    // Esc empties a box that holds a text; an empty box leaves Esc to the form.
    if (watched == edit_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !edit_->text().isEmpty()) {
        edit_->clear();
        return true;
    }
    if (watched == edit_ && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !edit_->text().isEmpty()) {
        event->accept(); // ahead of any Esc shortcut of the form
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
