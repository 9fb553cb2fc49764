#pragma once
// TVirtualTree: the base view of every tree, list and grid. It shows one of our own models and
// adds what all of them share: the refresh mark (Tag), one node height for all rows, loading
// from the before-paint event, and the events that the common tree set-up (ApplyTreeDefaults)
// binds to the main window's shared handlers.
//
// A node is the column-0 index of a row; the column an event is about is passed separately.
#include <QElapsedTimer>
#include <QModelIndex>
#include <QString>
#include <QTreeView>
#include <functional>

class QWheelEvent;

// Long operations that the tree announces through OnStartOperation / OnEndOperation.
enum TVTOperationKind { okSortTree };

// Models whose nodes ask for their data and child count once, when first shown, implement this
// so that ResetInitializedNodes can make them ask again.
class TLazyTreeModel {
public:
    virtual ~TLazyTreeModel() = default;
    virtual void ResetInitializedNodes() = 0;
};

class TVirtualTree : public QTreeView {
    Q_OBJECT
public:
    explicit TVirtualTree(QWidget* Parent = nullptr);

    // The refresh mark: 0 fetch further rows and append (data grid) or load normally, 1 reload
    // from scratch, 2 loaded. Set it with MarkTreeForRefresh and let the next paint load.
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

    // The height of every row (0: the delegate's own), and whether cell texts wrap.
    int DefaultNodeHeight() const { return FDefaultNodeHeight; }
    void SetDefaultNodeHeight(int Value);
    bool MultiLine() const { return FMultiLine; }
    void SetMultiLine(bool Value);

    // The column whose text names a node (selection keeping, incremental search).
    int MainColumn() const { return FMainColumn; }
    void SetMainColumn(int Value) { FMainColumn = Value; }

    // Typing selects the next node whose text starts with the typed text.
    bool IncrementalSearch() const { return FIncrementalSearch; }
    void SetIncrementalSearch(bool Value) { FIncrementalSearch = Value; }

    // The focused node (column 0 of the current row) and the focused column.
    QModelIndex FocusedNode() const;
    int FocusedColumn() const;

    // The text of a node in a column (display role).
    QString NodeText(const QModelIndex& Node, int Column) const;

    // Long operations, announced through OnStartOperation and OnEndOperation.
    void BeginOperation(TVTOperationKind Kind);
    void EndOperation(TVTOperationKind Kind);
    // Sorts the model by a column inside a sort operation.
    void SortTree(int Column, Qt::SortOrder Order);

    // Fires OnFocusChanged (also used when the focus is set to the node it already has).
    void FireFocusChanged(const QModelIndex& Node, int Column);
    // While blocked, focus changes fire no OnFocusChanged (the caller fires once afterwards).
    void BlockFocusEvents(bool Block) { FFocusEventsBlocked = Block; }
    bool FocusEventsBlocked() const { return FFocusEventsBlocked; }

    // Runs once, queued, after each paint of the tree: the place where lists load their content
    // (never inside the paint itself).
    std::function<void(TVirtualTree* Tree)> OnBeforePaint;
    // The focused node or column changed.
    std::function<void(TVirtualTree* Tree, const QModelIndex& Node, int Column)> OnFocusChanged;
    // The hint of a cell; an empty text shows none. Without a handler the model's tool tip shows.
    std::function<QString(TVirtualTree* Tree, const QModelIndex& Node, int Column)> OnGetHint;
    // The contents scrolled by the given pixels.
    std::function<void(TVirtualTree* Tree, int DeltaX, int DeltaY)> OnScroll;
    // A wheel turn; returns true when handled (no default scrolling then).
    std::function<bool(TVirtualTree* Tree, QWheelEvent* Event)> OnMouseWheel;
    // Compares a node with the typed text: 0 when it matches.
    std::function<int(TVirtualTree* Tree, const QModelIndex& Node, const QString& SearchText)> OnIncrementalSearch;
    std::function<void(TVirtualTree* Tree, TVTOperationKind Kind)> OnStartOperation;
    std::function<void(TVirtualTree* Tree, TVTOperationKind Kind)> OnEndOperation;

    void keyboardSearch(const QString& Search) override;

protected:
    bool viewportEvent(QEvent* Event) override;
    void scrollContentsBy(int DeltaX, int DeltaY) override;
    void wheelEvent(QWheelEvent* Event) override;
    void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;

private:
    void QueueBeforePaint();
    bool SearchFrom(const QModelIndex& Start, const QString& Text);

    int FTag = 0;
    int FDefaultNodeHeight = 0;
    bool FMultiLine = false;
    int FMainColumn = 0;
    bool FIncrementalSearch = true;
    bool FBeforePaintQueued = false;
    bool FFocusEventsBlocked = false;
    QString FSearchText;
    QElapsedTimer FSearchTimer;
};
