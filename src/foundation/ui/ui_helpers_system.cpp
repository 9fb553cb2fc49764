/*
 * Keeps one icon per file kind and reads the modifier keys. A file name is turned into a kind, and
 * the kind into an index that Icon resolves.
 */
#include "foundation/ui/ui_helpers_system.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>

int TSystemIconList::IconIndexForFile(const QString& FileName)
{
    const QFileInfo Info(FileName);
    const QString Kind = Info.isDir() ? QStringLiteral("inode/directory") : QMimeDatabase().mimeTypeForFile(Info).name();
    const auto Found = FIndexByKind.constFind(Kind);
    if (Found != FIndexByKind.constEnd())
        return Found.value();
    // Taken before the push, so it equals the new icon's position: 0 for the first kind, 1 for the
    // next. Entries are never removed, so indexes stay valid.
    const int Index = int(FIcons.size());
    FIcons.push_back(QFileIconProvider().icon(Info));
    FIndexByKind.insert(Kind, Index);
    return Index;
}

QIcon TSystemIconList::Icon(int Index) const
{
    // An index out of range gives an empty icon.
    return Index >= 0 && Index < Count() ? FIcons[size_t(Index)] : QIcon();
}

TSystemIconList* SharedSystemIcons()
{
    // Never freed: its icons would otherwise be destroyed after the application object.
    static TSystemIconList* List = new TSystemIconList;
    return List;
}

int ShellIconIndexForFile(const QString& FileName)
{
    return SharedSystemIcons()->IconIndexForFile(FileName);
}

bool IsKeyDown(int VirtualKey)
{
    // Asks the window system for the present state, not the one at the last event.
    const Qt::KeyboardModifiers Modifiers = QGuiApplication::queryKeyboardModifiers();
    switch (VirtualKey) {
    case VK_SHIFT:
        return Modifiers.testFlag(Qt::ShiftModifier);
    case VK_CONTROL:
        return Modifiers.testFlag(Qt::ControlModifier);
    case VK_MENU:
        return Modifiers.testFlag(Qt::AltModifier);
    default:
        return false;
    }
}
