/*
 * Writes two texts through one UserDefaults, then opens a second one on the same file to check
 * that both were stored and that removing one leaves the other.
 */
#include "platform/user_defaults.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(UserDefaults, StoresTextsAcrossInstancesAndRemovesThem)
{
    vh::test::TempDir dir;
    const QString file = dir.file(u"defaults.ini"_s);
    {
        vh::platform::UserDefaults defaults(file);
        // A key that was never written gives a result that tests false, as the removed key does
        // below.
        EXPECT_FALSE(defaults.string(u"VHLauncherFeed"_s));
        defaults.setString(u"VHLauncherFeed"_s, u"file:///tmp/manifest.json"_s);
        defaults.setString(u"AppFolder"_s, u"/Applications"_s);
        defaults.sync();
    }
    vh::platform::UserDefaults again(file);
    EXPECT_EQ(again.string(u"VHLauncherFeed"_s), u"file:///tmp/manifest.json"_s);
    again.remove(u"AppFolder"_s);
    EXPECT_FALSE(again.contains(u"AppFolder"_s));
    EXPECT_FALSE(again.string(u"AppFolder"_s));
    EXPECT_TRUE(again.contains(u"VHLauncherFeed"_s));
}
