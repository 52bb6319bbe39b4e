/*
 * Builds the client-cards tab: a row of controls (search box, count label, "Всі записи" tick, row
 * limit, load and inert filter buttons) set above the inherited list view. The constructor first
 * counts every card, and only when that count works does it wire the controls and run the first
 * load. Each load, whether from the button, reload or typing in the search box, goes through
 * seerch. seerch counts the matching cards with the same condition, sizes the fetch with
 * rowsToFetch and then either empties the model or calls loadList. The tick and the limit field
 * share state: ticking stores the typed limit in m_savedLimit and shows -1, and unticking puts it
 * back.
 */
#include "qtabclients.h"

#include "clientsql.h"
#include "permissions.h"
#include "qaddedtcln.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "fixedpoint.h"
#include "qupdatebd.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSqlError>
#include <QSqlQuery>

QTabClients::QTabClients(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                         QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QTabClients");
    m_columns = QStringList{tr("Код карточки"), tr("Знижка"), tr("Сума бонусів"), tr("Сума покупок"),
                            tr("Карточка бонунса/на знижку"), tr("Фіксована знижка"), tr("Група"), tr("Ім'я"),
                            tr("Телефон"), tr("E-MAIL"), tr("Дата народження"), tr("Блокування"), tr("Інфо"),
                            tr("Передача в CashDrive")};
    InsertColumns(&m_columns, m_widths);
    m_table = QStringLiteral("clients");
    m_query = clientsql::clientsSelect();

    m_search = new QLineEdit(this);
    m_count = new QLabel(this);
    m_all = new QCheckBox(tr("Всі записи"), this);
    m_limit = new QLineEdit(QStringLiteral("20"), this);
    // Only digits can be typed, up to ten of them. Ten digits can pass INT_MAX (9999999999), and
    // rowsToFetch then reads the limit as 0.
    m_limit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]{10}")), m_limit));
    m_limit->setMaximumWidth(m_limit->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    m_load = new QPushButton(tr("Завантажити"), this);
    // No filter dialog yet: the button is there, inert.
    m_filter = new QPushButton(tr("Фільтр"), this);
    auto *row = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_count),
                       static_cast<QWidget *>(m_all), static_cast<QWidget *>(m_limit),
                       static_cast<QWidget *>(m_load), static_cast<QWidget *>(m_filter)})
        row->addWidget(w);
    // Index 0 puts the control row above whatever the base class already placed in the layout.
    static_cast<QVBoxLayout *>(m_layout)->insertLayout(0, row);

    // Without a count the tab stays empty and inert.
    if (!countAll())
        return;
    connect(m_load, &QPushButton::clicked, this, &QTabClients::load);
    // Double-click opens the card dialog only with full clients permission; others just view.
    if (mayEdit())
        connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) { Edit(i); });
    connect(m_all, &QCheckBox::stateChanged, this, &QTabClients::CheckState);
    connect(m_search, &QLineEdit::textChanged, this, &QTabClients::seerch);
    // Lets eventFilter see focus leaving the limit field.
    m_limit->installEventFilter(this);
    load();
}

QTabClients::~QTabClients()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor ~QTabClients");
}

bool QTabClients::mayEdit() const
{
    // No user means no editing.
    return m_user && m_user->permis[PERM_TAB_CLIENTS] == PL_FULL;
}

bool QTabClients::countAll()
{
    const QString statement = QStringLiteral("SELECT COUNT(*) FROM clients");
    // Without a database pointer the query gets a default-constructed QSqlDatabase, whose exec
    // fails and leaves the label saying the count is unknown.
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (!q.exec(statement)) {
        m_count->setText(tr("Кількість записів невідома"));
        ZUV_POST(m_receiver, MSG_WARNING, SqlRun::errorText(statement, q.lastError()));
        return false;
    }
    if (!q.next()) {
        m_count->setText(tr("Кількість записів невідома"));
        return false;
    }
    m_count->setText(tr("Кількість записів") + " " + q.value(0).toString());
    return true;
}

int QTabClients::rowsToFetch(qlonglong matches, const QString &limitText, bool all)
{
    bool ok = false;
    // A failed parse, as with empty text or a number past INT_MAX, counts as limit 0.
    int limit = limitText.toInt(&ok, 10);
    if (!ok)
        limit = 0;
    // Worked cases for the limit text "20": 5 matches fetch 5 and 100 matches fetch 20. The "-1"
    // that the tick writes is negative, so all matches are fetched, capped at INT_MAX. An empty
    // limit gives 0 rows unless there are no matches at all.
    if (all || limit < 0 || matches < limit)
        return int(qMin<qlonglong>(matches, INT_MAX));
    return limit;
}

QVariant QTabClients::cellValue(int column, const QVariant &value) const
{
    // Columns 2 and 3 are the bonus and purchase totals in header order, turned into money through
    // Fixed::serverMoney.
    if (column == 2 || column == 3)
        return Fixed::serverMoney(value);
    return QTab::cellValue(column, value);
}

void QTabClients::load()
{
    seerch(m_search->text());
}

bool QTabClients::seerch(QString)
{
    // The parameter is ignored; the search box is always the source, so load and reload give the
    // same result.
    const QString text = m_search->text();
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabClients::seerch(QString)=" + text);
    // The card number contains the typed text; "%", "_" and quotes are letters.
    const QString condition = text.isEmpty() ? QString() : QStringLiteral(" WHERE clients.id LIKE ?");
    const QVariantList values = text.isEmpty() ? QVariantList() : QVariantList{QTab::likeContains(text)};

    // The label counts only the matching cards, unlike countAll, which counts every card.
    const QString count = clientsql::clientsCount() + condition;
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (!SqlRun::exec(q, count, values)) {
        loadFailed(count, q.lastError(), SqlRun::Form::Usual);
        return false;
    }
    // A count query that returns no row is treated as 0 matches.
    const qlonglong matches = q.next() ? q.value(0).toLongLong() : 0;
    m_count->setText(tr("Кількість записів") + " " + QString::number(matches));

    const int rows = rowsToFetch(matches, m_limit->text(), m_all->isChecked());
    ZUV_POST(m_receiver, MSG_DEBUG,
             "In QTab::ShowData.\nName table: " + m_table + "\nquery: " + m_query + condition);
    // With nothing to fetch, the list is emptied and the load reports success without running the
    // row query.
    if (rows <= 0) {
        m_model->removeRows(0, m_model->rowCount());
        loadSucceeded();
        return true;
    }
    return loadList(m_query + condition, values, QString(), rows);
}

bool QTabClients::reload()
{
    return seerch(QString());
}

void QTabClients::CheckState(int stat)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabClients::CheckState=" + QString::number(stat));
    // Any nonzero state counts as ticked, partially checked included.
    if (stat) {
        m_savedLimit = m_limit->text();
        m_limit->setText(QStringLiteral("-1"));
        // Read-only keeps the -1 from being edited while the tick stands.
        m_limit->setReadOnly(true);
    } else {
        m_limit->setText(m_savedLimit);
        m_limit->setReadOnly(false);
    }
}

bool QTabClients::eventFilter(QObject *obj, QEvent *event)
{
    // Returning false still lets the field handle its own focus-out. An emptied limit becomes 1,
    // so the next load fetches at most one row instead of none.
    if (obj == m_limit && event->type() == QEvent::FocusOut) {
        if (m_limit->text().isEmpty()) {
            ZUV_POST(m_receiver, MSG_DEBUG, "QTabClients::eventFilter");
            m_limit->setText(QStringLiteral("1"));
        }
        return false;
    }
    return QObject::eventFilter(obj, event);
}

void QTabClients::Edit(QModelIndex index)
{
    recordDialog(QStringLiteral("QTabClients::Edit"), index, false, PERM_TAB_CLIENTS,
                 [this](QString *number) { return QAddEdtCln(this, m_db, number, m_query, m_receiver, m_parent, m_user).exec(); },
                 [this](const QString &number, const QModelIndex &row) {
                     // After the dialog the edited card's row is re-read by clients.id; load() is
                     // the fallback passed to refreshRow.
                     refreshRow(QStringLiteral("clients.id"), number, row, false, [this] { load(); });
                 });
}

void QTabClients::Add()
{
    recordDialog(QStringLiteral("QTabClients::Add()"), QModelIndex(), true, PERM_TAB_CLIENTS,
                 [this](QString *number) { return QAddEdtCln(this, m_db, number, m_query, m_receiver, m_parent, m_user).exec(); },
                 // The new cards show at the next load; the label counts them at once.
                 [this](const QString &, const QModelIndex &) { countAll(); });
}
