#pragma once
// The generic list tab of the back office: one SELECT over one table shown in
// a QNTableView over a QTabModel of the query's rows, with the single-row refresh after
// a dialog, in-place adding for the (id, name) dictionaries, the permission
// filters, the EAN check digit, the header set-up and the CSV export.
#include <QItemDelegate>
#include <QList>
#include <QModelIndex>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QStringList>
#include <QTableView>
#include <QVariantList>
#include <QWidget>
#include <functional>

#include "qdbtransaction.h"
#include "qmessevent.h"

#include "qtabmodel.h"

class QComboBox;
class QLayout;
class ServerWatch;
class QLoadedUser;
class QSqlQuery;
class setting;

// Table view of every tab: reports a right press and a left drag along a row.
class QNTableView : public QTableView
{
    Q_OBJECT
public:
    explicit QNTableView(QWidget *parent = nullptr);
    ~QNTableView() override;

    // The cell editor open at the current cell, or none.
    QWidget *openEditor() const;
    // Saves what the editor holds, as leaving its cell would, and closes it.
    void commitAndClose(QWidget *editor);

signals:
    void RClicked(const QModelIndex &index);
    void LMoveMouseInRow(int countpx, const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QModelIndex m_pressIndex;
    int m_pressX = 0;
};

// In-place editor of the (id, name) dictionaries: renames a row, or adds one
// (id first, may stay empty; then the name), refusing empty and taken names.
class QTabDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    QTabDelegate(const QString &table, QSqlDatabase *db, QObject *receiver);
    ~QTabDelegate() override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

    QSqlDatabase *m_db;
    QObject *m_receiver;
    QString m_table;
    // Whose permission every write of the editor needs (none set: refused).
    const QLoadedUser *m_user = nullptr;
    int m_permission = -1;
    int m_maxLength = 32767;
    bool m_add = false;
    bool m_nextEdit = false;
    // The new row's id cell was committed: the row stays new (and is kept)
    // while its name is typed, whether Enter or Tab left the id cell.
    bool m_idEntered = false;

signals:
    void update();
    void delnewrecord();
    void clr();
    void ClrNextEdit();
    void SetNextEdit();
    void extNextEdit();

public slots:
    // An editor went away; a delegate of its own protocol overrides it.
    virtual void esc(QObject *object);
    void clradd();
    void setNextEdit();
    void clrNextEdit();

protected:
    // What a cell's write shows once it settled (settledshow.h): the name of
    // row id in index...
    void showName(QDbTransaction::Settled settled, QAbstractItemModel *model, const QModelIndex &index,
                  const QString &text, qulonglong id) const;
    // ...and a new row named text in index: written(its id) shows the rest
    // of it once written, or once read again under that name; it goes when
    // not written or not found there, else stays with the note.
    void showNewRow(QDbTransaction::Settled settled, QAbstractItemModel *model, const QModelIndex &index,
                    const QString &text, qulonglong id, const std::function<void(qulonglong)> &written) const;

private:
    void changeStep() const;
};

class QTab : public QWidget
{
    Q_OBJECT
public:
    QTab(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
         QWidget *parent, QTabDelegate *delegate, QLayout *layout);
    ~QTab() override;

    virtual void showInModel(QSqlQuery &qr, int start_column, int row);
    virtual void showInModel(QSqlQuery &qr);

    // Refresh after a dialog saved the row whose key column idColumn holds id
    // (decimal text): the whole table when another writer stamped it since the
    // last load (or id is not a number), else that one row, re-read with the
    // id bound. isNew appends the row; otherwise index names the row to patch.
    void editadd(const QString &idColumn, const QString &id, const QModelIndex &index,
                 bool isNew, unsigned int limit);

    // After this instance wrote table: stamps it; true when another instance
    // had changed it since our last load (reload everything), otherwise our
    // own stamp is taken as read.
    static bool stampAfterWrite(const QString &table, QSqlDatabase &db, QObject *receiver);

    // The logged-in user the tab was made for.
    QLoadedUser *loggedUser() const { return m_user; }

    // Every writer asks this where it writes: true when user holds permission
    // at full level; otherwise "У доступі відмовлено!" goes to receiver with
    // the writer's place and nothing may be written.
    static bool writeAllowed(const QLoadedUser *user, int permission, QObject *receiver,
                             CallerPlace place = CallerPlace::here());

    // The one list load of every tab. select (with its WHERE/GROUP BY) runs
    // with values bound in order. countSql, when given, counts first with the
    // same values: 0 empties the list without a select, a count limits the
    // select, a failed count loads without limit. Else limit > 0 limits it.
    // Fills the model by setData through cellValue/decorateRow and takes the
    // table's change stamp as read. False when the select failed.
    bool loadList(const QString &select, const QVariantList &values = {},
                  const QString &countSql = QString(), int limit = -1);
    // The one refresh after a dialog saved row id (see editadd): fullReload
    // runs when another writer stamped the table since the last load or id
    // is no number; else the row is re-read by "<m_query> WHERE idColumn=?".
    void refreshRow(const QString &idColumn, const QString &id, const QModelIndex &index,
                    bool isNew, const std::function<void()> &fullReload);

    // Whether the list may not show what the server holds: its last load
    // failed with the server away, a cell shows the note that its write is
    // not known, or a write of the list is not known yet.
    bool isStale() const;
    // The list read again: its writes not known are read first and what was
    // found told, then its last load runs again. True when it loaded. A
    // stale list does so by itself once the server answers again, or at
    // the next change begun on it (currentBeforeChange).
    bool readAgain();

    void InsertColumns(QStringList *names, const QList<int> &widths);
    static void InsertColumns(QStringList *names, const QList<int> &widths,
                              QAbstractItemModel *model, QTableView *view);

    int GetMaxChar(QString table, QString column);
    static int GetMaxChar(QSqlDatabase *db, QObject *receiver, QString table, QString column);

    static QString GetStrLstGroupFromPermis(const QLoadedUser *user, QString field,
                                            bool withDefaultGroup);
    static QStringList GetLstGroupShopFromPermis(QSqlDatabase *db, QLoadedUser *user,
                                                 QObject *receiver, bool withDefaultGroup,
                                                 QComboBox *box);
    static QStringList GetLstShopFromPermis(QSqlDatabase *db, QLoadedUser *user,
                                            QObject *receiver, QString extraCondition,
                                            QComboBox *box);
    static char CSEAN13(const QString &code, int length);
    // LIKE pattern of a plain substring: "%", "_" and "\\" match themselves.
    static QString likeContains(const QString &text);
    // LIKE pattern of a search text in which "%" and "_" keep their wildcard
    // meaning and a backslash is an ordinary letter.
    static QString likeWithWildcards(const QString &text);

    static void export_to_csv(QObject *object, QAbstractItemModel *model, QTableView *tbviewer,
                              QString code, QString path_file_name);
    // Price list from a CSV file (code empty: UTF-8 names, else Windows-1251);
    // it writes goods and prices only for a user with the goods permission at
    // full level. True when it stored something: goods is then stamped, so
    // that every instance's list reads it again.
    static bool import_csv(QSqlDatabase *db, QObject *object, QWidget *wd, const QLoadedUser *user, QString code,
                           QString path_file_name, QChar sep = ';', QChar ent = '\n');

public slots:
    void ShowData(int limit);
    void ShowData();
    void Edit();
    void Add();
    void delnewrecord();
    void NextEdit();
    void export_to_csv(QString code, QString path_file_name);
    // True when the import stored something (see the static import_csv).
    bool import_csv(QString code, QString path_file_name);

protected:
    // Parent of the tab's dialogs: the window the tab is shown in, so that a
    // dialog stays above it and takes its clicks back when it closes.
    QWidget *dialogParent() { return window(); }
    // Column 0 of index's row, or of the current row when index is invalid;
    // invalid when there is no such row.
    QModelIndex targetRow(const QModelIndex &index) const;
    // Before the rows change under an open cell editor: its text is saved
    // (or refused) now and the editor closed, moving on to no next cell; a
    // new row left without its name goes. The view would otherwise commit
    // it in the middle of the change, against rows already gone.
    void finishCellEdit();

    // What a cell shows of a column's value (default: its text).
    virtual QVariant cellValue(int column, const QVariant &value) const;
    // Extra roles of a row of a full load from the query's further columns.
    virtual void decorateRow(int row, const QSqlQuery &qr);

    // One round of a record dialog: the row of index (else the view's current
    // row; nothing without one) or, for isNew, no row; refused below full
    // level of permission (-1: not checked); run(&id) shows the dialog and
    // returns its result; saved(id, index) follows a save, and a cancel as
    // dialogEnded() says.
    // How readAgain() reads the list: its last load again. A tab whose load
    // begins with steps of its own (a count) reads its own way. True when
    // it loaded.
    virtual bool reload();
    // The end of a load, for what the list shows of the server: loaded; or
    // failed, told (a failure of the watch's own load while the server is
    // still away is told no more) and the list emptied.
    void loadSucceeded();
    void loadFailed(const QString &statement, const QSqlError &error, const SqlRun::Form &form);

    // Before a change is begun on the list (an add, an edit): true when the
    // list shows what the server holds. A stale one is read again first and
    // false, told: the clerk looks at it before changing it, so that a
    // record whose save was not known is never added twice.
    bool currentBeforeChange();

    void recordDialog(const QString &trace, QModelIndex index, bool isNew, int permission,
                      const std::function<int(QString *)> &run,
                      const std::function<void(const QString &, const QModelIndex &)> &saved);
    // The end of a record dialog (result: its exec()'s) opened when
    // QDbTransaction::unsettledSoFar() was openedAt: true when the list is
    // to show the saved record (*id, or with *id empty the whole list read
    // again). A dialog left without a save ends on what the office reads of
    // its saves told not known: none written, "not added" (false); one
    // written, told so; still not known, told so. In both the list is read
    // again, so that it shows what the server holds.
    bool dialogEnded(int result, quint64 openedAt, bool isNew, QString *id);

    // Set-up shared by the dictionary tabs: delegate on table, single-cell
    // selection, edit triggers only at full permission, headers, load.
    void initDictionary(const QString &table, const QString &query,
                        const QString &nameHeader, int permission);

    setting *m_setting;
    QLoadedUser *m_user;
    QStringList m_columns;
    QList<int> m_widths;
    QString m_query;
    QString m_table;
    int m_newrow = -1;
    QSqlDatabase *m_db;
    QNTableView *m_view = nullptr;
    QLayout *m_layout;
    QTabModel *m_model = nullptr;
    QObject *m_receiver;
    QWidget *m_parent;
    QTabDelegate *m_delegate;

private:
    // Watches the server while the list is stale by a load or a note.
    void followServer();

    ServerWatch *m_watch; // armed while a load failed with the server away, or a cell is noted
    bool m_away = false;  // the last load failed with the server away
    bool m_noted = false; // a cell shows the note "not known"
    bool m_quiet = false; // a load of the watch's: the server still away is told no more
    struct LastLoad {
        bool made = false;
        QString select;
        QVariantList values;
        QString countSql;
        int limit = -1;
    } m_last;
};
