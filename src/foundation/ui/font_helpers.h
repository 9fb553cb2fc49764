#pragma once
// Fonts of the user interface.
#include <QFont>

// The text height of the font on the screen.
int FontLineHeight(const QFont& Font);

// The user's interface font: asGUIFontName in the size asGUIFontSize when a name is set,
// otherwise the system's general interface font.
void ApplyUserFont(QFont& Font);
