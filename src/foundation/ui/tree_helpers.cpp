/*
 * Gives trees their common metrics and event handlers, and walks, focuses, saves and restores
 * their nodes. The handlers bound to a tree look the shared ones up at each event, so a shared
 * handler set later also reaches trees already set up. NextInTree and PrevInTree give plain tree
 * order over the model, StepToVisibleNode filters either of them, and saving and restoring a
 * selection both run on that walk. The walk uses column 0 indexes, because child rows are looked
 * up under that column.
 */
#include "foundation/ui/tree_helpers.h"

#include <QAbstractProxyModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelection>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QToolButton>

TSharedTreeHandlers& SharedTreeHandlers()
{
    static TSharedTreeHandlers handlers;
    return handlers;
}

void ApplyTreeDefaults(TVirtualTree* Tree, int LineCount)
{
    if (!Tree)
        return;
    // Zero or negative counts become 1, so the row height cannot collapse.
    LineCount = std::max(1, LineCount);
    const bool updates = Tree->updatesEnabled();
    Tree->setUpdatesEnabled(false);

    const int h = QFontMetrics(Tree->font()).height();
    // With a font height of 15 and three lines, a row is 3 * (15 + 5) = 60 pixels high while the
    // header stays at 20.
    Tree->SetDefaultNodeHeight(LineCount * (h + 5));
    Tree->SetMultiLine(LineCount > 1);
    Tree->header()->setFixedHeight(h + 5);

    // Hot tracking: the row under the mouse is drawn highlighted.
    Tree->setMouseTracking(true);
    Tree->viewport()->setAttribute(Qt::WA_Hover, true);

    Tree->OnGetHint = [](TVirtualTree* tree, const QModelIndex& node, int column) {
        if (SharedTreeHandlers().AnyGridGetHint)
            return SharedTreeHandlers().AnyGridGetHint(tree, node, column);
        // Without a shared handler the hint is the model's own tooltip for the cell under the
        // mouse.
        return node.siblingAtColumn(column).data(Qt::ToolTipRole).toString();
    };
    Tree->OnScroll = [](TVirtualTree* tree, int dx, int dy) {
        if (SharedTreeHandlers().AnyGridScroll)
            SharedTreeHandlers().AnyGridScroll(tree, dx, dy);
    };
    Tree->OnMouseWheel = [](TVirtualTree* tree, QWheelEvent* event) {
        return SharedTreeHandlers().AnyGridMouseWheel && SharedTreeHandlers().AnyGridMouseWheel(tree, event);
    };
    // Bound only if incremental search is already on, so a tree must have it enabled before this
    // set-up runs.
    if (Tree->IncrementalSearch()) {
        Tree->OnIncrementalSearch = [](TVirtualTree* tree, const QModelIndex& node, const QString& text) {
            if (SharedTreeHandlers().AnyGridIncrementalSearch)
                return SharedTreeHandlers().AnyGridIncrementalSearch(tree, node, text);
            // The result 0 means a match: typing "us" matches the cell "Users". A negative focused
            // column, meaning none, falls back to column 0.
            const QString cell = tree->NodeText(node, std::max(0, tree->FocusedColumn()));
            return cell.startsWith(text, Qt::CaseInsensitive) ? 0 : 1;
        };
    }
    Tree->OnStartOperation = [](TVirtualTree* tree, TVTOperationKind kind) {
        if (SharedTreeHandlers().AnyGridStartOperation)
            SharedTreeHandlers().AnyGridStartOperation(tree, kind);
    };
    Tree->OnEndOperation = [](TVirtualTree* tree, TVTOperationKind kind) {
        if (SharedTreeHandlers().AnyGridEndOperation)
            SharedTreeHandlers().AnyGridEndOperation(tree, kind);
    };

    // Puts back the former state, so a caller that had switched updates off keeps them off.
    Tree->setUpdatesEnabled(updates);
}

void MarkTreeForRefresh(TVirtualTree* Tree, int Mark, bool RepaintNow)
{
    if (!Tree)
        return;
    // The mark must be set before painting is requested, because repaint() paints before it
    // returns and the load reads the mark then.
    Tree->SetTag(Mark);
    if (RepaintNow)
        Tree->viewport()->repaint();
    else
        Tree->viewport()->update();
}

void ResetInitializedNodes(TVirtualTree* Tree)
{
    if (!Tree)
        return;
    QAbstractItemModel* model = Tree->model();
    // Through any proxies down to the model that holds the nodes.
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(model)) {
        // A proxy may itself be the lazy model; it has to be caught here, before the loop steps
        // past it to its source.
        if (auto* lazy = dynamic_cast<TLazyTreeModel*>(model)) {
            lazy->ResetInitializedNodes();
            return;
        }
        model = proxy->sourceModel();
    }
    if (auto* lazy = dynamic_cast<TLazyTreeModel*>(model))
        lazy->ResetInitializedNodes();
}

QModelIndex FindChildNodeByIndex(TVirtualTree* Tree, const QModelIndex& Parent, int64_t Index)
{
    if (!Tree || !Tree->model())
        return QModelIndex();
    // An invalid Parent stands for the tree's root index, which need not be the top of the model.
    const QModelIndex parent = Parent.isValid() ? Parent.siblingAtColumn(0) : Tree->rootIndex();
    // The range is checked in 64 bits before the cast to int below, so a huge Index is refused
    // instead of wrapping to some other row.
    if (Index < 0 || Index >= Tree->model()->rowCount(parent))
        return QModelIndex();
    return Tree->model()->index(int(Index), 0, parent);
}

void FocusNode(TVirtualTree* Tree, const QModelIndex& Node)
{
    if (!Tree || !Tree->selectionModel())
        return;
    QModelIndex node = Node.isValid() ? Node.siblingAtColumn(0) : QModelIndex();
    // The root index is not a row of the tree, so it counts as no node and clears the focus.
    if (node == Tree->rootIndex())
        node = QModelIndex();
    // Read before anything changes, since the end of the method compares against the former focus.
    const QModelIndex before = Tree->FocusedNode();
    QItemSelectionModel* selection = Tree->selectionModel();
    // clearSelection leaves the current index alone, so the focus is moved or dropped separately
    // below.
    selection->clearSelection();
    if (!node.isValid()) {
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        // Keep the focused column while the row changes.
        const int column = std::max(0, Tree->FocusedColumn());
        // A row with fewer columns may lack the focused one; its first cell is then the target.
        const QModelIndex target = node.siblingAtColumn(column).isValid() ? node.siblingAtColumn(column) : node;
        selection->setCurrentIndex(target, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // scrollTo may also move sideways to reveal the target cell, so the horizontal position is
        // saved and put back.
        const int horizontal = Tree->horizontalScrollBar()->value();
        Tree->scrollTo(target, QAbstractItemView::EnsureVisible);
        Tree->horizontalScrollBar()->setValue(horizontal);
    }
    // Refocusing the same node changes no current row that could announce it, so the event is
    // fired by hand. Clearing the focus when there was none counts as the same case.
    if (node == before)
        Tree->FireFocusChanged(node, Tree->MainColumn());
}

void FocusNodeByIndex(TVirtualTree* Tree, const QModelIndex& Parent, int64_t Index)
{
    // An index without a node leaves focus and selection as they are, whereas FocusNode with an
    // invalid node would clear both.
    const QModelIndex node = FindChildNodeByIndex(Tree, Parent, Index);
    if (node.isValid())
        FocusNode(Tree, node);
}

namespace {

// Climbs from Node to the root index, which is not tested itself. Collapsed parents are not looked
// at, only hidden rows.
bool IsNodeShown(TVirtualTree* Tree, QModelIndex Node)
{
    // Hidden itself or below a hidden parent.
    for (; Node.isValid() && Node != Tree->rootIndex(); Node = Node.parent())
        if (Tree->isRowHidden(Node.row(), Node.parent()))
            return false;
    return true;
}

bool IsNodeSelected(TVirtualTree* Tree, const QModelIndex& Node)
{
    // Not QItemSelectionModel::rowIntersectsSelection: it misses rows when the selection spans
    // several parents.
    const QItemSelectionModel* selection = Tree->selectionModel();
    if (!selection)
        return false;
    if (selection->isSelected(Node))
        return true;
    // When whole rows are selected, column 0 speaks for its row; in the other modes a single
    // selected cell in a later column is enough.
    if (Tree->selectionBehavior() == QAbstractItemView::SelectRows)
        return false;
    const int columns = Tree->model()->columnCount(Node.parent());
    for (int c = 1; c < columns; ++c)
        if (selection->isSelected(Node.siblingAtColumn(c)))
            return true;
    return false;
}

// Tree order: a node, then its children, then its next sibling.
QModelIndex NextInTree(const QAbstractItemModel* Model, const QModelIndex& Root, const QModelIndex& Node)
{
    if (!Node.isValid())
        return Model->rowCount(Root) > 0 ? Model->index(0, 0, Root) : QModelIndex();
    if (Model->rowCount(Node) > 0)
        return Model->index(0, 0, Node);
    // Climbs until an ancestor has a next sibling. With A holding A1 and A2, followed by B, the
    // step from A2 finds no row 2 under A, climbs to A and returns B. Stopping at Root keeps the
    // walk inside the part the tree shows.
    for (QModelIndex n = Node; n.isValid() && n != Root; n = n.parent()) {
        const QModelIndex parent = n.parent();
        if (n.row() + 1 < Model->rowCount(parent))
            return Model->index(n.row() + 1, 0, parent);
    }
    return QModelIndex();
}

// Follows the last child down to a node without children; a childless Node is returned itself.
QModelIndex LastDescendant(const QAbstractItemModel* Model, QModelIndex Node)
{
    for (int count = Model->rowCount(Node); count > 0; count = Model->rowCount(Node))
        Node = Model->index(count - 1, 0, Node);
    return Node;
}

QModelIndex PrevInTree(const QAbstractItemModel* Model, const QModelIndex& Root, const QModelIndex& Node)
{
    if (!Node.isValid()) {
        const int count = Model->rowCount(Root);
        return count > 0 ? LastDescendant(Model, Model->index(count - 1, 0, Root)) : QModelIndex();
    }
    // The reverse of NextInTree: before B comes the deepest last node below A, here A2, and not A
    // itself.
    if (Node.row() > 0)
        return LastDescendant(Model, Model->index(Node.row() - 1, 0, Node.parent()));
    // A first child is preceded by its parent, except at the top, where the root index ends the
    // walk.
    const QModelIndex parent = Node.parent();
    return parent == Root ? QModelIndex() : parent;
}

} // namespace

namespace {

// The nearest node from Node on in the direction of Step that is shown (and selected).
QModelIndex StepToVisibleNode(TVirtualTree* Tree, const QModelIndex& Node, bool SelectedOnly,
    QModelIndex (*Step)(const QAbstractItemModel*, const QModelIndex&, const QModelIndex&))
{
    if (!Tree || !Tree->model())
        return QModelIndex();
    const QAbstractItemModel* model = Tree->model();
    QModelIndex node = Node.isValid() ? Node.siblingAtColumn(0) : QModelIndex();
    // Steps before testing, so the given node is never its own result; running off the end gives
    // an invalid index, which also stops the loop.
    do {
        node = Step(model, Tree->rootIndex(), node);
    } while (node.isValid() && (!IsNodeShown(Tree, node) || (SelectedOnly && !IsNodeSelected(Tree, node))));
    return node;
}

} // namespace

QModelIndex NextVisibleNode(TVirtualTree* Tree, const QModelIndex& Node, bool SelectedOnly)
{
    return StepToVisibleNode(Tree, Node, SelectedOnly, NextInTree);
}

QModelIndex PrevVisibleNode(TVirtualTree* Tree, const QModelIndex& Node, bool SelectedOnly)
{
    return StepToVisibleNode(Tree, Node, SelectedOnly, PrevInTree);
}

void SaveTreeSelection(TVirtualTree* Tree, QStringList& Texts, QString& FocusedText)
{
    // Cleared before the check for a tree, so the caller never keeps texts from an earlier call.
    Texts.clear();
    FocusedText.clear();
    if (!Tree)
        return;
    const int oldTag = Tree->Tag();
    Tree->SetTag(2);
    const QModelIndex focused = Tree->FocusedNode();
    for (QModelIndex node = NextVisibleNode(Tree, QModelIndex(), true); node.isValid();
         node = NextVisibleNode(Tree, node, true)) {
        const QString text = Tree->NodeText(node, Tree->MainColumn());
        Texts.append(text);
        // A focused node that is hidden or not selected is not met here; FocusedText then stays
        // empty, and restoring leaves the focus alone.
        if (node == focused)
            FocusedText = text;
    }
    Tree->SetTag(oldTag);
}

void RestoreTreeSelection(TVirtualTree* Tree, const QStringList& Texts, const QString& FocusedText)
{
    if (!Tree || !Tree->selectionModel())
        return;
    // Nodes are recognised by text alone: if one of two nodes named "id" was selected, both are
    // selected afterwards.
    const QSet<QString> wanted(Texts.begin(), Texts.end());
    QItemSelection selection;
    QModelIndex focus;
    for (QModelIndex node = NextVisibleNode(Tree, QModelIndex(), false); node.isValid();
         node = NextVisibleNode(Tree, node, false)) {
        const QString text = Tree->NodeText(node, Tree->MainColumn());
        if (wanted.contains(text))
            selection.select(node, node);
        // Among nodes with equal texts the first in tree order gets the focus.
        if (!FocusedText.isEmpty() && !focus.isValid() && text == FocusedText)
            focus = node;
    }
    const bool blocked = Tree->FocusEventsBlocked();
    // Selecting and moving the current index would otherwise raise focus events midway, before the
    // selection is complete.
    Tree->BlockFocusEvents(true);
    // Adds to whatever is selected already; nothing is cleared first.
    Tree->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (focus.isValid())
        Tree->selectionModel()->setCurrentIndex(focus, QItemSelectionModel::NoUpdate);
    // Restores the former state instead of simply unblocking, so a block set by the caller
    // outlasts this call.
    Tree->BlockFocusEvents(blocked);
    if (focus.isValid()) {
        Tree->scrollTo(focus, QAbstractItemView::EnsureVisible);
        Tree->FireFocusChanged(focus, Tree->MainColumn());
    }
}

void ReapplyButtonStyles(QWidget* Form)
{
    if (!Form)
        return;
    // The style sets a widget up in polish, so it is undone first and then done again under the
    // current conditions.
    auto restyle = [](QWidget* button) {
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->update();
    };
    for (QPushButton* button : Form->findChildren<QPushButton*>())
        if (button->menu())
            restyle(button);
    for (QToolButton* button : Form->findChildren<QToolButton*>())
        if (button->popupMode() == QToolButton::MenuButtonPopup)
            restyle(button);
}

QWidget* FindEnclosingHost(QWidget* Control)
{
    // Starts at the parent, so Control is never its own host, even when it is a window.
    for (QWidget* w = Control ? Control->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w->isWindow() || qobject_cast<TFrame*>(w))
            return w;
    return nullptr;
}

double FormDpiScale(QWidget* Form)
{
    constexpr double DesignPixelsPerInch = 96.0;
    if (!Form)
        return 1.0;
    // At 144 pixels per inch the scale is 144 / 96 = 1.5.
    return Form->logicalDpiX() / DesignPixelsPerInch;
}
