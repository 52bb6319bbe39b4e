#pragma once
// The one way the tests answer a box: a message box (QMessageBox) or the
// programs' own question box (QQestion). Arm it right before the step that
// is to ask; the answer comes from a timer, also inside the box's own loop.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace zuvtest {

// What a box showed.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString line() const { return title + "|" + text; }
};

// A message box or a question box.
bool isBox(QWidget *w);

// Title, text and icon of a message box or a question box; of another window
// its title and the text of its first label.
SeenBox describeBox(QWidget *w);

// The shown menus of a window's menu bar, " " between them; the menus that
// permissions drive (not "menu_edit", "menu_help") with their shown entries
// as "title[entry,entry]".
QString menuSnapshot(QWidget *window);

// Answers a box that is up, as answerNextBox does (for a test that looks at
// the screen while the box is up).
void answerBox(QWidget *box, QMessageBox::StandardButton button = QMessageBox::NoButton);

// Answers the next modal box and keeps what it showed; a dialog that is up
// when it is called is passed over (the box will come from it).
// A message box gets the given button; for NoButton, or a button it lacks
// (a warning says so), its default, else its escape, else its first button.
// A question box gets its yes/OK button for NoButton, Ok and Yes, its cancel
// button otherwise. Any other window is closed. `then` runs once the answer
// is given (e.g. to arm the answer to the box that follows).
void answerNextBox(QMessageBox::StandardButton button, SeenBox *seen, int timeoutMs = 5000,
                   std::function<void()> then = nullptr);
// The same, adding "title|text" of the box to *seen.
void answerNextBox(QMessageBox::StandardButton button = QMessageBox::NoButton, QStringList *seen = nullptr,
                   int timeoutMs = 5000, std::function<void()> then = nullptr);

} // namespace zuvtest
