/*
 * Keeps a check box on each row of the box's item model and keeps row 0 in step with the others.
 * Setting row 0 sets every other row the same way, and changing any other row checks row 0 only
 * when all the rest are checked. Each change rebuilds the summary text, elides it to the box's
 * width and paints it over the box in place of the current item. listTexts caches the checked
 * texts and their UserRole data until rows are inserted or a check changes. The itemChanged
 * handler is detached while it sets checks itself, so its own writes do not re-enter it.
 */
#include "qchekedcombobox.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

QChekedComboBox::QChekedComboBox(QWidget *parent)
    : QComboBox(parent)
{
    // The box's own model is a QStandardItemModel; make sure of it.
    if (!qobject_cast<QStandardItemModel *>(model()))
        setModel(new QStandardItemModel(this));
    // Rows added later, by addItem or directly through the model, are made checkable and unchecked
    // as they arrive.
    connect(model(), &QAbstractItemModel::rowsInserted, this, &QChekedComboBox::slotModelRowsInserted);
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 1px }"));
}

QChekedComboBox::~QChekedComboBox() = default;

QStandardItem *QChekedComboBox::row(int r) const
{
    auto *m = qobject_cast<QStandardItemModel *>(model());
    return m ? m->item(r, 0) : nullptr;
}

void QChekedComboBox::listen(bool on)
{
    auto *m = qobject_cast<QStandardItemModel *>(model());
    if (!m)
        return;
    if (on)
        connect(m, &QStandardItemModel::itemChanged, this, &QChekedComboBox::slotModelItemChanged,
                Qt::UniqueConnection);
    else
        disconnect(m, &QStandardItemModel::itemChanged, this, &QChekedComboBox::slotModelItemChanged);
}

void QChekedComboBox::slotModelRowsInserted(const QModelIndex &, int start, int end)
{
    // setCheckState emits itemChanged; with the handler detached, new rows do not rebuild the
    // summary one at a time.
    listen(false);
    for (int r = start; r <= end; ++r)
        if (QStandardItem *item = row(r)) {
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            item->setCheckState(Qt::Unchecked);
        }
    listen(true);
    // The cached lists are stale now and are rebuilt by the next listTexts.
    dirty = true;
}

void QChekedComboBox::slotModelItemChanged(QStandardItem *item)
{
    displayText.clear();
    const int rows = count();
    listen(false);
    // Row 0 drives the others. Unchecking it while rows 1 and 2 are checked unchecks both and
    // leaves the summary empty.
    if (item->row() == 0) {
        const Qt::CheckState state = item->checkState();
        if (state != Qt::Unchecked)
            displayText = item->text();
        for (int r = 1; r < rows; ++r)
            row(r)->setCheckState(state);
    } else {
        // Row 0 is set checked first and unchecked by the first unchecked row. With "A" checked
        // and "B" unchecked, row 0 ends unchecked and the summary is "A, ". With both checked, the
        // summary is row 0's own text.
        QStandardItem *all = row(0);
        all->setCheckState(Qt::Checked);
        for (int r = 1; r < rows; ++r) {
            if (row(r)->checkState() != Qt::Unchecked)
                displayText += row(r)->text() + ", ";
            else
                all->setCheckState(Qt::Unchecked);
        }
        if (all->checkState() != Qt::Unchecked)
            displayText = all->text();
    }
    listen(true);
    updateDisplayText();
    dirty = true;
    update();
}

void QChekedComboBox::setChekedItem(int index, Qt::CheckState state)
{
    if (QStandardItem *item = row(index))
        item->setCheckState(state == Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
}

bool QChekedComboBox::isAllSelect() const
{
    QStandardItem *all = row(0);
    return !all || all->checkState() != Qt::Unchecked;
}

QStringList QChekedComboBox::listTexts()
{
    // The cached texts are returned until rows are inserted or a check changes.
    if (!dirty)
        return checkedTexts;
    checkedTexts.clear();
    checkedUserData.clear();
    for (int r = 0; r < count(); ++r)
        if (row(r)->checkState() == Qt::Checked) {
            checkedTexts << row(r)->text();
            checkedUserData << row(r)->data(Qt::UserRole).toString();
        }
    dirty = false;
    return checkedTexts;
}

QStringList QChekedComboBox::listData(int role)
{
    if (role == Qt::UserRole) {
        listTexts();
        return checkedUserData;
    }
    // Roles other than UserRole are not cached and are read again on every call.
    checkedRoleData.clear();
    for (int r = 0; r < count(); ++r)
        if (row(r)->checkState() == Qt::Checked)
            checkedRoleData << row(r)->data(role).toString();
    return checkedRoleData;
}

void QChekedComboBox::updateDisplayText()
{
    // 26 pixels of the width are kept free of text. Resizing calls this again, so the elision
    // follows the width.
    elidedText = fontMetrics().elidedText(displayText, Qt::ElideRight, width() - 26);
}

void QChekedComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The current item's text is cleared so the style draws only the frame and arrow, and the
    // summary is not drawn over it.
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // adjusted takes offsets, so the right margin of -22 pulls the text's right edge 22 pixels in
    // from the box's edge.
    painter.drawText(rect().adjusted(textMargins.left(), textMargins.top(), textMargins.right(),
                                     textMargins.bottom()),
                     Qt::AlignLeft | Qt::AlignVCenter, elidedText);
}

void QChekedComboBox::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    updateDisplayText();
}
