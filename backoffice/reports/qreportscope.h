#pragma once
// What the receipt viewer and the Z reports share: the choice of shop group,
// shop and cash desk ("Група", "Магазин", "Каса" first, ids as item data)
// with its SQL condition, the range by Z numbers or dates, and the texts of
// money and times.
#include <QDate>
#include <QObject>
#include <QString>
#include <QVariantList>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QLoadedUser;
class QSqlDatabase;

class QReportScope : public QObject
{
    Q_OBJECT
public:
    // trace: the owner's class name for the debug traces.
    QReportScope(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QComboBox *group,
                 QComboBox *shop, QComboBox *kass, const QString &trace, QObject *parent);

    struct Sql {
        QString join;        // joins to add after the FROM part
        QString where;       // "WHERE ... AND " (a range follows)
        QVariantList values; // bound to the "?" of where, in order
    };
    // Condition on the rows of table (cheks or z_zvit) for the current choice:
    // a cash desk of the chosen shop, a shop of the chosen group (or the
    // default group), a group, or all shops of the user's groups.
    // shopsJoined: the statement already joins shops to table.
    Sql condition(const QString &table, bool shopsJoined) const;

    // "col>=a AND col<=b" over Z numbers (byZ) or over whole days. False,
    // with a message, for a Z number that is not a whole number.
    static bool range(bool byZ, const QString &zColumn, const QString &start, const QString &end,
                      const QString &dateColumn, const QDate &from, const QDate &to, QObject *receiver,
                      QString *out);
    // A whole number in a field; false with a message naming what it is.
    // A span's fields at opening: both dates today; the Z-number fields
    // hidden (shown when the span is by Z numbers), ten digits, "1".
    static void setUpSpan(QDateEdit *start, QDateEdit *end, QLineEdit *zStart, QLineEdit *zEnd);
    static bool number(const QString &text, const QString &what, QObject *receiver, qulonglong *value);
    // A figure as the server sent it (integer, DECIMAL or floating point) in
    // whole units, kopecks or thousandths, rounded half away from zero; NULL
    // (a sum of nothing) is 0. False for a value no exact figure can be had
    // of: the report then shows none.
    static bool units(const QVariant &value, qint64 *out);
    // What the user is told about such a value.
    static QString unreadable(const QVariant &value);
    // Reads the figures of one answer, keeping what is told about the first
    // value that could not be read.
    class Figures
    {
    public:
        qint64 operator()(const QVariant &value);
        bool failed() const { return !m_message.isEmpty(); }
        const QString &message() const { return m_message; }

    private:
        QString m_message;
    };
    // Kopecks (or hundredths) as a number with two decimals.
    static QString hundredths(qint64 units);
    // Thousandths as a number with 3 or fewer decimals, rounded half up.
    static QString thousandths(qint64 units, int decimals);

signals:
    // The group, shop or cash desk chosen has changed.
    void changed();

public slots:
    void GroupChanged();
    void ShopChanged();

private:
    QSqlDatabase *m_db;
    QLoadedUser *m_user;
    QObject *m_receiver;
    QComboBox *m_group;
    QComboBox *m_shop;
    QComboBox *m_kass;
    QString m_trace;
};
