#pragma once
// Receipt viewer: the documents of cheks (sales, cash in and out, returns,
// admissions, moves, Z reports) of a group, shop or cash desk over dates or Z
// numbers, and an HTML preview of a sale, an admission or a Z report.
#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>

#include "qtabmodel.h"
#include "reports/qreportquery.h"

class QLoadedUser;
class QReportScope;
class QSqlDatabase;
class QSqlQuery;

namespace Ui {
class QChekViewer;
}

class QChekViewer : public QMainWindow
{
    Q_OBJECT
public:
    QChekViewer(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent);
    ~QChekViewer() override;

    // idShop empty: the document is found by its cash desk and number alone.
    void showChekOrZvit(QString idKass, QString idChek, QString idType, QString idShop = QString());
    // The shop column is shown (the list spans shops).
    bool shopShown() const;
    QString preview() const;
    QTabModel *list() { return &model; }

    // The list statement for the current filters; false (with a message)
    // when a field is refused.
    bool listStatement(SqlStatement *out);
    // Replaces the list by the rows of the list statement; none (with a
    // message) when a figure of them cannot be read.
    void fillList(const QReportQuery::Rows &rows);
    // The name of a record kind in the list.
    static QString kindName(int idType);

signals:
    // A load's answer is in the list (its rows, or none after a failure).
    void listed();

public slots:
    void showid(bool chek);
    void load();
    void ShopChanged(QString str);
    void GroupChanged(QString str);
    void dclicktable(QModelIndex index);

private:
    void InsertColumnsListCheks();
    void showDocument(const QVector<SqlStatement> &statements, const QReportQuery::Result &r, const QString &idType,
                      const QString &idChek);

    Ui::QChekViewer *ui;
    QSqlDatabase *db;
    QLoadedUser *user;
    QObject *receiver;
    QTabModel model;
    QReportScope *m_scope;
    QString m_html; // the preview as built
    QReportQuery *m_list;    // the list's statement
    QReportQuery *m_preview; // the previewed document's statements
};
