#pragma once
// Colour arithmetic on stored colours. A TColor is kept in the stored form 0x00BBGGRR (red in the
// lowest byte); only painting code converts it (see foundation/ui/paint_colors.h).
#include <QString>
#include <cstdint>

using TColor = int32_t;

// "No colour" and "the control's default colour" as stored in settings.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr int GetRValue(TColor Color) { return Color & 0xFF; }
constexpr int GetGValue(TColor Color) { return (Color >> 8) & 0xFF; }
constexpr int GetBValue(TColor Color) { return (Color >> 16) & 0xFF; }
constexpr TColor RGBColor(int R, int G, int B) { return TColor((R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16)); }

// Hue, lightness and saturation on the scale 0..240 (hue 160 for a grey).
struct THLS {
    int H = 0;
    int L = 0;
    int S = 0;
};
THLS ColorRGBToHLS(TColor Color);
TColor ColorHLSToRGB(const THLS& Value);

// Changes the luma by Luma tenths of a percent of the whole range (positive lighter, negative
// darker), keeping hue and saturation.
TColor ColorAdjustLuma(TColor Color, int Luma);

// The lightness 0..240 of the colour's RGB value.
int HlsLightness(TColor Color);

// Shifts the lightness by Shift tenths of a percent away from the middle: a light colour (above
// 128) gets darker by |Shift|, a dark one (below 128) lighter by |Shift|; exactly 128 moves by
// Shift with its sign.
TColor ShiftColorLightness(TColor Color, int Shift);

// The hook every colour passes before use; colours come back unchanged.
TColor StyleAdjustedColor(TColor Color);

// True for the names of the dark styles (exact, case-sensitive).
bool IsDarkStyleName(const QString& Name);
