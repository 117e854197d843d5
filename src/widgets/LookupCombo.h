#pragma once
// A drop-down list over the rows of a Dataset: the open list shows some of its columns
// side by side without a header, the closed box shows one column, and the value is the
// row's key (an id). Rows are listed in the Dataset's order.
#include <QComboBox>
#include <QElapsedTimer>
#include <QStringList>
#include <QVariant>

class Dataset;
class DatasetModel;
class QTableView;

class LookupCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit LookupCombo(QWidget *parent = nullptr);

    void setSource(Dataset *ds, const QString &keyField, const QStringList &listFields, const QString &displayField);
    Dataset *source() const { return ds_; }

    // The chosen row's key; invalid when no row is chosen.
    QVariant value() const;
    // Chooses the row with this key; none when no row has it.
    void setValue(const QVariant &key);

    void showPopup() override;

protected:
    // Typing searches the text shown in the box, whatever column the list starts on.
    void keyPressEvent(QKeyEvent *e) override;

private:
    QString search_;
    QElapsedTimer searchTime_;
    Dataset *ds_ = nullptr;
    DatasetModel *model_ = nullptr;
    QTableView *view_ = nullptr;
    QString keyField_;
};
