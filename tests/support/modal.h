#pragma once
// The one way the tests meet a modal window: a message box (QMessageBox), the
// programs' own question box (QQestion) or a dialog. Arm an answer right
// before the step that is to open the window; it comes from a timer, also
// inside the window's own loop. A box left unanswered fails the test after
// ZUV_TEST_BOX_GRACE_MS (the box guard of testsupport.cpp).
//   modal::answer(button, &seen)  answers the next box with a button
//   modal::onNext(fn)             runs fn on the next modal window while it is up
//   modal::Recorder r             answers and keeps every box while it lives
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>

class QWidget;

namespace zuvtest {

// The shown menus of a window's menu bar, " " between them; the menus that
// permissions drive (not "menu_edit", "menu_help") with their shown entries
// as "title[entry,entry]".
QString menuSnapshot(QWidget *window);

namespace modal {

// What a box showed.
struct Seen {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString line() const { return title + "|" + text; }
};

// ---- a window that is up (Qt Widgets only: the libraries preloaded into a
// program under test use these too)

// A message box or a question box.
bool isBox(QWidget *w);
// Title, text and icon of a message box or a question box; of another window
// its title and the text of its first label.
Seen describe(QWidget *w);
// Answers a box that is up. A message box gets the given button; for
// NoButton, or a button it lacks, its default, else its escape, else its first
// button. A question box gets its yes/OK button for NoButton, Ok and Yes, its
// cancel button otherwise. Any other window is closed.
void reply(QWidget *w, QMessageBox::StandardButton button = QMessageBox::NoButton);
// The modal widget on top: an open popup, else the active modal widget.
QWidget *top();

// ---- the next window

// Calls fn with the first shown window `find` gives within timeoutMs
// (`what` names the wait in the warning when none came), giving up at once
// when `awaited` is given and destroyed; returns at once.
void when(std::function<QWidget *()> find, std::function<void(QWidget *)> fn, int timeoutMs, const char *what,
          QObject *awaited = nullptr);

// Calls fn with the next modal widget (dialog, box) while it is up; `skip`,
// when given, is passed over (the dialog a box is awaited from).
void onNext(std::function<void(QWidget *)> fn, int timeoutMs = 5000, QWidget *skip = nullptr);

// Calls fn with the next modal widget of class T (others that come first are
// left to other answers).
template <class T>
void onNextOf(std::function<void(T *)> fn, int timeoutMs = 5000)
{
    when([] { return qobject_cast<T *>(top()); }, [fn](QWidget *w) { fn(static_cast<T *>(w)); }, timeoutMs,
         "modal::onNextOf: no such window appeared");
}

// Calls fn once `target` is shown as the active modal widget (other modal
// boxes that come first are left to other answers).
void whenShown(QWidget *target, std::function<void()> fn, int timeoutMs = 10000);

// Answers the next box with reply() and keeps what it showed; a dialog that
// is up when it is called is passed over (the box will come from it). A
// button the box lacks gets a warning. `then` runs once the answer is given
// (e.g. to arm the answer to the box that follows).
void answer(QMessageBox::StandardButton button, Seen *seen, int timeoutMs = 5000, std::function<void()> then = nullptr);
// The same, adding "title|text" of the box to *seen.
void answer(QMessageBox::StandardButton button = QMessageBox::NoButton, QStringList *seen = nullptr,
            int timeoutMs = 5000, std::function<void()> then = nullptr);

// ---- every box while it lives

// Answers every box that opens while it lives and keeps "title|text" of each,
// in order. Question boxes get their yes/OK button; message boxes are
// answered only when a button is given (that button, else the box's
// default); `answer`, when set, picks the button of each box by its
// "title|text". A window of a class in `handlers` is handed to its handler
// once (e.g. to fill in and accept a dialog); any other modal window goes to
// `other`, which may add a line to the kept ones.
class Recorder : public QObject
{
public:
    QStringList boxes;
    QList<Seen> seen; // the same boxes, with their icons
    std::function<QMessageBox::StandardButton(const QString &box)> answer;
    std::map<QString, std::function<void(QWidget *)>> handlers; // by class name

    explicit Recorder(QMessageBox::StandardButton messageBoxButton = QMessageBox::NoButton,
                      std::function<void(QWidget *, QStringList &)> other = nullptr);
    // The texts of the boxes seen, without their titles.
    QStringList texts() const;
    QStringList take();

private:
    void poll();
    bool handOver();
    QMessageBox::StandardButton m_button;
    std::function<void(QWidget *, QStringList &)> m_other;
    QTimer m_timer;
};

} // namespace modal
} // namespace zuvtest
