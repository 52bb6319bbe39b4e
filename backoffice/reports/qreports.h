#pragma once
// The reports section: opens each report of the "Звіти" menu once, closes
// it with its tab, tells the window which actions apply while a report is
// current and hands the CSV export to the reports that have one.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QArtReport;
class QChekViewer;
class QLoadedUser;
class QSqlDatabase;
class QStatOnLine;
class QTabWidget;
class QZReport;
class setting;

class QReports : public QObject
{
    Q_OBJECT
public:
    QReports(QTabWidget *tabWidget, QSqlDatabase *db, setting *set, QLoadedUser *user, QObject *parent);
    ~QReports() override;

    // The current tab when it is the Z reports or the sales by article;
    // a report tab without an export is told so and answers false.
    bool export_to_csv(QString code, QString fileName);

    // The open reports (null while closed).
    QChekViewer *chekViewer() const;
    QZReport *zReport() const;
    QArtReport *artReport() const;
    QStatOnLine *statOnLine() const;

signals:
    void visible(bool vis, bool exp);

public slots:
    void ChekViewer();
    void ZReports();
    void ArtReports();
    void StatOnLine();
    bool closetab(int index);
    bool changetab(int index);

private:
    // Makes an open report current, or adds the new one under its title.
    template <class T>
    void open(QPointer<T> &slot, const char *title, const std::function<T *()> &make);
    bool isReport(QWidget *w) const;

    QObject *receiver;
    QTabWidget *tabWidget;
    QSqlDatabase *db;
    QLoadedUser *user;
    QPointer<QChekViewer> m_chekViewer;
    QPointer<QZReport> m_zReport;
    QPointer<QArtReport> m_artReport;
    QPointer<QStatOnLine> m_statOnLine;
    setting *set;
};
