#pragma once
// The common set-up and node operations of every tree, list and grid (TVirtualTree), the shared
// handlers of the main window that the set-up binds them to, and small form helpers.
#include "foundation/ui/virtual_tree.h"

#include <QModelIndex>
#include <QStringList>
#include <functional>

class QWheelEvent;
class QWidget;

// The main window's handlers that every set-up tree shares; the main window fills them when it
// starts. Trees call them at event time, so the order of set-up does not matter.
struct TSharedTreeHandlers {
    std::function<QString(TVirtualTree* Tree, const QModelIndex& Node, int Column)> AnyGridGetHint;
    std::function<void(TVirtualTree* Tree, int DeltaX, int DeltaY)> AnyGridScroll;
    std::function<bool(TVirtualTree* Tree, QWheelEvent* Event)> AnyGridMouseWheel;
    std::function<int(TVirtualTree* Tree, const QModelIndex& Node, const QString& SearchText)> AnyGridIncrementalSearch;
    std::function<void(TVirtualTree* Tree, TVTOperationKind Kind)> AnyGridStartOperation;
    std::function<void(TVirtualTree* Tree, TVTOperationKind Kind)> AnyGridEndOperation;
};
TSharedTreeHandlers& SharedTreeHandlers();

// Row height LineCount x (font height + 5), header height font height + 5, texts wrapped when
// LineCount is above 1, hot tracking, and the shared hint, scroll, wheel, incremental-search and
// operation handlers. The data grids pass asGridRowLineCount, all other trees 1.
void ApplyTreeDefaults(TVirtualTree* Tree, int LineCount = 1);

// Sets the refresh mark (see TVirtualTree::Tag) and repaints now or at the next occasion; the
// load itself runs from the before-paint event. Nothing for no tree.
void MarkTreeForRefresh(TVirtualTree* Tree, int Mark, bool RepaintNow);

// Makes the tree's lazy model ask every node for its data and child count again when next shown.
void ResetInitializedNodes(TVirtualTree* Tree);

// The child of Parent (a top-level node for an invalid Parent) with the given index; invalid when
// there is none.
QModelIndex FindChildNodeByIndex(TVirtualTree* Tree, const QModelIndex& Parent, int64_t Index);

// Clears the selection, focuses and selects Node and scrolls it into view (not centred, not
// horizontally). Focusing the node that has the focus already fires the focus-changed event all
// the same, with the main column.
void FocusNode(TVirtualTree* Tree, const QModelIndex& Node);
void FocusNodeByIndex(TVirtualTree* Tree, const QModelIndex& Parent, int64_t Index);

// The next node in tree order after Node (the first for an invalid Node), among all nodes or only
// the selected ones, skipping hidden nodes; invalid at the end. Nodes under collapsed parents
// count as visible.
QModelIndex NextVisibleNode(TVirtualTree* Tree, const QModelIndex& Node, bool SelectedOnly);
// The same backwards, starting from the last node.
QModelIndex PrevVisibleNode(TVirtualTree* Tree, const QModelIndex& Node, bool SelectedOnly);

// The main-column texts of the selected visible nodes in tree order, and that of the focused one
// among them. The refresh mark reads 2 meanwhile and is restored afterwards.
void SaveTreeSelection(TVirtualTree* Tree, QStringList& Texts, QString& FocusedText);
// Selects every visible node whose main-column text is in Texts and focuses the one whose text is
// FocusedText (when not empty); the focus-changed event fires once, at the end, for it.
void RestoreTreeSelection(TVirtualTree* Tree, const QStringList& Texts, const QString& FocusedText);

// Makes the style draw the drop-down parts of the form's buttons anew (after a style or scaling
// change).
void ReapplyButtonStyles(QWidget* Form);

// A frame: a reusable panel of controls that is placed on forms (object editors and the like).
class TFrame : public QWidget {
    Q_OBJECT
public:
    explicit TFrame(QWidget* Parent = nullptr) : QWidget(Parent) {}
};

// The nearest parent that is a form (a window) or a TFrame; nullptr when there is none.
QWidget* FindEnclosingHost(QWidget* Control);

// The pixels per inch of the form's screen divided by the design pixels per inch (96).
double FormDpiScale(QWidget* Form);
