#pragma once
// Promotions: the list tab and the dialog that adds a promotion to action
// or edits one. A kind-2 value is a percentage in hundredths (12.5 % is
// 1250); week days are stored as "Mon,Tue,...Sun," tokens, Monday first.
#include <QDateTime>
#include <QDialog>
#include <QModelIndex>
#include <QString>

#include "qtab.h"
#include "qrecorddialog.h"

class QSqlDatabase;
class QTabActions;

namespace Ui {
class QAddEdtAction;
}

// One promotion as the dialog hands it to the write function.
struct Promotion {
    QString name;
    unsigned int kind = 0;
    qint64 value = 0;     // kind 2: hundredths of a percent
    QDateTime start;      // invalid: no period (stored as the zero date-time)
    QDateTime end;
    QString weekDays;     // "Mon,...Sun," tokens, empty for no day
};

namespace promotions {

// The list's select; the dialog reads its columns by position.
QString select();
// Stored week-day text from seven ticks, Monday first.
QString weekDays(const bool ticked[7]);
// Ticks from a stored text (tokens case-sensitive; NULL or empty: none).
void ticks(const QString &stored, bool ticked[7]);
// What the list shows of a stored text ("Всі дні", or Sunday first "Нд.Пн.").
QString dayweek(const QString &stored);
// Hundredths of a decimal text with a point or a comma, rounded half up;
// no number, or one outside the column, is 0.
qint64 hundredths(const QString &text);
// Adds (editId empty) or rewrites promotion editId; on add *newId gets the
// new id once it is known, also when the write is not known to stand (empty
// when the server did not report it). True when the promotion stands.
// Messages go to receiver.
bool save(QSqlDatabase &db, QObject *receiver, const Promotion &p, const QString &editId, QString *newId);

} // namespace promotions

class QAddEdtAction : public QRecordDialog
{
    Q_OBJECT
public:
    // user: only full promotions permission saves.
    QAddEdtAction(QTabActions *tab, QSqlDatabase *db, QString *id, QString &select, QObject *receiver,
                  QWidget *parent, const QLoadedUser *user);
    ~QAddEdtAction() override;

    // The form's values.
    Promotion promotion() const;
    QString CheckToStr() const;
    void StrToCheck(const QString &stored);

public slots:
    int exec() override;
    void changtype(int);
    void btcancel();
    void btok();

private:
    void valueEditor(bool percent);

    Ui::QAddEdtAction *ui;
    QSqlDatabase *m_db;
    QString *m_id;
    QObject *m_receiver;
    QTabActions *m_tab;
    const QLoadedUser *m_user;
    QString m_select;
    qint64 m_storedValue = 0; // kept for kinds without a value editor
};

class QTabActions : public QTab
{
    Q_OBJECT
public:
    QTabActions(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QTabActions() override;

    void Del();
    static QString dayweek(const QString &stored) { return promotions::dayweek(stored); }

public slots:
    void Edit(QModelIndex index = QModelIndex());
    void Add();
    void seerch(QString = QString());

protected:
    QVariant cellValue(int column, const QVariant &value) const override;
    void decorateRow(int row, const QSqlQuery &qr) override;
    void showInModel(QSqlQuery &qr, int start_column, int row) override;
    using QTab::showInModel;

private:
    void record(const QString &trace, QModelIndex index, bool isNew);
};
