#pragma once
// A drop-down whose every entry carries a hidden code (a record's id), kept in a list of
// its own at the same position. Forms fill it with (text, code) pairs and read or select
// the entry by code. Entries must be added and removed only through AppendItem,
// RemoveItem, Clear and ClearItem, or the two lists drift apart.
#include <QComboBox>
#include <QElapsedTimer>
#include <QStringList>

class TMyComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString CodigoIndex READ CodigoIndex WRITE setCodigoIndex)
    Q_PROPERTY(QStringList Codigos READ Codigos WRITE setCodigos)
public:
    explicit TMyComboBox(QWidget *parent = nullptr);

    // Entries and text emptied, nothing selected, codes emptied.
    void Clear();
    void AppendItem(const QString &item, const QString &codigo);
    void RemoveItem(int index);
    // Entries and codes emptied; an editable box keeps the text it shows.
    void ClearItem();
    // Batch filling without repaints; calls nest.
    void BeginUpdate();
    void EndUpdate();

    // The code of the selected entry, or "" when nothing is selected.
    QString CodigoIndex() const;
    // Selects the first entry with exactly this code; nothing selected when none has it.
    void setCodigoIndex(const QString &codigo);

    const QStringList &Codigos() const { return FCodigos; }
    // Copies the given codes into the owned list.
    void setCodigos(const QStringList &codigos);

protected:
    // Typing picks the first entry whose text starts with what was typed so far (letter
    // case and accents aside; spaces count, so "Sala de reun" finds a name whole); a pause
    // starts a new search. Space never opens the list (Alt+Down and F4 do), and Tab
    // always leaves.
    void keyPressEvent(QKeyEvent *e) override;

private:
    QStringList FCodigos;
    QString typed_;
    QElapsedTimer lastKey_;
    int updateDepth_ = 0;
};
