/*
 * Checks that icon lookups share one list and reuse its entries, and that keys read as up without
 * input.
 */
#include "foundation/ui/ui_helpers_system.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SystemIcons, OneSharedListWithOneIconPerKindOfFile)
{
    TSystemIconList* List = SharedSystemIcons();
    EXPECT_EQ(SharedSystemIcons(), List);
    QTemporaryDir Dir;
    const int Text = ShellIconIndexForFile("/tmp/a.txt");
    const int Folder = ShellIconIndexForFile(Dir.path());
    // Counted after one lookup of each kind, so the repeated lookups below must not add an icon.
    const int Count = List->Count();
    EXPECT_EQ(ShellIconIndexForFile("/srv/other.txt"), Text);
    EXPECT_EQ(ShellIconIndexForFile(Dir.path()), Folder);
    EXPECT_NE(Text, Folder);
    EXPECT_EQ(List->Count(), Count);
    EXPECT_TRUE(List->Icon(-1).isNull());
}

TEST(KeyState, NoModifierIsDownWithoutInput)
{
    EXPECT_FALSE(IsKeyDown(VK_SHIFT));
    EXPECT_FALSE(IsKeyDown(VK_CONTROL));
    EXPECT_FALSE(IsKeyDown('A'));
}

} // namespace
