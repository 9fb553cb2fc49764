/*
 * Lightens and darkens stored colours by taking them from RGB to hue, lightness and saturation and
 * back, in integers on a scale of 0 to 240. ShiftColorLightness picks the direction from
 * HlsLightness and hands the work to ColorAdjustLuma, which converts with ColorRGBToHLS, moves the
 * lightness alone and returns through ColorHLSToRGB. Nothing is remembered between calls except
 * the constant list of dark style names.
 */
#include "foundation/color_helpers.h"

#include <QStringList>
#include <algorithm>

namespace {

constexpr int HLSMAX = 240;
constexpr int RGBMAX = 255;
// Grey has no hue, so 160 is only a filler: ColorHLSToRGB returns at saturation 0 before the hue
// matters.
constexpr int HueUndefined = HLSMAX * 2 / 3;

// Gives one channel, 0 to 240, from its place on the hue circle: a ramp from N1 to N2 below 40, N2
// up to 120, a ramp down to 160, then N1. With N1 0, N2 240 and Hue 20 it yields 120. The wrap
// corrects by a single turn, so Hue has to lie within -240 to 480.
int HueToRGB(int N1, int N2, int Hue)
{
    if (Hue < 0)
        Hue += HLSMAX;
    if (Hue > HLSMAX)
        Hue -= HLSMAX;
    if (Hue < HLSMAX / 6)
        return N1 + (((N2 - N1) * Hue + HLSMAX / 12) / (HLSMAX / 6));
    if (Hue < HLSMAX / 2)
        return N2;
    if (Hue < HLSMAX * 2 / 3)
        return N1 + (((N2 - N1) * (HLSMAX * 2 / 3 - Hue) + HLSMAX / 12) / (HLSMAX / 6));
    return N1;
}

} // namespace

THLS ColorRGBToHLS(TColor Color)
{
    const int r = GetRValue(Color), g = GetGValue(Color), b = GetBValue(Color);
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});
    THLS result;
    result.L = ((cMax + cMin) * HLSMAX + RGBMAX) / (2 * RGBMAX);
    // Leaving here for greys also keeps delta, a divisor below, from being 0.
    if (cMax == cMin) {
        result.S = 0;
        result.H = HueUndefined;
        return result;
    }
    const int sum = cMax + cMin;
    const int delta = cMax - cMin;
    if (result.L <= HLSMAX / 2)
        result.S = (delta * HLSMAX + sum / 2) / sum;
    else
        result.S = (delta * HLSMAX + (2 * RGBMAX - sum) / 2) / (2 * RGBMAX - sum);
    // Each delta is the channel's distance from the maximum, scaled to 0..40. For RGB 255, 128, 0
    // they are 0, 20 and 40, which gives hue 20.
    const int rDelta = ((cMax - r) * (HLSMAX / 6) + delta / 2) / delta;
    const int gDelta = ((cMax - g) * (HLSMAX / 6) + delta / 2) / delta;
    const int bDelta = ((cMax - b) * (HLSMAX / 6) + delta / 2) / delta;
    if (r == cMax)
        result.H = bDelta - gDelta;
    else if (g == cMax)
        result.H = HLSMAX / 3 + rDelta - bDelta;
    else
        result.H = 2 * HLSMAX / 3 + gDelta - rDelta;
    if (result.H < 0)
        result.H += HLSMAX;
    if (result.H > HLSMAX)
        result.H -= HLSMAX;
    return result;
}

TColor ColorHLSToRGB(const THLS& Value)
{
    const int h = Value.H;
    const int l = std::clamp(Value.L, 0, HLSMAX);
    const int s = std::clamp(Value.S, 0, HLSMAX);
    if (s == 0) {
        const int grey = l * RGBMAX / HLSMAX;
        return RGBColor(grey, grey, grey);
    }
    int magic2;
    if (l <= HLSMAX / 2)
        magic2 = (l * (HLSMAX + s) + HLSMAX / 2) / HLSMAX;
    else
        magic2 = l + s - (l * s + HLSMAX / 2) / HLSMAX;
    const int magic1 = 2 * l - magic2;
    auto channel = [&](int hue) {
        return std::clamp((HueToRGB(magic1, magic2, hue) * RGBMAX + HLSMAX / 2) / HLSMAX, 0, RGBMAX);
    };
    return RGBColor(channel(h + HLSMAX / 3), channel(h), channel(h - HLSMAX / 3));
}

TColor ColorAdjustLuma(TColor Color, int Luma)
{
    // The trip through the 0..240 scale rounds, so a zero shift skips it and the channels stay
    // exact.
    if (Luma == 0)
        return Color & 0x00FFFFFF;
    THLS hls = ColorRGBToHLS(Color);
    // Luma is given in tenths of a percent of the whole lightness range, rounded half away from 0.
    const int step = (std::abs(Luma) * HLSMAX + 500) / 1000;
    hls.L = std::clamp(hls.L + (Luma < 0 ? -step : step), 0, HLSMAX);
    return ColorHLSToRGB(hls);
}

int HlsLightness(TColor Color)
{
    const int r = GetRValue(Color), g = GetGValue(Color), b = GetBValue(Color);
    const int sum = std::max({r, g, b}) + std::min({r, g, b});
    // round((sum * 240 + 255) / 510) with ties to the even neighbour.
    const int num = sum * HLSMAX + RGBMAX;
    const int den = 2 * RGBMAX;
    int q = num / den;
    const int twiceRest = 2 * (num % den);
    // Sums of 270 to 272 give 128, which ShiftColorLightness treats as the middle.
    if (twiceRest > den || (twiceRest == den && (q % 2) != 0))
        ++q;
    return q;
}

TColor ShiftColorLightness(TColor Color, int Shift)
{
    const int lightness = HlsLightness(Color);
    int luma = Shift;
    if (lightness > 128)
        luma = -std::abs(Shift);
    else if (lightness < 128)
        luma = std::abs(Shift);
    return ColorAdjustLuma(Color, luma);
}

TColor StyleAdjustedColor(TColor Color)
{
    return Color;
}

bool IsDarkStyleName(const QString& Name)
{
    static const QStringList darkStyles = QString("Amakrits,Aqua Graphite,Auric,Carbon,Charcoal Dark Slate,"
                                                  "Cobalt XEMedia,Glossy,Glow,Golden Graphite,Material,Onyx Blue,"
                                                  "Ruby Graphite,TabletDark,Windows10 Dark,Windows10 SlateGray")
                                              .split(',');
    return darkStyles.contains(Name, Qt::CaseSensitive);
}
