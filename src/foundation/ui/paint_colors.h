#pragma once
// Conversion of stored colours (TColor, 0x00BBGGRR) to and from what painting code uses.
#include "foundation/color_helpers.h"

#include <QColor>

// The colour to paint with; an invalid QColor for clNone, clDefault and other non-RGB values.
QColor ColorToQColor(TColor Color);
// The stored form of a colour (alpha dropped); clNone for an invalid colour.
TColor QColorToColor(const QColor& Color);
