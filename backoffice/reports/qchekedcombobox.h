#pragma once
// A combo box whose items carry check boxes. Row 0 stands for "all": it is
// checked exactly when every other row is. The closed box shows the text of
// row 0 when all are checked, else the checked texts, each followed by ", ".
#include <QComboBox>
#include <QStringList>

class QStandardItem;

class QChekedComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit QChekedComboBox(QWidget *parent = nullptr);
    ~QChekedComboBox() override;

    // A partial state checks the row fully.
    void setChekedItem(int index, Qt::CheckState state);
    // Row 0 is checked; an empty box (nothing could be read) counts as all.
    bool isAllSelect() const;
    QStringList listTexts();
    QStringList listData(int role);
    void updateDisplayText();
    QString summary() const { return displayText; }
    QString shownText() const { return elidedText; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slotModelRowsInserted(const QModelIndex &parent, int start, int end);
    void slotModelItemChanged(QStandardItem *item);

private:
    QStandardItem *row(int r) const;
    void listen(bool on);

    bool dirty = false;
    QStringList checkedTexts;
    QStringList checkedUserData;
    QStringList checkedRoleData;
    QString displayText;
    QString elidedText;
    QMargins textMargins{4, 1, -22, 0};
};
