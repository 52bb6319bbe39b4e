#pragma once
// Client card dialog: creates a range of new cards with common values, or
// edits the holder's data and the block flag of one card. The dialog hands a
// plain struct to one write function.
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QVariant>
#include <functional>
#include "qrecorddialog.h"

class QComboBox;
class QSqlDatabase;
class QSqlQuery;
class QTab;
class QLoadedUser;

namespace Ui {
class QAddEdtCln;
}

// Date text field: a click selects the day, the first part of "dd.MM.yyyy".
class QLeDate : public QLineEdit
{
    Q_OBJECT
public:
    explicit QLeDate(QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class QDateEditSel : public QDateEdit
{
    Q_OBJECT
public:
    explicit QDateEditSel(QWidget *parent = nullptr);
};

// A range of new cards: the first number and the count as typed, and the
// names chosen for the common values.
struct ClientRange {
    QString first;
    QString count;
    QString level;
    QString kind;
    QString fixed;
    QString group;
    QString block;
    QString send;
};

// The values an edit may change; an invalid birthday keeps the stored one.
struct ClientEdit {
    quint32 id = 0;
    QString block; // yesno name
    QString name;
    QString telephone;
    QString email;
    QDate birthday;
    QString info;
};

namespace clientcards {

constexpr qint64 MAX_CARD = 4294967295LL;
// Cards per INSERT statement.
constexpr int ROWS_PER_STATEMENT = 500;

// Creates every card of the range in one transaction, or none: refuses an
// empty or zero count, a first number outside 1..4294967295, a range past
// that number and a range holding any existing card. progress gets 0..100.
// Stamps "clients" for the other back-office instances.
bool createRange(QSqlDatabase &db, QObject *receiver, const ClientRange &range,
                 const std::function<void(int)> &progress = {});

// Writes the edited columns of one card (block, name, telephone, e-mail,
// birthday, note) and nothing else.
bool updateCard(QSqlDatabase &db, QObject *receiver, const ClientEdit &card);

// "SELECT id FROM t WHERE name=?" with value bound; empty and a message when
// it fails or finds nothing (missing, when given, says what to do then;
// otherwise the value not found is named).
QString getId(QSqlQuery *query, const QString &statement, const QVariant &value, QObject *receiver,
              const QString &missing = QString());

} // namespace clientcards

class QAddEdtCln : public QRecordDialog
{
    Q_OBJECT
public:
    // number: empty creates a range, else the card to edit. query: the
    // list's select of the 14 card columns, without WHERE. user: only full
    // clients permission saves.
    QAddEdtCln(QTab *tab, QSqlDatabase *db, QString *number, QString &query, QObject *receiver,
               QWidget *parent, const QLoadedUser *user);
    ~QAddEdtCln() override;

    // What the form holds, as handed to the write functions.
    ClientRange range() const;
    ClientEdit edited() const;

public slots:
    void btcancel();
    void btok();
    // 0 at once, without showing, when the card to edit does not exist.
    int exec() override;

private:
    bool NewRecord();
    bool UpdateRecord();
    void fillCombo(const QString &statement, const QList<QComboBox *> &boxes,
                   const QList<int> &current);
    void proposeFirstNumber();
    void loadCard();

    Ui::QAddEdtCln *ui;
    QSqlDatabase *m_db;
    QString *m_number;
    QObject *m_receiver;
    QTab *m_tab;
    const QLoadedUser *m_user;
    QString m_query;
    QDateEditSel *m_birthday;
    bool m_found = true;
    // A card without a birthday keeps none unless the date is changed.
    bool m_hadBirthday = false;
    bool m_birthdayChanged = false;
};
