#pragma once
// The management section: opens each of its pages once in the main
// window's tab widget, closes them (asking the page), and tells the window
// whether its record actions apply to the current page. A page is one row
// of the table of pages in qmanagment.cpp.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QLoadedUser;
class QSqlDatabase;
class QTabWidget;

class QManagment : public QObject
{
    Q_OBJECT
public:
    enum Page { PageGoods, PageSaleAdmission, PageAction, PageFinance, PageCount };

    // What a page's factory gets.
    struct Context {
        QSqlDatabase *db;
        QLoadedUser *user;
        QObject *receiver;
        QTabWidget *tabWidget;
    };
    struct PageEntry {
        Page page;
        const char *title;   // translated in the QManagment context
        const char *action;  // object name of the main window's menu entry
        void (QManagment::*slot)();
        QWidget *(*make)(const Context &context);     // null: not in this build
        bool (*mayClose)(QWidget *page);              // null: always
        bool (*editing)(const QLoadedUser *user);     // null: never
        int permission;                               // opens at level 1 or 2, as its menu entry shows
    };
    static const PageEntry &entry(Page page);

    QManagment(QTabWidget *tabWidget, QSqlDatabase *db, QLoadedUser *user, QObject *receiver);
    ~QManagment() override;

    // The open page of a kind, or null.
    QWidget *page(Page page) const;
    // Null, with "У доступі відмовлено!", for a user whose permission of the
    // page is 0: a call that bypasses the hidden menu entry opens nothing.
    QWidget *open(Page page);

signals:
    void visible(bool vis);

public slots:
    void ManGoods();
    void SaleAdmission();
    void Action();
    void Finance();
    bool closetab(int index);
    bool changetab(int index);

private:
    int pageAt(int index) const;

    QObject *m_receiver;
    QTabWidget *m_tabWidget;
    QSqlDatabase *m_db;
    QLoadedUser *m_user;
    QPointer<QWidget> m_pages[PageCount];
};
