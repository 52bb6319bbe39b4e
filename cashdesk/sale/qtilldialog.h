#pragma once
// The till's keyboard dialogs: shown as a popup over everything, and closed
// only once one of their own keys or buttons has decided the result.
#include <QCloseEvent>
#include <QDialog>

class QTillDialog : public QDialog
{
public:
    using QDialog::QDialog;

protected:
    // Application-modal popup, outside the window manager, on top; `focus`
    // gets the keyboard. Runs the dialog and returns its result.
    int runPopup(QWidget *focus, Qt::WindowFlags flags = Qt::Popup | Qt::X11BypassWindowManagerHint
                                                           | Qt::WindowStaysOnTopHint)
    {
        setWindowModality(Qt::ApplicationModal);
        setWindowFlags(flags);
        activateWindow();
        setFocus();
        focus->setFocus();
        return QDialog::exec();
    }
    // done() keeps the result: the base close handling would reject.
    void finish(int result)
    {
        may_close = true;
        done(result);
    }
    void closeEvent(QCloseEvent *e) override
    {
        if (!may_close)
            e->ignore();
        else
            QDialog::closeEvent(e);
    }

    bool may_close = false;
};
