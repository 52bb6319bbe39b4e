/*
 * Popup question dialog that closes only through its own two buttons or their keys: Return or
 * Enter answers 1, Backspace answers 0, and any other close is ignored. With information set, it
 * shows a single OK button.
 */
#include "qqestion.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QQestion::QQestion(QWidget *parent, bool information)
    : QDialog(parent, Qt::Popup)
{
    setSizeGripEnabled(true);
    buttonRow = new QHBoxLayout;
    mainLayout = new QVBoxLayout;
    yesButton = new QPushButton(tr("ТАК [Enter]"), this);
    cancelButton = new QPushButton(tr("ВІДМІНИТИ [Bakspace]"), this);
    textLabel = new QLabel(this);
    titleLabel = new QLabel(this);
    titleLabel->setFrameShape(QFrame::StyledPanel);
    titleLabel->setFrameShadow(QFrame::Sunken);

    buttonRow->addWidget(cancelButton);
    buttonRow->addWidget(yesButton);
    mainLayout->addWidget(titleLabel);
    mainLayout->addWidget(textLabel);
    mainLayout->addLayout(buttonRow);
    setLayout(mainLayout);

    // Filtering the dialog and both buttons catches keys before a focused button can act on them
    // itself.
    installEventFilter(this);
    cancelButton->installEventFilter(this);
    yesButton->installEventFilter(this);

    connect(yesButton, &QPushButton::clicked, this, &QQestion::ok);
    connect(cancelButton, &QPushButton::clicked, this, &QQestion::canc);

    // Cancel is hidden, yet Backspace still cancels through the event filter.
    if (information) {
        yesButton->setText("OK");
        cancelButton->hide();
    }
}

QQestion::~QQestion() = default;

int QQestion::exec(QString title, QString text)
{
    setModal(true);
    setWindowTitle(title);
    titleLabel->setText(title);
    textLabel->setText(text);
    textLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Dialog, text and title are limited to half the desktop width and wrap within it.
    const int half = QApplication::desktop()->width() / 2;
    setMaximumWidth(half);
    textLabel->setMaximumWidth(half);
    titleLabel->setMaximumWidth(half);
    textLabel->setWordWrap(true);
    titleLabel->setWordWrap(true);
    return QDialog::exec();
}

int QQestion::question(QWidget *parent, QString title, QString text, bool information)
{
    QQestion q(parent, information);
    return q.exec(title, text);
}

void QQestion::ok()
{
    setResult(1);
    // closeEvent accepts a close only once this flag is set.
    closedByButton = true;
    done(1);
}

void QQestion::canc()
{
    setResult(0);
    closedByButton = true;
    done(0);
}

bool QQestion::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress
        && (watched == this || watched == yesButton || watched == cancelButton)) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
            ok();
        else if (ke->key() == Qt::Key_Backspace)
            canc();
        // Every key press on these objects is consumed, so keys other than Return, Enter and
        // Backspace do nothing.
        ke->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void QQestion::closeEvent(QCloseEvent *event)
{
    // Closes from outside the buttons are refused until a button has answered.
    if (!closedByButton) {
        event->ignore();
        return;
    }
    event->accept();
    QDialog::closeEvent(event);
}
