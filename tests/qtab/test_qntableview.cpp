// The tabs' table view: right press and left drag along a row, reported with
// real mouse events on the viewport.
#include <QApplication>
#include <QHeaderView>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QString>
#include <QTest>

#include "qtab.h"
#include "qtabtest.h"

// Drives a QNTableView over a 4 by 3 QStandardItemModel with real mouse presses, releases and
// double clicks on its viewport, and checks the view's signals with QSignalSpy. init builds a
// fresh model and shown view before each test function, and cleanup deletes the view, which also
// frees the model through setParent, so no state passes from one test to the next. The at helper
// turns a row and column into a viewport point, or into a point below the last row for row -1.
// Qt::MouseButton is declared as a metatype so that doubleClick_data can carry it in a column and
// QFETCH can read it back.
Q_DECLARE_METATYPE(Qt::MouseButton)

class TestQNTableView : public QObject
{
    Q_OBJECT

    QStandardItemModel *m_model = nullptr;
    // Set by init and cleared by cleanup; every helper and test assumes init has run.
    QNTableView *m_view = nullptr;

    // Centre of a cell, moved dx pixels to the side; row -1: below the rows.
    QPoint at(int row, int column, int dx = 0) const
    {
        // For row -1 the point is 40 pixels under the last row's cell in the same column, a place
        // where indexAt is expected to give no row, as rightPress checks with an invalid index.
        if (row < 0) {
            const QRect last = m_view->visualRect(m_model->index(m_model->rowCount() - 1, column));
            return QPoint(last.center().x() + dx, last.bottom() + 40);
        }
        // Only x is shifted, so the point stays in the row; with 150-pixel columns, dx 60 from
        // column 0's centre (about 75) lands near 135, still in column 0.
        return m_view->visualRect(m_model->index(row, column)).center() + QPoint(dx, 0);
    }

private slots:
    void init()
    {
        // Each item's text is "row.column", for example "2.1".
        m_model = new QStandardItemModel(4, 3);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                m_model->setItem(r, c, new QStandardItem(QString("%1.%2").arg(r).arg(c)));
        m_view = new QNTableView;
        // With the view as parent, cleanup's delete of the view also frees the model.
        m_model->setParent(m_view);
        m_view->setModel(m_model);
        // The three columns take 450 of the 600 pixels, with centres near 75, 225 and 375, so the
        // offsets in leftDrag_data stay inside their column unless a row says otherwise.
        for (int c = 0; c < 3; ++c)
            m_view->setColumnWidth(c, 150);
        m_view->resize(600, 400);
        m_view->show();
        // Waits for the window to be exposed so that visualRect and indexAt give on-screen
        // geometry before any simulated event.
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
    }
    void cleanup()
    {
        delete m_view;
        // m_model is not cleared here, but init sets it again before the next use.
        m_view = nullptr;
    }

    void leftDrag_data()
    {
        QTest::addColumn<int>("pressRow");
        QTest::addColumn<int>("pressColumn");
        QTest::addColumn<int>("releaseRow");
        QTest::addColumn<int>("releaseColumn");
        QTest::addColumn<int>("dx");          // release x minus press x, in the same cell centre frame
        QTest::addColumn<bool>("emitted");
        // Read together, the rows expect one LMoveMouseInRow when press and release fall in the
        // same row with a non-zero shift; no shift, a change of row, or a move from a row into the
        // empty area emit nothing, while two points both below the rows count as one row.
        QTest::newRow("same place") << 1 << 0 << 1 << 0 << 0 << false;
        QTest::newRow("60 to the right") << 1 << 0 << 1 << 0 << 60 << true;
        QTest::newRow("30 to the left") << 2 << 1 << 2 << 1 << -30 << true;
        // Press near x 75 and release near x 375 in row 0: a shift of about 300 pixels that still
        // counts as a drag within the row.
        QTest::newRow("into the next column") << 0 << 0 << 0 << 2 << 0 << true;
        QTest::newRow("other row") << 1 << 0 << 2 << 0 << 60 << false;
        QTest::newRow("both below the rows") << -1 << 0 << -1 << 0 << 25 << true;
        QTest::newRow("from a row to below the rows") << 3 << 0 << -1 << 0 << 60 << false;
    }
    void leftDrag()
    {
        QFETCH(int, pressRow);
        QFETCH(int, pressColumn);
        QFETCH(int, releaseRow);
        QFETCH(int, releaseColumn);
        QFETCH(int, dx);
        QFETCH(bool, emitted);
        QSignalSpy drag(m_view, &QNTableView::LMoveMouseInRow);
        // RClicked is watched too, to check that a left press never reports a right click.
        QSignalSpy right(m_view, &QNTableView::RClicked);
        const QPoint press = at(pressRow, pressColumn);
        const QPoint release = at(releaseRow, releaseColumn, dx);
        QTest::mousePress(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, press);
        QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, release);
        QCOMPARE(right.count(), 0);
        QCOMPARE(drag.count(), emitted ? 1 : 0);
        if (emitted) {
            // The first argument is the signed shift; for "30 to the left" it is -30.
            QCOMPARE(drag[0][0].toInt(), release.x() - press.x());
            // The second argument is the index under the release point; below the rows it is
            // invalid, and its row() of -1 then matches releaseRow -1.
            const QModelIndex index = drag[0][1].value<QModelIndex>();
            QCOMPARE(index, m_view->indexAt(release));
            QCOMPARE(index.row(), releaseRow);
        }
    }

    // The other buttons never report a drag.
    void otherButtonsNoDrag()
    {
        QSignalSpy drag(m_view, &QNTableView::LMoveMouseInRow);
        // Each pair moves 80 pixels within row 1, which would be a drag for the left button.
        QTest::mousePress(m_view->viewport(), Qt::RightButton, Qt::NoModifier, at(1, 0));
        QTest::mouseRelease(m_view->viewport(), Qt::RightButton, Qt::NoModifier, at(1, 0, 80));
        QTest::mousePress(m_view->viewport(), Qt::MiddleButton, Qt::NoModifier, at(1, 0));
        QTest::mouseRelease(m_view->viewport(), Qt::MiddleButton, Qt::NoModifier, at(1, 0, 80));
        QCOMPARE(drag.count(), 0);
    }

    void rightPress_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::newRow("in a cell") << 2 << 1;
        QTest::newRow("below the rows") << -1 << 0;
    }
    // Reported with the pressed cell before the view moves its current cell.
    void rightPress()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        // A known current cell first, so the lambda can show whether the view moved it before
        // emitting.
        m_view->setCurrentIndex(m_model->index(0, 0));
        QModelIndex currentAtSignal;
        QSignalSpy spy(m_view, &QNTableView::RClicked);
        // The lambda runs during the emission and records the current cell at that moment; the
        // connection ends when cleanup deletes the view.
        connect(m_view, &QNTableView::RClicked, this,
                [&](const QModelIndex &) { currentAtSignal = m_view->currentIndex(); });
        QTest::mousePress(m_view->viewport(), Qt::RightButton, Qt::NoModifier, at(row, column));
        QCOMPARE(spy.count(), 1);
        const QModelIndex index = spy[0][0].value<QModelIndex>();
        if (row < 0) {
            // Below the rows the signal still fires once, with an invalid index.
            QVERIFY(!index.isValid());
        } else {
            QCOMPARE(index, m_model->index(row, column));
        }
        // Still (0,0) at signal time, so RClicked comes before any change of the current cell.
        QCOMPARE(currentAtSignal, m_model->index(0, 0));
        QTest::mouseRelease(m_view->viewport(), Qt::RightButton, Qt::NoModifier, at(row, column));
    }

    void leftPressNoRightSignal()
    {
        QSignalSpy spy(m_view, &QNTableView::RClicked);
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, at(1, 1));
        QCOMPARE(spy.count(), 0);
        // A left click does move the current cell to the clicked one.
        QCOMPARE(m_view->currentIndex(), m_model->index(1, 1));
    }

    void doubleClick_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("handled");
        QTest::newRow("left") << Qt::LeftButton << true;
        QTest::newRow("right") << Qt::RightButton << false;
        QTest::newRow("middle") << Qt::MiddleButton << false;
    }
    // Only the left button's double click reaches the view: it opens an
    // editor where the triggers allow it, and is reported otherwise.
    void doubleClick()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, handled);
        // With only double-click editing allowed, a handled double click leaves an editor on cell
        // (2,2), read here through indexWidget.
        m_view->setEditTriggers(QAbstractItemView::DoubleClicked);
        qtabtest::doubleClick(m_view->viewport(), button, at(2, 2));
        QCOMPARE(m_view->indexWidget(m_model->index(2, 2)) != nullptr, handled);

        // With editing off, a double click on another cell should emit doubleClicked once for the
        // left button and never for the others.
        m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        QSignalSpy spy(m_view, &QAbstractItemView::doubleClicked);
        qtabtest::doubleClick(m_view->viewport(), button, at(1, 1));
        QCOMPARE(spy.count(), handled ? 1 : 0);
    }
};

QTEST_MAIN(TestQNTableView)
#include "test_qntableview.moc"
