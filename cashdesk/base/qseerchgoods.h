#pragma once
// The till's goods look-up: part of an id, name or barcode typed on the
// keyboard, the matches with their price of the day, one picked with Enter.
#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVector>

#include "sale/qtilldialog.h"

class QKeyEvent;
class QLogger;

// The goods a search text matches, one row per barcode, in goods id order.
// A search reads the catalogue in windows of goods ids: the first rows come
// at once, the rest as the list asks for more (Qt's incremental fetch), so a
// keystroke never waits for a whole catalogue that holds few matches.
class QFoundGoods : public QAbstractTableModel
{
    Q_OBJECT
public:
    QFoundGoods(const QSqlDatabase &db, const unsigned int &priority, QObject *parent);

    // Rows a search gathers before it returns, and the time it may spend
    // reading windows once it has some rows (a fetch stops at either).
    static constexpr int kPage = 60;
    static constexpr int kBudgetMs = 15;

    // A new search: the first rows; false (the list unchanged) when a
    // statement failed, error() then holds the failure in words. An empty text
    // lists the first nine rows and no more.
    bool search(const QString &text);
    QString error() const { return m_error; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // A fetch asked for by the list failed.
    void failed(const QString &error);

private:
    struct Row {
        unsigned int id;
        QString barcode;
        QString name;
        qint64 price;
    };
    // Reads windows after m_last until kPage rows, the budget or the end.
    bool readMore(QVector<Row> &rows);
    // Appends the row under q; false (m_error set) for a price that cannot
    // be read exactly.
    bool appendRow(const QSqlQuery &q, QVector<Row> &rows);
    // The statement that failed on q, in words in m_error; false.
    bool failedOn(const QSqlQuery &q);

    const QSqlDatabase &m_db;
    const unsigned int &m_priority;
    QVector<Row> m_rows;
    QString m_pattern;
    qulonglong m_last = 0;  // goods ids up to here are read
    qulonglong m_end = 0;   // the highest goods id of the search
    qulonglong m_window = 0; // ids per window, adapted to the time one takes
    QString m_error;
};

namespace Ui {
class QSeerchGoods;
}

class QSeerchGoods : public QTillDialog
{
    Q_OBJECT
public:
    // db and priority are the caller's and must outlive the dialog; the
    // priority is read again at every search.
    QSeerchGoods(QLogger *log, QString text, const QSqlDatabase &db, const unsigned int &priority,
                 QWidget *parent = nullptr);
    ~QSeerchGoods() override;

    // The chosen goods id, or 0.
    int exec() override;

    QFoundGoods *model() const { return m_model; }

    // One key press, as the dialog's own widgets get it.
    void typeKey(const QKeyEvent *k);

public slots:
    void change(QString str);
    void exit();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void retval();
    void nextSelect();
    void queryFailed(const QString &error);

    Ui::QSeerchGoods *ui;
    QLogger *m_log;
    const QSqlDatabase &m_db;
    const unsigned int &m_priority;
    QFoundGoods *m_model;
};
