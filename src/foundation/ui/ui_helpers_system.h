#pragma once
// The shared list of file-type icons and the state of the modifier keys.
#include <QHash>
#include <QIcon>
#include <QString>
#include <vector>

// One icon per kind of file (its mime type, or folder), numbered in the order they are first asked
// for; the desktop's icon theme supplies them.
class TSystemIconList {
public:
    int IconIndexForFile(const QString& FileName);
    QIcon Icon(int Index) const;
    int Count() const { return int(FIcons.size()); }

private:
    QHash<QString, int> FIndexByKind;
    std::vector<QIcon> FIcons;
};

// The one icon list of the process, made at the first call; later calls return the same list.
TSystemIconList* SharedSystemIcons();
// The index in SharedSystemIcons of the icon for FileName.
int ShellIconIndexForFile(const QString& FileName);

// Key codes of the modifier keys, as the platform numbers them.
enum : int { VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12 };
// True while the modifier key (VK_SHIFT, VK_CONTROL or VK_MENU, the Alt key) is down; false for
// any other key, whose state the desktop does not tell.
bool IsKeyDown(int VirtualKey);
