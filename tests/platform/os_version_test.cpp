/*
 * Checks how version text becomes three integers, how the running system compares with a required
 * version, and which paths have a measurable free capacity. The comparison test derives its bounds
 * from the version it has just read, so it does not depend on one kernel release.
 */
#include "platform/os_version.h"
#include "platform/volume.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::platform::OSVersion;

TEST(OSVersion, ParsesDottedVersionsLeniently)
{
    // An empty part is skipped, so "5..10" gives 5, 10 and ".3" gives 3 as the major number. A
    // part that is not a number keeps its place as 0: "14.b.2" gives 14, 0, 2.
    const std::pair<QString, OSVersion> cases[] = {
        {u"27.0"_s, {27, 0, 0}},
        {u"6.1.0"_s, {6, 1, 0}},
        {u"1.2.3.4"_s, {1, 2, 3}},
        {u"5..10"_s, {5, 10, 0}},
        {u"x.2"_s, {0, 2, 0}},
        {u""_s, {0, 0, 0}},
        {u".3"_s, {3, 0, 0}},
        {u"4.-1"_s, {4, -1, 0}},
        {u"14.b.2"_s, {14, 0, 2}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(vh::platform::parseOSVersion(text), expected) << text.toStdString();
}

TEST(OSVersion, ComparesTheRunningKernelRelease)
{
    const OSVersion now = vh::platform::currentOSVersion();
    EXPECT_GT(now.major, 0);
    EXPECT_TRUE(vh::platform::isOperatingSystemAtLeast(now));
    EXPECT_TRUE(vh::platform::isOperatingSystemAtLeast({now.major, now.minor, 0}));
    EXPECT_TRUE(vh::platform::isOperatingSystemAtLeast({1, 0, 0}));
    EXPECT_FALSE(vh::platform::isOperatingSystemAtLeast({now.major, now.minor, now.patch + 1}));
    EXPECT_FALSE(vh::platform::isOperatingSystemAtLeast({now.major + 1, 0, 0}));
}

TEST(Volume, MeasuresExistingPathsOnly)
{
    const auto root = vh::platform::availableCapacityForImportantUsage(u"/"_s);
    ASSERT_TRUE(root);
    EXPECT_GT(*root, 0);
    EXPECT_FALSE(vh::platform::availableCapacityForImportantUsage(u"/no/such/folder/here"_s));
}
