/*
 * Converts between stored colours and QColor; any bit in the high byte marks a stored value as
 * non-RGB.
 */
#include "foundation/ui/paint_colors.h"

QColor ColorToQColor(TColor Color)
{
    if ((uint32_t(Color) & 0xFF000000u) != 0)
        return QColor();
    return QColor(GetRValue(Color), GetGValue(Color), GetBValue(Color));
}

TColor QColorToColor(const QColor& Color)
{
    if (!Color.isValid())
        return clNone;
    return RGBColor(Color.red(), Color.green(), Color.blue());
}
