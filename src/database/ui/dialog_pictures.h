#pragma once
// The pictures of the main window's image list that the database dialogs show, by their index
// in that list. The main window hands its list over when it has loaded it; until then (and in
// programs without a main window) the dialogs show the style's standard picture of the same
// meaning.
#include <QIcon>
#include <functional>

constexpr int imgCopyToClipboard = 3; // the copy button
constexpr int imgDone = 55; // a tick, shown for a moment after copying
constexpr int imgPasswordSuggestions = 75; // the drop-down button of the new password
constexpr int imgLogin = 144; // the login dialog's icon

// Where the pictures come from: the main window's image list once it is installed.
std::function<QIcon(int Index)>& MainImageListSource();

// Picture Index of the main image list, or the standard picture for it.
QIcon MainImageListIcon(int Index);
