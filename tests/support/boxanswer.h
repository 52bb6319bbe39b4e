#pragma once
// Answers the next QMessageBox with a chosen button and keeps "title|text"
// of it; arm it right before the step that is to ask.
#include <QAbstractButton>
#include <QMessageBox>
#include <QStringList>
#include <memory>

#include "testsupport.h"

namespace zuvtest {

inline void answerNextBox(QMessageBox::StandardButton button, QStringList *seen = nullptr, int timeoutMs = 5000)
{
    onNextModal(
        [button, seen](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box) {
                w->close();
                return;
            }
            if (seen)
                *seen << box->windowTitle() + "|" + box->text();
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->reject();
        },
        timeoutMs);
}

} // namespace zuvtest
