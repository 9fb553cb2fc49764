/*
 * Checks that a font takes its family and size from the settings when they are stored there, and
 * becomes the system font otherwise.
 */
#include "foundation/ui/font_helpers.h"

#include "foundation/app_settings.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FontHelpers, UserFontFromSettingsElseTheSystemFont)
{
    QTemporaryDir dir;
    TAppSettings settings(dir.filePath("settings.db"));
    TAppSettings* old = GlobalSettings;
    GlobalSettings = &settings;

    QFont font("Serif", 20);
    ApplyUserFont(font);
    EXPECT_EQ(font, QFontDatabase::systemFont(QFontDatabase::GeneralFont));

    settings.WriteString(asGUIFontName, "DejaVu Sans");
    settings.WriteInt(asGUIFontSize, 13);
    ApplyUserFont(font);
    EXPECT_EQ(font.family(), QString("DejaVu Sans"));
    EXPECT_EQ(font.pointSize(), 13);
    EXPECT_EQ(FontLineHeight(font), QFontMetrics(font).height());

    // The settings object lives on this stack frame, so the global pointer must leave it before
    // the test returns.
    GlobalSettings = old;
}

} // namespace
