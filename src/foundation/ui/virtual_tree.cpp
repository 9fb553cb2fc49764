/*
 * Extends QTreeView with optional callbacks: the overridden Qt event methods and a few public
 * calls hand an event to a std::function member if one is set. Such a call runs inside Guarded,
 * which logs a raised error and carries on with a fallback result. Painting only queues the load
 * callback, so content is loaded from the event loop and not inside the paint. Handlers get a node
 * as the column-0 index of its row, so an index from another column is normalised before it is
 * passed on.
 */
#include "foundation/ui/virtual_tree.h"

#include "foundation/main_window_link.h"
#include "platform/exception.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QWheelEvent>

namespace {

// Handlers run from Qt's event handlers; their errors must not reach the event loop, so they go
// to the SQL log.
template <typename TResult, typename TFunc>
TResult Guarded(TFunc&& Func, TResult Fallback)
{
    try {
        return Func();
    } catch (const Exception& e) {
        // Caught before std::exception, its base, because Message() is already a QString and needs
        // no trip through UTF-8.
        MainLogSQL(e.Message(), lcError);
    } catch (const std::exception& e) {
        MainLogSQL(QString::fromUtf8(e.what()), lcError);
    }
    return Fallback;
}

template <typename TFunc>
void Guarded(TFunc&& Func)
{
    // Lends the void callable a dummy bool result so that one pair of catch clauses serves both
    // forms.
    Guarded<bool>([&] { Func(); return true; }, false);
}

// Gives every row the tree's node height.
class TVirtualTreeDelegate : public QStyledItemDelegate {
public:
    explicit TVirtualTreeDelegate(TVirtualTree* Tree) : QStyledItemDelegate(Tree), FTree(Tree) {}

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(Option, Index);
        // A height of 0 keeps what the style measured; the width stays as measured in either case.
        if (FTree->DefaultNodeHeight() > 0)
            size.setHeight(FTree->DefaultNodeHeight());
        return size;
    }

private:
    TVirtualTree* FTree;
};

} // namespace

TVirtualTree::TVirtualTree(QWidget* Parent)
    : QTreeView(Parent)
{
    setItemDelegate(new TVirtualTreeDelegate(this));
    // The view measures one row and takes its height for the rest, which saves asking the delegate
    // about each row of a large model.
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void TVirtualTree::SetDefaultNodeHeight(int Value)
{
    if (FDefaultNodeHeight == Value)
        return;
    FDefaultNodeHeight = Value;
    // Row heights are cached by the view; a layout change makes it measure them again.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void TVirtualTree::SetMultiLine(bool Value)
{
    FMultiLine = Value;
    setWordWrap(Value);
    setTextElideMode(Value ? Qt::ElideNone : Qt::ElideRight);
}

QModelIndex TVirtualTree::FocusedNode() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.siblingAtColumn(0) : QModelIndex();
}

int TVirtualTree::FocusedColumn() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

QString TVirtualTree::NodeText(const QModelIndex& Node, int Column) const
{
    if (!Node.isValid())
        return QString();
    return Node.siblingAtColumn(Column).data(Qt::DisplayRole).toString();
}

void TVirtualTree::BeginOperation(TVTOperationKind Kind)
{
    if (OnStartOperation)
        Guarded([&] { OnStartOperation(this, Kind); });
}

void TVirtualTree::EndOperation(TVTOperationKind Kind)
{
    if (OnEndOperation)
        Guarded([&] { OnEndOperation(this, Kind); });
}

void TVirtualTree::SortTree(int Column, Qt::SortOrder Order)
{
    if (!model())
        return;
    BeginOperation(okSortTree);
    model()->sort(Column, Order);
    EndOperation(okSortTree);
}

void TVirtualTree::FireFocusChanged(const QModelIndex& Node, int Column)
{
    if (OnFocusChanged)
        Guarded([&] { OnFocusChanged(this, Node, Column); });
}

void TVirtualTree::QueueBeforePaint()
{
    if (!OnBeforePaint || FBeforePaintQueued)
        return;
    FBeforePaintQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the handler runs, so a paint that the handler causes can queue
            // another call. Several paints before this point share one call.
            FBeforePaintQueued = false;
            // The handler may have been removed between the paint and this call.
            if (OnBeforePaint)
                Guarded([&] { OnBeforePaint(this); });
        },
        Qt::QueuedConnection);
}

bool TVirtualTree::viewportEvent(QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::Paint:
        QueueBeforePaint();
        break;
    case QEvent::ToolTip:
        if (OnGetHint) {
            auto* help = static_cast<QHelpEvent*>(Event);
            const QModelIndex index = indexAt(help->pos());
            const QString hint = index.isValid()
                ? Guarded([&] { return OnGetHint(this, index.siblingAtColumn(0), index.column()); }, QString())
                : QString();
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), hint, viewport(), visualRect(index));
            // With a handler set, the event ends here even for an empty hint, so the model's own
            // tool tip does not show instead.
            return true;
        }
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(Event);
}

void TVirtualTree::scrollContentsBy(int DeltaX, int DeltaY)
{
    QTreeView::scrollContentsBy(DeltaX, DeltaY);
    if (OnScroll)
        Guarded([&] { OnScroll(this, DeltaX, DeltaY); });
}

void TVirtualTree::wheelEvent(QWheelEvent* Event)
{
    // A handler that raises counts as not having handled the turn, so the default scrolling still
    // happens.
    if (OnMouseWheel && Guarded([&] { return OnMouseWheel(this, Event); }, false)) {
        Event->accept();
        return;
    }
    QTreeView::wheelEvent(Event);
}

void TVirtualTree::currentChanged(const QModelIndex& Current, const QModelIndex& Previous)
{
    QTreeView::currentChanged(Current, Previous);
    if (FFocusEventsBlocked)
        return;
    FireFocusChanged(Current.isValid() ? Current.siblingAtColumn(0) : QModelIndex(),
        Current.isValid() ? Current.column() : -1);
}

void TVirtualTree::keyboardSearch(const QString& Search)
{
    if (!FIncrementalSearch || Search.isEmpty() || !model())
        return;
    if (!OnIncrementalSearch) {
        QTreeView::keyboardSearch(Search);
        return;
    }
    // The timer is invalid until the first key. With an interval of 400 ms, "a" and then "b" after
    // 200 ms searches for "ab" from the focused node itself, which may still match; "b" after 900
    // ms starts a new text.
    const bool continuing = FSearchTimer.isValid() && FSearchTimer.elapsed() <= QApplication::keyboardInputInterval();
    FSearchText = continuing ? FSearchText + Search : Search;
    FSearchTimer.restart();

    const QModelIndex first = model()->index(0, 0, rootIndex());
    QModelIndex start = FocusedNode();
    if (!start.isValid())
        start = first;
    else if (!continuing) {
        // A new search begins after the focused node, so that typing the same letter again
        // walks through the nodes that start with it.
        start = indexBelow(start);
        if (!start.isValid())
            start = first;
    }
    SearchFrom(start, FSearchText);
}

bool TVirtualTree::SearchFrom(const QModelIndex& Start, const QString& Text)
{
    if (!Start.isValid())
        return false;
    const QModelIndex first = model()->index(0, 0, rootIndex());
    QModelIndex node = Start;
    // Once round the shown nodes at most: a hidden Start (filtered out, or below a collapsed
    // parent) is never reached again by the walk.
    bool wrapped = false;
    do {
        // The fallback 1 makes a handler that raises count as no match, so the walk goes on to the
        // next node.
        if (!isRowHidden(node.row(), node.parent())
            && Guarded([&] { return OnIncrementalSearch(this, node, Text); }, 1) == 0) {
            // Keeps the column the user was in; with no current cell, -1 becomes column 0.
            const int column = std::max(0, FocusedColumn());
            const QModelIndex target = node.siblingAtColumn(column);
            selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(target);
            return true;
        }
        // Column 0 again, so that the comparison with Start can end the loop. From B in A, B, C
        // the walk visits B, C, then A.
        node = indexBelow(node).siblingAtColumn(0);
        if (!node.isValid()) {
            if (wrapped)
                break;
            wrapped = true;
            node = first;
        }
    } while (node != Start);
    return false;
}
