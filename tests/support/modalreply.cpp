// Reading and answering a box that is up: Qt Widgets only, so that the
// libraries preloaded into a program under test use it too.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "modal.h"

namespace zuvtest {

namespace modal {

bool isBox(QWidget *w)
{
    return qobject_cast<QMessageBox *>(w) || w->inherits("QQestion");
}

Seen describe(QWidget *w)
{
    Seen box;
    box.seen = true;
    box.title = w->windowTitle();
    if (auto *mb = qobject_cast<QMessageBox *>(w)) {
        box.text = mb->text();
        box.icon = mb->icon();
        return box;
    }
    // A question box creates its text label before its title label.
    const QList<QLabel *> labels = w->findChildren<QLabel *>();
    if (!labels.isEmpty())
        box.text = labels.first()->text();
    return box;
}

} // namespace modal

QString menuSnapshot(QWidget *window)
{
    QStringList menus;
    auto *bar = window->findChild<QMenuBar *>();
    for (QAction *a : bar ? bar->actions() : QList<QAction *>()) {
        if (!a->isVisible())
            continue;
        QString item = a->text();
        QMenu *m = a->menu();
        if (m && m->objectName() != "menu_edit" && m->objectName() != "menu_help") {
            QStringList entries;
            for (QAction *e : m->actions())
                if (e->isVisible() && !e->isSeparator())
                    entries << e->text();
            item += "[" + entries.join(',') + "]";
        }
        menus << item;
    }
    return menus.join(' ');
}

namespace modal {

void reply(QWidget *w, QMessageBox::StandardButton button)
{
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        QAbstractButton *b = button == QMessageBox::NoButton ? nullptr : box->button(button);
        if (!b)
            b = box->defaultButton();
        if (!b)
            b = box->escapeButton();
        if (!b && !box->buttons().isEmpty())
            b = box->buttons().first();
        if (b)
            b->click();
        else
            box->reject();
        return;
    }
    if (isBox(w)) {
        // a question box: its yes/OK button is created before its cancel button
        const QList<QPushButton *> buttons = w->findChildren<QPushButton *>();
        const bool yes = button == QMessageBox::NoButton || button == QMessageBox::Ok || button == QMessageBox::Yes;
        const int index = yes ? 0 : 1;
        if (index < buttons.size()) {
            buttons.at(index)->click();
            return;
        }
    }
    if (auto *d = qobject_cast<QDialog *>(w))
        d->reject();
    else
        w->close();
}

// Popup dialogs (Qt::Popup) are not "modal widgets" for Qt; one that is open
// lies over any modal dialog.
QWidget *top()
{
    QWidget *w = QApplication::activePopupWidget();
    return w ? w : QApplication::activeModalWidget();
}

} // namespace modal
} // namespace zuvtest
