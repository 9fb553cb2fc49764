/*
 * Checks how a colour is packed, its lightness on the 0 to 240 HLS scale, shifts of that
 * lightness, and the conversion to HLS and back. Results are exact where the rounding is fixed and
 * have a tolerance where converting loses precision. The shift test measures its outcome with
 * HlsLightness, so it relies on the rounding test holding.
 */
#include "foundation/color_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorHelpers, StoredFormHasRedInTheLowestByte)
{
    // Red stays in the low 8 bits, green moves up by 8 and blue by 16, so the bytes read backwards
    // as 0x563412.
    const TColor c = RGBColor(0x12, 0x34, 0x56);
    EXPECT_EQ(c, 0x563412);
    EXPECT_EQ(GetRValue(c), 0x12);
    EXPECT_EQ(GetGValue(c), 0x34);
    EXPECT_EQ(GetBValue(c), 0x56);
}

// Only the largest and smallest channels count. For (17, 0, 0) the sum is 17 * 240 + 255 = 4335,
// and 4335 / 510 is 8.5, which goes to the even 8; rounding halves up would give 9.
TEST(ColorHelpers, HlsLightnessRoundsHalvesToEven)
{
    struct Case {
        TColor color;
        int lightness;
    };
    // (max + min) * 240 + 255, divided by 510.
    const Case cases[] = {
        {RGBColor(0, 0, 0), 0}, // 0.5 -> 0
        {RGBColor(255, 255, 255), 240}, // 240.5 -> 240
        {RGBColor(17, 0, 0), 8}, // 8.5 -> 8
        {RGBColor(0, 34, 0), 16}, // 16.5 -> 16
        {RGBColor(0, 0, 51), 24}, // 24.5 -> 24
        {RGBColor(1, 0, 0), 1}, // 0.97
        {RGBColor(255, 0, 0), 120}, // 120.5 -> 120
        {RGBColor(128, 128, 128), 121}, // 120.97
        {RGBColor(200, 10, 90), 99}, // 99.4
        {0x7F563412, 49}, // bits above the RGB value do not count: as 0x563412
    };
    for (const Case& c : cases)
        EXPECT_EQ(HlsLightness(c.color), c.lightness) << std::hex << c.color;
}

// Away from the middle the sign of the shift does not matter: colours above 128 get darker and
// those below get lighter. (240, 250, 200) has lightness 212 and (20, 40, 100) has 57, so they
// move in opposite directions.
TEST(ColorHelpers, ShiftColorLightnessMovesAwayFromTheMiddle)
{
    struct Case {
        TColor color;
        int shift;
        int direction; // -1 darker, +1 lighter
    };
    const Case cases[] = {
        {RGBColor(255, 255, 255), 50, -1},
        {RGBColor(255, 255, 255), -50, -1},
        {RGBColor(0, 0, 0), 50, +1},
        {RGBColor(0, 0, 0), -50, +1},
        {RGBColor(240, 250, 200), 12, -1},
        {RGBColor(20, 40, 100), 190, +1},
    };
    for (const Case& c : cases) {
        const TColor shifted = ShiftColorLightness(c.color, c.shift);
        const int delta = HlsLightness(shifted) - HlsLightness(c.color);
        EXPECT_EQ(delta > 0 ? 1 : (delta < 0 ? -1 : 0), c.direction) << std::hex << c.color << " " << std::dec << c.shift;
        EXPECT_EQ(shifted & 0xFF000000, 0);
    }
    // Exactly 128 follows the sign of the shift.
    const TColor middle = RGBColor(136, 136, 136);
    // (136 + 136) * 240 + 255 is 65535, and 65535 / 510 is 128.5, rounded to the even 128.
    ASSERT_EQ(HlsLightness(middle), 128);
    EXPECT_GT(HlsLightness(ShiftColorLightness(middle, 40)), 128);
    EXPECT_LT(HlsLightness(ShiftColorLightness(middle, -40)), 128);
}

TEST(ColorHelpers, LumaAdjustmentKeepsHueAndSaturation)
{
    const TColor base = RGBColor(200, 60, 30);
    const THLS before = ColorRGBToHLS(base);
    const THLS darker = ColorRGBToHLS(ColorAdjustLuma(base, -100));
    EXPECT_NEAR(darker.H, before.H, 2);
    EXPECT_NEAR(darker.S, before.S, 3);
    EXPECT_NEAR(darker.L, before.L - 24, 1); // 10 % of 240
    EXPECT_EQ(ColorAdjustLuma(base, 0), base);
    // Results past either end are held there, so white cannot get lighter nor black darker.
    EXPECT_EQ(ColorAdjustLuma(RGBColor(255, 255, 255), 500), RGBColor(255, 255, 255));
    EXPECT_EQ(ColorAdjustLuma(RGBColor(0, 0, 0), -500), RGBColor(0, 0, 0));
}

TEST(ColorHelpers, HlsRoundTripIsClose)
{
    const TColor colors[] = {RGBColor(255, 0, 0), RGBColor(0, 255, 0), RGBColor(0, 0, 255), RGBColor(12, 200, 99),
        RGBColor(250, 250, 10), RGBColor(128, 128, 128), RGBColor(1, 2, 3)};
    for (TColor c : colors) {
        const TColor back = ColorHLSToRGB(ColorRGBToHLS(c));
        // The HLS scale is coarser than 0 to 255, so a channel may come back up to 3 off.
        EXPECT_NEAR(GetRValue(back), GetRValue(c), 3) << std::hex << c;
        EXPECT_NEAR(GetGValue(back), GetGValue(c), 3) << std::hex << c;
        EXPECT_NEAR(GetBValue(back), GetBValue(c), 3) << std::hex << c;
    }
}

TEST(ColorHelpers, DarkStyleNamesMatchExactly)
{
    struct Case {
        const char* name;
        bool dark;
    };
    // Names are compared whole and with case, and a name need not contain Dark to count, as
    // Amakrits shows.
    const Case cases[] = {{"Windows10 Dark", true}, {"Amakrits", true}, {"Windows10 SlateGray", true},
        {"Charcoal Dark Slate", true}, {"windows10 dark", false}, {"Windows", false}, {"Windows10", false},
        {"Carbon ", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsDarkStyleName(QString::fromUtf8(c.name)), c.dark) << c.name;
}

TEST(ColorHelpers, StyleAdjustedColorIsUnchanged)
{
    EXPECT_EQ(StyleAdjustedColor(0x123456), 0x123456);
    EXPECT_EQ(StyleAdjustedColor(clNone), clNone);
}

} // namespace
