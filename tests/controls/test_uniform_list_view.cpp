// The list view of uniform rows: places, scrolling, keys, clicks and painting follow from row
// numbers, and a change at the head of a long list does not walk the list.
#include <QAbstractListModel>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtTest>

#include "trelvan/controls/uniform_list_view.h"

namespace {
constexpr int kRow = 20;

// Rows named by a number; counts how often the view asks for an index.
class Numbers : public QAbstractListModel {
public:
    explicit Numbers(int count) {
        for (int i = 0; i < count; ++i) rows_.push_back(i);
    }
    mutable int indexCalls = 0;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        ++indexCalls;
        return QAbstractListModel::index(row, column, parent);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return QString("n%1").arg(rows_[index.row()]);
    }
    void removeHead() {
        beginRemoveRows({}, 0, 0);
        rows_.erase(rows_.begin());
        endRemoveRows();
    }

private:
    std::vector<int> rows_;
};

// Records the texts of the rows it paints, and where.
class Recorder : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    mutable QStringList painted;
    mutable QList<int> tops;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painted << index.data().toString();
        tops << option.rect.top();
        painter->drawText(option.rect, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {100, kRow};
    }
};

// A shown view of `rows` rows, five rows high.
struct Fixture {
    explicit Fixture(int rows) : model(rows), view(kRow) {
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.setFrameShape(QFrame::NoFrame);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(120, 5 * kRow);
        view.show();
        QCoreApplication::processEvents();
    }
    QString at(int y) const { return view.indexAt(QPoint(10, y)).data().toString(); }
    int first() const { return view.verticalScrollBar()->value(); }
    Numbers model;
    Recorder delegate;
    trelvan::UniformListView view;
};
}  // namespace

class TestUniformListView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placesAndScrolling() {
        Fixture fx(100);
        QVERIFY(QTest::qWaitForWindowExposed(&fx.view));
        QCOMPARE(fx.view.rowsInView(), 5);
        QCOMPARE(fx.view.verticalScrollBar()->maximum(), 95);
        QCOMPARE(fx.view.visualRect(fx.model.index(3, 0)), QRect(0, 3 * kRow, 120, kRow));
        QCOMPARE(fx.at(0), QString("n0"));
        QCOMPARE(fx.at(kRow * 4 + kRow - 1), QString("n4"));
        QVERIFY(!fx.view.indexAt(QPoint(130, 5)).isValid());  // right of the rows

        fx.view.scrollTo(fx.model.index(50, 0));  // below the view: becomes the last row in it
        QCOMPARE(fx.first(), 46);
        QCOMPARE(fx.view.visualRect(fx.model.index(50, 0)).top(), 4 * kRow);
        QCOMPARE(fx.at(1), QString("n46"));
        fx.view.scrollTo(fx.model.index(48, 0));  // already in view: nothing moves
        QCOMPARE(fx.first(), 46);
        fx.view.scrollTo(fx.model.index(10, 0));  // above: becomes the first
        QCOMPARE(fx.first(), 10);
        fx.view.scrollTo(fx.model.index(30, 0), QAbstractItemView::PositionAtCenter);
        QCOMPARE(fx.first(), 28);
        fx.view.scrollTo(fx.model.index(99, 0), QAbstractItemView::PositionAtTop);
        QCOMPARE(fx.first(), 95);  // as far as the list goes

        // Only the rows in view are painted, each at its place.
        fx.delegate.painted.clear();
        fx.delegate.tops.clear();
        fx.view.verticalScrollBar()->setValue(20);
        fx.view.viewport()->repaint();
        QCOMPARE(fx.delegate.painted, (QStringList{"n20", "n21", "n22", "n23", "n24"}));
        QCOMPARE(fx.delegate.tops, (QList<int>{0, kRow, 2 * kRow, 3 * kRow, 4 * kRow}));

        // A list shorter than the view does not scroll, and nothing lies below its last row.
        Fixture few(3);
        QCOMPARE(few.view.verticalScrollBar()->maximum(), 0);
        QVERIFY(!few.view.indexAt(QPoint(10, 3 * kRow + 1)).isValid());
    }

    void keysAndClicks_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("first");
        QTest::newRow("down") << 0 << int(Qt::Key_Down) << 1 << 0;
        QTest::newRow("down off the view") << 4 << int(Qt::Key_Down) << 5 << 1;
        QTest::newRow("up at the top") << 0 << int(Qt::Key_Up) << 0 << 0;
        QTest::newRow("page down") << 2 << int(Qt::Key_PageDown) << 7 << 3;
        QTest::newRow("end") << 0 << int(Qt::Key_End) << 29 << 25;
        QTest::newRow("page down near the end") << 27 << int(Qt::Key_PageDown) << 29 << 25;
        QTest::newRow("home") << 29 << int(Qt::Key_Home) << 0 << 0;
    }
    void keysAndClicks() {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, row);
        QFETCH(int, first);
        Fixture fx(30);
        fx.view.setFocus();
        fx.view.setCurrentIndex(fx.model.index(start, 0));
        QTest::keyClick(&fx.view, Qt::Key(key));
        QCOMPARE(fx.view.currentIndex().row(), row);
        QCOMPARE(fx.first(), first);
        QVERIFY(fx.view.selectionModel()->isSelected(fx.model.index(row, 0)));

        // A click selects the row under it, wherever the list is scrolled.
        QTest::mouseClick(fx.view.viewport(), Qt::LeftButton, {}, QPoint(10, 2 * kRow + 5));
        QCOMPARE(fx.view.currentIndex().row(), first + 2);
        QCOMPARE(fx.view.selectionModel()->selectedRows().size(), 1);
    }

    // Removing rows at the head of a long list, one at a time with the events processed in
    // between (an upload queue), asks the model for about the rows in view each time, not for
    // the whole list; what shows is the new head.
    void headRemovalsDoNotWalkTheList() {
        constexpr int rows = 20000;
        constexpr int removals = 50;
        Fixture fx(rows);
        QVERIFY(QTest::qWaitForWindowExposed(&fx.view));
        fx.model.indexCalls = 0;
        for (int i = 0; i < removals; ++i) {
            fx.model.removeHead();
            QCoreApplication::processEvents();
        }
        QCOMPARE(fx.view.verticalScrollBar()->maximum(), rows - removals - 5);
        // A few calls per painted row at most; a full layout would be 20,000 a removal.
        QVERIFY2(fx.model.indexCalls < removals * 200,
                 qPrintable(QString::number(fx.model.indexCalls)));
        fx.delegate.painted.clear();
        fx.view.viewport()->repaint();
        QCOMPARE(fx.delegate.painted.value(0), QString("n%1").arg(removals));
        QCOMPARE(fx.at(0), QString("n%1").arg(removals));
    }
};

QTEST_MAIN(TestUniformListView)
#include "test_uniform_list_view.moc"
