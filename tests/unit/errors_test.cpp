#include "core/storage/errors.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace Qt::StringLiterals;
using vh::LauncherError;

struct DescriptionCase {
    LauncherError error;
    QString text;
};

TEST(LauncherError, DescribesEveryKindExactly)
{
    const DescriptionCase cases[] = {
        {LauncherError::http(u"https://h/a"_s, 404), u"Could not download https://h/a (HTTP 404)."_s},
        {LauncherError::http(u"A"_s, 0), u"Could not download A (HTTP 0)."_s},
        {LauncherError::badManifest(u"\"build\" is not a number"_s),
            u"The release description could not be read (\"build\" is not a number)."_s},
        {LauncherError::checksum(u"runtime.tar.gz"_s),
            u"runtime.tar.gz was damaged on the way (checksum mismatch). Try again."_s},
        {LauncherError::signature(u"Thornhost"_s),
            u"Thornhost is not signed by the project; it was not used."_s},
        {LauncherError::unpack(u"tools.tar.gz"_s), u"tools.tar.gz could not be unpacked."_s},
        {LauncherError::engine(u"It broke."_s), u"It broke."_s},
        {LauncherError::engine(QString()), QString()},
        {LauncherError::tooOld(42),
            u"This release needs a newer launcher (build 42 or later). Update the launcher first."_s},
        {LauncherError::badLauncher(u"it is build 42b, the release names 42"_s),
            u"The downloaded launcher was not used: it is build 42b, the release names 42."_s},
        {LauncherError::cannotReplace(u"/Volumes/X"_s, u"the volume is read-only"_s),
            u"The launcher could not replace itself in /Volumes/X (the volume is read-only). Download the "
            u"new one "
            u"from the releases page."_s},
        {LauncherError::macOS(u"27.0"_s), u"This release needs macOS 27.0 or later."_s},
        {LauncherError::disk(30, 12.34), u"Not enough free space: 30.0 GB is needed, 12.3 GB is free."_s},
        {LauncherError::disk(10.55, 0.04), u"Not enough free space: 10.6 GB is needed, 0.0 GB is free."_s},
        {LauncherError::noRelease(), u"No release with a manifest was found on GitHub."_s},
        {LauncherError::offline(), u"GitHub can't be reached. Check your internet connection."_s},
        {LauncherError::rateLimited(),
            u"GitHub is limiting how often it can be asked. Try again in a few minutes."_s},
        {LauncherError::unsignedManifest(),
            u"The release description is not signed by the project, so it was not used."_s},
        {LauncherError::newerFormat(), u"This release needs a newer launcher. Update the launcher first."_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text) << c.text.toStdString();
        EXPECT_STREQ(c.error.what(), c.text.toUtf8().constData());
    }
}

TEST(LauncherError, EqualityComparesKindAndEveryPayload)
{
    EXPECT_EQ(LauncherError::offline(), LauncherError::offline());
    EXPECT_NE(LauncherError::offline(), LauncherError::rateLimited());
    EXPECT_NE(LauncherError::tooOld(3), LauncherError::tooOld(4));
    EXPECT_NE(LauncherError::cannotReplace(u"/a"_s, u"x"_s), LauncherError::cannotReplace(u"/a"_s, u"y"_s));
    EXPECT_EQ(LauncherError::cannotReplace(u"/a"_s, u"x"_s), LauncherError::cannotReplace(u"/a"_s, u"x"_s));
    EXPECT_EQ(LauncherError::disk(1.5, 2), LauncherError::disk(1.5, 2.0));
    EXPECT_NE(LauncherError::disk(1.5, 2), LauncherError::disk(1.5000001, 2));
    // Same text, different kinds.
    EXPECT_NE(LauncherError::checksum(u"a"_s), LauncherError::signature(u"a"_s));
    EXPECT_NE(LauncherError::http(u"a"_s, 404), LauncherError::http(u"a"_s, 500));
}

TEST(Describe, GivesTheUserTextOfAnyError)
{
    auto text = [](auto error) { return vh::describe(std::make_exception_ptr(error)); };
    EXPECT_EQ(text(LauncherError::offline()), LauncherError::offline().errorDescription());
    EXPECT_EQ(text(vh::FileError(std::errc::no_such_file_or_directory, u"/x/y"_s)),
        u"/x/y: No such file or directory"_s);
    EXPECT_EQ(text(vh::NetworkError(QNetworkReply::HostNotFoundError, u"Host h not found"_s, QUrl())),
        u"Host h not found"_s);
    EXPECT_EQ(text(std::runtime_error("plain")), u"plain"_s);
    EXPECT_FALSE(text(vh::Cancelled()).isEmpty());
    EXPECT_TRUE(vh::describe(nullptr).isEmpty());
    EXPECT_FALSE(vh::describe(std::make_exception_ptr(7)).isEmpty());
}

TEST(FileError, KeepsTheErrnoCondition)
{
    const vh::FileError missing(ENOENT, u"/nope"_s);
    EXPECT_TRUE(missing.isNotFound());
    EXPECT_EQ(missing.code(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(vh::FileError(EACCES, u"/x"_s).isNotFound());
}

TEST(LauncherText, FillReplacesPlaceholdersInOrder)
{
    using namespace vh::LauncherText;
    EXPECT_EQ(fill(vhLauncherVersion, {u"2.0.1"_s, vhLauncherSpace}),
        u"Version 2.0.1 \u00b7 About 3 GB free needed"_s);
    EXPECT_EQ(fill(vhLauncherShort, {u"1.0.35.0"_s}), u"Update requires game 1.0.35.0"_s);
    // A missing argument leaves the placeholder; extra ones are ignored.
    EXPECT_EQ(fill(u"%@ and %@"_s, {u"a"_s}), u"a and %@"_s);
    EXPECT_EQ(fill(u"%@"_s, {u"%@"_s, u"b"_s}), u"%@"_s);
    EXPECT_EQ(vhLauncherChoose, u"Update\u2026"_s);
    EXPECT_EQ(vhLauncherChoose.size(), 7);
}
