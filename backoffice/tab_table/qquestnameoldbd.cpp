/*
 * Shows a combo of the given database names and one import button. The button closes the dialog
 * with result 1, while a close through the frame is accepted and leaves the result as it was. The
 * caller reads the choice from cb.
 */
#include "qquestnameoldbd.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

QQuestNameOldBD::QQuestNameOldBD(const QStringList &names, QWidget *parent) : QDialog(parent)
{
    const QString title = QString::fromUtf8("Ведіть ім'я БД попередньої версії.");
    setWindowTitle(title);
    setMinimumWidth(fontMetrics().horizontalAdvance(title) + 80);
    cb = new QComboBox(this);
    cb->addItems(names);
    bt = new QPushButton(tr("і м п о р т у в а т и"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cb);
    layout->addWidget(bt);
    connect(bt, &QPushButton::clicked, this, &QQuestNameOldBD::Ok);
}

QQuestNameOldBD::~QQuestNameOldBD() = default;

void QQuestNameOldBD::Ok()
{
    done(1);
}

void QQuestNameOldBD::closeEvent(QCloseEvent *event)
{
    event->accept();
}
