#pragma once
// Client cards list: how many cards match, the first rows of them (20 unless
// asked otherwise), a search by card number, and the card dialog for a new
// range or one card's edit.
#include <QModelIndex>
#include <QString>

#include "qtab.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class QTabClients : public QTab
{
    Q_OBJECT
public:
    QTabClients(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                QWidget *parent);
    ~QTabClients() override;

    // Rows a load fetches: all matches with "Всі записи" or below the limit,
    // else the limit (a limit that is not a 32-bit number is 0).
    static int rowsToFetch(qlonglong matches, const QString &limitText, bool all);

public slots:
    void load();
    void Edit(QModelIndex index = QModelIndex());
    void Add();
    // True when the list loaded.
    bool seerch(QString);
    bool eventFilter(QObject *obj, QEvent *event) override;

private slots:
    void CheckState(int stat);

protected:
    QVariant cellValue(int column, const QVariant &value) const override;
    bool reload() override;

private:
    bool mayEdit() const;
    // Label from "SELECT COUNT(*) FROM clients"; false when it failed.
    bool countAll();

    QLineEdit *m_search;
    QLabel *m_count;
    QCheckBox *m_all;
    QLineEdit *m_limit;
    QPushButton *m_load;
    QPushButton *m_filter;
    QString m_savedLimit;
};
