/*
 * Tests the helpers that set up, refresh, search, walk and reselect a tree view. The fixture puts
 * a recording proxy between a standard model and the tree: Fill replaces the rows, Node finds one
 * by its text, and the focus handler writes down each change as text and column. The tree's
 * refresh mark, its Tag, links several tests: a before-paint handler reads and sets it, and the
 * proxy notes its value whenever a text is read. The last tests use no fixture and cover lazy
 * models behind proxies and the search for a widget's host.
 */
#include "foundation/ui/tree_helpers.h"

#include "foundation/main_window_link.h"
#include "platform/exception.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QPushButton>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <memory>

// gtest finds PrintTo through the namespace of its argument, so this has to stay in the global
// namespace with QString. Failures then show readable text.
inline void PrintTo(const QString& Text, std::ostream* Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

// Records the tree's refresh mark whenever a text is read.
class TTagWatchingModel : public QIdentityProxyModel {
public:
    QVariant data(const QModelIndex& Index, int Role) const override
    {
        if (Tree && Role == Qt::DisplayRole)
            TagsSeen.append(Tree->Tag());
        return QIdentityProxyModel::data(Index, Role);
    }
    TVirtualTree* Tree = nullptr;
    mutable QList<int> TagsSeen;
};

class TreeHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        Proxy.setSourceModel(&Model);
        Proxy.Tree = &Tree;
        Tree.setModel(&Proxy);
        Tree.OnFocusChanged = [this](TVirtualTree*, const QModelIndex& node, int column) {
            FocusEvents.append(Tree.NodeText(node, 0) + "/" + QString::number(column));
        };
        Tree.resize(300, 200);
    }

    // Top-level rows, each "name" or "name>child1,child2".
    void Fill(const QStringList& Rows)
    {
        Model.clear();
        for (const QString& row : Rows) {
            const QStringList parts = row.split('>');
            auto* item = new QStandardItem(parts[0]);
            if (parts.size() > 1)
                for (const QString& child : parts[1].split(','))
                    item->appendRow(new QStandardItem(child));
            Model.appendRow(item);
        }
    }
    QModelIndex Node(const QString& Text)
    {
        // Searches at every depth from the first row and stops at the first hit, so the texts
        // within one Fill have to be unique for a sure result.
        const auto found = Proxy.match(Proxy.index(0, 0), Qt::DisplayRole, Text, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }
    void Select(const QStringList& Texts)
    {
        for (const QString& t : Texts)
            Tree.selectionModel()->select(Node(t), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QString Walk(bool Forward, bool SelectedOnly)
    {
        QStringList seen;
        QModelIndex n;
        // An invalid index asks for the first or last node, and each result is the start of the
        // next step; an invalid result ends the walk.
        while ((n = Forward ? NextVisibleNode(&Tree, n, SelectedOnly) : PrevVisibleNode(&Tree, n, SelectedOnly)).isValid())
            seen.append(Tree.NodeText(n, 0));
        return seen.join(' ');
    }

    // Members are destroyed in reverse order, so the tree goes before the proxy, and the proxy
    // before the model it reads.
    QStandardItemModel Model;
    TTagWatchingModel Proxy;
    TVirtualTree Tree;
    QStringList FocusEvents;
};

TEST_F(TreeHelpers, DefaultsSetNodeAndHeaderHeight)
{
    Fill({"a", "b", "c"});
    const int h = QFontMetrics(Tree.font()).height();
    for (int lines : {1, 3}) {
        ApplyTreeDefaults(&Tree, lines);
        Tree.show();
        QApplication::processEvents();
        // Three lines get the margin of 5 three times, 3 * (h + 5), while the header below keeps
        // the height of one line.
        EXPECT_EQ(Tree.DefaultNodeHeight(), lines * (h + 5));
        EXPECT_EQ(Tree.MultiLine(), lines > 1);
        EXPECT_EQ(Tree.wordWrap(), lines > 1);
        EXPECT_EQ(Tree.visualRect(Proxy.index(1, 0)).height(), lines * (h + 5)) << lines;
        EXPECT_EQ(Tree.header()->height(), h + 5);
    }
}

TEST_F(TreeHelpers, DefaultsBindTheSharedHandlers)
{
    Fill({"Alpha", "beta", "Bravo", "gamma"});
    ApplyTreeDefaults(&Tree, 1);
    int starts = 0, ends = 0;
    SharedTreeHandlers().AnyGridStartOperation = [&](TVirtualTree*, TVTOperationKind) { ++starts; };
    SharedTreeHandlers().AnyGridEndOperation = [&](TVirtualTree*, TVTOperationKind) { ++ends; };
    Tree.SortTree(0, Qt::DescendingOrder);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    // Both handlers refer to local counters, and the search below is to run without a shared
    // handler.
    SharedTreeHandlers() = TSharedTreeHandlers();

    // Without the main window's handler the search compares case-insensitively from the start;
    // quickly typed letters add up.
    Tree.SortTree(0, Qt::AscendingOrder); // Alpha Bravo beta gamma
    // Bravo comes before beta in this order, so the first match for b without regard to case is
    // Bravo.
    Tree.keyboardSearch("b");
    EXPECT_EQ(Tree.NodeText(Tree.FocusedNode(), 0), QString("Bravo"));
    // The typed text is now bE, which Bravo no longer matches and beta does.
    Tree.keyboardSearch("E");
    EXPECT_EQ(Tree.NodeText(Tree.FocusedNode(), 0), QString("beta"));
}

// A focused node that a filter has hidden (or that sits under a collapsed parent) lies outside
// the walk from node to node below: a search that finds nothing must still end.
TEST_F(TreeHelpers, SearchFromAHiddenFocusedNodeEnds)
{
    Fill({"a", "b>b1,b2", "c"});
    Tree.show();
    int compared = 0;
    Tree.OnIncrementalSearch = [&](TVirtualTree*, const QModelIndex&, const QString&) {
        // Ends a search that went round for good (a match stops it).
        return ++compared > 50 ? 0 : 1;
    };
    for (const char* focused : {"c", "b1"}) {
        // Row 2 is hidden in the round for c and shown again in the round for b1.
        Tree.setRowHidden(2, QModelIndex(), QString(focused) == "c");
        Tree.selectionModel()->setCurrentIndex(Node(focused), QItemSelectionModel::ClearAndSelect);
        compared = 0;
        Tree.keyboardSearch("x");
        Tree.keyboardSearch("y"); // typed quickly: the search goes on from the focused node
        // The tree has five nodes, so one full pass for each of the two letters makes 10
        // comparisons at most.
        EXPECT_LE(compared, 10) << focused;
        EXPECT_EQ(Tree.NodeText(Tree.FocusedNode(), 0), QString(focused));
    }
}

TEST_F(TreeHelpers, RefreshMarkLoadsFromAQueuedCallNotInsidePaint)
{
    Fill({"a"});
    Tree.show();
    QApplication::processEvents();
    QList<int> marksSeen;
    // Plays the part of a loader: it notes the mark it was called with and puts 2 in its place.
    Tree.OnBeforePaint = [&](TVirtualTree* t) {
        marksSeen.append(t->Tag());
        t->SetTag(2);
    };
    MarkTreeForRefresh(&Tree, 1, true);
    EXPECT_EQ(Tree.Tag(), 1);
    EXPECT_TRUE(marksSeen.isEmpty()); // painted, but the load waits for the event loop
    QApplication::processEvents();
    EXPECT_EQ(marksSeen, QList<int>({1}));
    EXPECT_EQ(Tree.Tag(), 2);

    MarkTreeForRefresh(&Tree, 0, false);
    EXPECT_EQ(Tree.Tag(), 0);
    // Nothing was painted at once this time, so the paint and the load queued after it may each
    // need their own round of the event loop.
    QApplication::processEvents();
    QApplication::processEvents();
    // value() gives -1 if the handler was not called a second time, where plain indexing would go
    // out of bounds.
    EXPECT_EQ(marksSeen.value(1, -1), 0);
    MarkTreeForRefresh(nullptr, 1, true); // no tree: nothing
}

TEST_F(TreeHelpers, LoadErrorsGoToTheLogNotTheEventLoop)
{
    QStringList logged;
    MainWindowLink().LogSQL = [&](const QString& msg, TDBLogCategory category) {
        if (category == lcError)
            logged.append(msg);
    };
    Tree.show();
    QApplication::processEvents();
    // An exception must not travel through Qt's event loop, so the queued call has to catch it and
    // log its message.
    Tree.OnBeforePaint = [](TVirtualTree*) { throw Exception("server has gone away"); };
    MarkTreeForRefresh(&Tree, 1, true);
    QApplication::processEvents();
    MainWindowLink().LogSQL = nullptr;
    EXPECT_EQ(logged, QStringList({"server has gone away"}));
}

TEST_F(TreeHelpers, FindChildNodeByIndex)
{
    Fill({"a>a1,a2", "b", "c"});
    EXPECT_EQ(Tree.NodeText(FindChildNodeByIndex(&Tree, QModelIndex(), 2), 0), QString("c"));
    EXPECT_EQ(Tree.NodeText(FindChildNodeByIndex(&Tree, Node("a"), 1), 0), QString("a2"));
    // 3 is one past the last row. 1 << 40 cut down to 32 bits would be 0 and wrongly find the
    // first row.
    for (int64_t bad : {int64_t(-1), int64_t(3), int64_t(1) << 40})
        EXPECT_FALSE(FindChildNodeByIndex(&Tree, QModelIndex(), bad).isValid()) << bad;
    EXPECT_FALSE(FindChildNodeByIndex(&Tree, Node("b"), 0).isValid());
}

TEST_F(TreeHelpers, FocusNodeSelectsScrollsAndFiresOnce)
{
    QStringList rows;
    for (int i = 0; i < 300; ++i)
        rows.append(QString("row%1").arg(i));
    // 300 rows do not fit into a tree 200 pixels high, so row250 starts out of view.
    Fill(rows);
    Tree.show();
    QApplication::processEvents();
    Select({"row1", "row2"});
    FocusEvents.clear();

    FocusNode(&Tree, Node("row250"));
    EXPECT_EQ(FocusEvents, QStringList({"row250/0"}));
    EXPECT_EQ(Tree.selectionModel()->selectedRows(), QModelIndexList({Node("row250")}));
    EXPECT_TRUE(Tree.viewport()->rect().contains(Tree.visualRect(Node("row250"))));

    // The same node again: the tree fires nothing itself, FocusNode does, once.
    FocusEvents.clear();
    FocusNode(&Tree, Node("row250"));
    EXPECT_EQ(FocusEvents, QStringList({"row250/0"}));

    FocusEvents.clear();
    FocusNodeByIndex(&Tree, QModelIndex(), 3);
    FocusNodeByIndex(&Tree, QModelIndex(), 3000); // not there: nothing
    EXPECT_EQ(FocusEvents, QStringList({"row3/0"}));
}

TEST_F(TreeHelpers, VisibleNodesInTreeOrder)
{
    Fill({"a>a1,a2", "b>b1", "c", "d"});
    Tree.setRowHidden(2, QModelIndex(), true); // c
    Tree.setRowHidden(0, Node("b"), true); // b1
    EXPECT_EQ(Walk(true, false), QString("a a1 a2 b d"));
    EXPECT_EQ(Walk(false, false), QString("d b a2 a1 a"));
    // c is selected but hidden, so it stays out of the walk, and the order of selecting has no
    // effect.
    Select({"a1", "c", "d", "b"});
    EXPECT_EQ(Walk(true, true), QString("a1 b d"));
    EXPECT_EQ(Walk(false, true), QString("d b a1"));
    // Hidden parents hide their children.
    Tree.setRowHidden(0, QModelIndex(), true);
    EXPECT_EQ(Walk(true, false), QString("b d"));
}

TEST_F(TreeHelpers, SelectionSurvivesAReloadByText)
{
    Fill({"apple", "banana", "cherry", "date", "elder"});
    Select({"banana", "date", "elder"});
    // NoUpdate moves the focus and leaves the three selected rows as they are.
    Tree.selectionModel()->setCurrentIndex(Node("date"), QItemSelectionModel::NoUpdate);
    Tree.SetTag(0);
    Proxy.TagsSeen.clear();

    QStringList texts;
    QString focused;
    SaveTreeSelection(&Tree, texts, focused);
    EXPECT_EQ(texts, QStringList({"banana", "date", "elder"}));
    EXPECT_EQ(focused, QString("date"));
    ASSERT_FALSE(Proxy.TagsSeen.isEmpty());
    // The texts were read while the mark was 2, and the old mark 0 comes back afterwards.
    EXPECT_EQ(QSet<int>(Proxy.TagsSeen.begin(), Proxy.TagsSeen.end()), QSet<int>({2}));
    EXPECT_EQ(Tree.Tag(), 0);

    // Reload in another order, with one row gone.
    Fill({"elder", "fig", "date", "apple", "cherry"});
    EXPECT_TRUE(Tree.selectionModel()->selectedRows().isEmpty());
    FocusEvents.clear();
    // banana no longer exists and is passed over; date and elder are found by text at their new
    // positions.
    RestoreTreeSelection(&Tree, texts, focused);
    QStringList selected;
    for (const QModelIndex& i : Tree.selectionModel()->selectedRows())
        selected.append(Tree.NodeText(i, 0));
    selected.sort();
    EXPECT_EQ(selected, QStringList({"date", "elder"}));
    EXPECT_EQ(Tree.NodeText(Tree.FocusedNode(), 0), QString("date"));
    EXPECT_EQ(FocusEvents, QStringList({"date/0"}));
}

class TLazyModel : public QStandardItemModel, public TLazyTreeModel {
public:
    void ResetInitializedNodes() override { ++Resets; }
    int Resets = 0;
};

TEST(UiHelpers, ResetInitializedNodesReachesTheLazyModelBehindProxies)
{
    TLazyModel lazy;
    QIdentityProxyModel inner, outer;
    inner.setSourceModel(&lazy);
    outer.setSourceModel(&inner);
    TVirtualTree tree;
    tree.setModel(&outer);
    ResetInitializedNodes(&tree);
    tree.setModel(&lazy);
    ResetInitializedNodes(&tree);
    // One call came through two proxies and one went straight to the model.
    EXPECT_EQ(lazy.Resets, 2);
    QStandardItemModel plain;
    tree.setModel(&plain);
    ResetInitializedNodes(&tree); // nothing to reset
    ResetInitializedNodes(nullptr);
}

TEST(UiHelpers, FindEnclosingHostStopsAtFormsAndFrames)
{
    QWidget form;
    auto* frame = new TFrame(&form);
    auto* panel = new QWidget(frame);
    auto* button = new QPushButton(panel);
    auto* direct = new QPushButton(&form);
    // The search climbs from the parent upwards: panel is a plain child widget and is passed over,
    // while frame is a TFrame and ends it. A widget is not its own host, so frame yields form, and
    // form, which has no parent, yields null.
    EXPECT_EQ(FindEnclosingHost(button), frame);
    EXPECT_EQ(FindEnclosingHost(frame), &form);
    EXPECT_EQ(FindEnclosingHost(direct), &form);
    EXPECT_EQ(FindEnclosingHost(&form), nullptr);
    EXPECT_EQ(FindEnclosingHost(nullptr), nullptr);
    EXPECT_GT(FormDpiScale(&form), 0.0);
}

} // namespace
