#pragma once
// Cells of a list tab driven as its view drives them.
#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QModelIndex>
#include <QString>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

namespace tabcells {

inline QAbstractItemModel *model(QWidget *tab)
{
    return tab->findChild<QTableView *>()->model();
}

// Commits text (or, for a kind box, its last entry) through the view's
// delegate the way the view does when an editor closes.
inline void commitCell(QWidget *tab, int r, int c, const QString &text)
{
    auto *view = tab->findChild<QTableView *>();
    const QModelIndex index = model(tab)->index(r, c);
    QAbstractItemDelegate *d = view->itemDelegate();
    QWidget *editor = d->createEditor(view->viewport(), QStyleOptionViewItem(), index);
    QVERIFY(editor);
    d->setEditorData(editor, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(text);
    else if (auto *box = qobject_cast<QComboBox *>(editor))
        box->setCurrentIndex(box->count() - 1);
    d->setModelData(editor, model(tab), index);
    delete editor;
}

} // namespace tabcells
