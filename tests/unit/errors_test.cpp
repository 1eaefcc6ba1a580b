/*
 * Pins the launcher's user-facing texts word for word, and the way its errors compare and nest.
 * Factories build each LauncherError, and errorDescription(), what() and describe() must agree on
 * its text. describeDetail() instead walks the causes that throwWithCause() attached and joins
 * their technical parts. File, network and foreign exceptions go through the same two functions.
 * The fixed LauncherText strings and the filling of their %@ placeholders are checked last. The
 * errors are built by hand, so no connection or disk fault is needed.
 */
#include "core/storage/errors.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace Qt::StringLiterals;
using vh::LauncherError;

// One error and the complete text it must give. Several rows may use one factory, to reach
// different wordings or roundings.
struct DescriptionCase {
    LauncherError error;
    QString text;
};

TEST(LauncherError, DescribesEveryKindExactly)
{
    // Optional arguments change the sentence: disk() names a place and lists the parts only when
    // they are given. diskFull() chooses its wording by the numbers: 2.04 needed with 0.01 free
    // reports missing space, while 0.5 needed with 1.25 free must mean that no more files fit.
    // Rounding can carry into the whole part, as 99.95 does to 100.0. An engine error passes its
    // text through unchanged, even when that is empty.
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
        {LauncherError::macOS(u"27.0"_s), u"This release needs Linux 27.0 or later."_s},
        {LauncherError::disk(30, 12.34), u"Not enough free space: 30.0 GB is needed, 12.3 GB is free."_s},
        {LauncherError::disk(10.55, 0.04), u"Not enough free space: 10.6 GB is needed, 0.0 GB is free."_s},
        // printf rounding of the exact binary value: 10.25 and 0.25 are exact
        // ties and go to even; 0.35 lies just below its tie, 0.05 just above.
        {LauncherError::disk(10.25, 0.25), u"Not enough free space: 10.2 GB is needed, 0.2 GB is free."_s},
        {LauncherError::disk(0.35, 0.05), u"Not enough free space: 0.3 GB is needed, 0.1 GB is free."_s},
        {LauncherError::disk(1e12, 99.95),
            u"Not enough free space: 1000000000000.0 GB is needed, 100.0 GB is free."_s},
        {LauncherError::disk(
             3.5, 1, u"/home/u/.local/share/Varnhold"_s, u"download 0.5 GB, the game files 2.5 GB"_s),
            u"Not enough free space on /home/u/.local/share/Varnhold: 3.5 GB is needed, 1.0 GB is free "
            u"(download 0.5 GB, the game files 2.5 GB)."_s},
        {LauncherError::diskFull(u"/data/Varnhold"_s, 2.04, 0.01, u"the game files 2.0 GB"_s),
            u"The disk is full: /data/Varnhold has 0.0 GB free, and the rest of this job needs about 2.0 GB "
            u"(the game files 2.0 GB). Free some space, then run it again to continue where it left off."_s},
        {LauncherError::diskFull(u"/data/Varnhold"_s, 0.5, 1.25, u"unpacking 0.1 GB"_s),
            u"The disk is full: /data/Varnhold can hold no more files, though 1.2 GB is free. Free some "
            u"space, then run it again to continue where it left off."_s},
        {LauncherError::noRelease(), u"No release with a manifest was found on GitHub."_s},
        {LauncherError::offline(), u"GitHub can't be reached. Check your internet connection."_s},
        {LauncherError::rateLimited(),
            u"GitHub is limiting how often it can be asked. Try again in a few minutes."_s},
        {LauncherError::unsignedManifest(),
            u"The release description is not signed by the project, so it was not used."_s},
        {LauncherError::newerFormat(), u"This release needs a newer launcher. Update the launcher first."_s},
        {LauncherError::interrupted(u"runtime-2.0.1.tar.gz"_s, true),
            u"The download of runtime-2.0.1.tar.gz was interrupted. Try again; it will continue where it "
            u"stopped."_s},
        {LauncherError::interrupted(u"tools.tar.gz"_s, false),
            u"The download of tools.tar.gz was interrupted. Try again."_s},
        {LauncherError::untrusted(u"github.com"_s, u"the certificate is self-signed, and untrusted"_s),
            u"The connection to github.com could not be trusted (the certificate is self-signed, and "
            u"untrusted)."_s},
    };
    for (const auto &c : cases) {
        // The expected text is printed as well, since the loop alone would not tell which row
        // failed.
        EXPECT_EQ(c.error.errorDescription(), c.text) << c.text.toStdString();
        // what() must carry the same sentence as UTF-8, for code that only knows std::exception.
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
    // The int 2 converts to double, so both sides hold the same payload.
    EXPECT_EQ(LauncherError::disk(1.5, 2), LauncherError::disk(1.5, 2.0));
    // Both would print as 1.5 GB; equality looks at the stored numbers, not at the rounded text.
    EXPECT_NE(LauncherError::disk(1.5, 2), LauncherError::disk(1.5000001, 2));
    // Same text, different kinds.
    EXPECT_NE(LauncherError::checksum(u"a"_s), LauncherError::signature(u"a"_s));
    EXPECT_NE(LauncherError::http(u"a"_s, 404), LauncherError::http(u"a"_s, 500));
    // The flag that says whether the download can continue is part of the value, as it changes the
    // advice given to the user.
    EXPECT_NE(LauncherError::interrupted(u"a"_s, true), LauncherError::interrupted(u"a"_s, false));
    EXPECT_NE(LauncherError::untrusted(u"h"_s, u"x"_s), LauncherError::untrusted(u"h"_s, u"y"_s));
}

TEST(Describe, GivesTheUserTextOfAnyError)
{
    // The parameter is taken by its own type, so the exception_ptr holds the concrete error and
    // not a sliced base.
    auto text = [](auto error) { return vh::describe(std::make_exception_ptr(error)); };
    EXPECT_EQ(text(LauncherError::offline()), LauncherError::offline().errorDescription());
    EXPECT_EQ(text(vh::FileError(std::errc::no_such_file_or_directory, u"/x/y"_s)),
        u"/x/y: No such file or directory"_s);
    // The network error's own message is used as it is; the empty address adds nothing to the user
    // text.
    EXPECT_EQ(text(vh::NetworkError(QNetworkReply::HostNotFoundError, u"Host h not found"_s, QUrl())),
        u"Host h not found"_s);
    EXPECT_EQ(text(std::runtime_error("plain")), u"plain"_s);
    EXPECT_FALSE(text(vh::Cancelled()).isEmpty());
    // A null pointer means no error and gives no text, whereas a thrown value that is no
    // std::exception, such as the int 7, must still give some.
    EXPECT_TRUE(vh::describe(nullptr).isEmpty());
    EXPECT_FALSE(vh::describe(std::make_exception_ptr(7)).isEmpty());
}

TEST(FileError, KeepsTheErrnoCondition)
{
    const vh::FileError missing(ENOENT, u"/nope"_s);
    EXPECT_TRUE(missing.isNotFound());
    // Comparing with std::errc tests the portable condition, so callers need not know the
    // platform's error number.
    EXPECT_EQ(missing.code(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(vh::FileError(EACCES, u"/x"_s).isNotFound());
}

TEST(Describe, DetailShowsWhatLiesUnderTheUserText)
{
    // Built by hand with a fixed address; nothing is connected.
    const vh::NetworkError refused(QNetworkReply::ConnectionRefusedError, u"Connection refused"_s,
        QUrl(u"https://127.0.0.1:9/latest"_s));
    try {
        vh::throwWithCause(LauncherError::offline(), std::make_exception_ptr(refused));
    } catch (const LauncherError &error) {
        // The cause changes neither the kind nor the text the window shows.
        EXPECT_EQ(error, LauncherError::offline());
        EXPECT_EQ(vh::describe(std::current_exception()), LauncherError::offline().errorDescription());
        // The outer offline error has no detail of its own, so the text starts directly with the
        // cause's address.
        EXPECT_EQ(vh::describeDetail(std::current_exception()),
            u"address https://127.0.0.1:9/latest, transport error ConnectionRefusedError (Connection refused)"_s);
    }

    auto detail = [](auto error) { return vh::describeDetail(std::make_exception_ptr(error)); };
    EXPECT_EQ(detail(LauncherError::http(u"https://h/m.json"_s, 404)),
        u"address https://h/m.json, HTTP status 404"_s);
    // Status 0 stands for a request that got no answer, so the detail says that in words and shows
    // no number.
    EXPECT_EQ(
        detail(LauncherError::http(u"https://h/m.json"_s, 0)), u"address https://h/m.json, no HTTP answer"_s);
    // The last argument marks a time-out, which is added after the transport error.
    EXPECT_EQ(
        detail(vh::NetworkError(QNetworkReply::TimeoutError, u"stalled"_s, QUrl(u"https://h/p"_s), true)),
        u"address https://h/p, transport error TimeoutError (stalled), timed out"_s);
    // The action, when given, comes before the path; without one the text starts with the path, as
    // in "/x/y: No such file or directory".
    EXPECT_EQ(detail(vh::FileError(ENOSPC, u"/r/p.part"_s, u"write"_s)),
        u"write /r/p.part: No space left on device"_s);
    // Errors without technical data give an empty detail and do not repeat the user text.
    EXPECT_TRUE(detail(LauncherError::offline()).isEmpty());
    EXPECT_TRUE(detail(std::runtime_error("plain")).isEmpty());
    EXPECT_TRUE(vh::describeDetail(nullptr).isEmpty());

    // Causes nest: each level that has a detail adds one piece.
    try {
        try {
            vh::throwWithCause(LauncherError::http(u"https://h/a"_s, 503), std::make_exception_ptr(refused));
        } catch (...) {
            // Wraps an error that already has a cause, which makes a chain of three: noRelease,
            // http 503, refused.
            vh::throwWithCause(LauncherError::noRelease(), std::current_exception());
        }
    } catch (const LauncherError &error) {
        EXPECT_EQ(error, LauncherError::noRelease());
        // The outermost noRelease has no detail and is skipped without leaving a separator; the
        // other two follow from the outside in, joined by "; ".
        EXPECT_EQ(vh::describeDetail(std::current_exception()),
            u"address https://h/a, HTTP status 503; address https://127.0.0.1:9/latest, transport error "
            u"ConnectionRefusedError (Connection refused)"_s);
    }
}

TEST(LauncherText, EveryTextExactly)
{
    using namespace vh::LauncherText;
    // The first member is a reference, so the table looks at the constants themselves and copies
    // only the expected texts.
    const std::pair<const QString &, QString> cases[] = {
        {vhLauncherSelect,
            u"This update requires game version %@. Choose your own files below, or go back to play the "
            u"installed "
            u"version. You can update later."_s},
        {vhLauncherRequirement,
            u"Updating requires game version %@. Choose Play to keep using your installed version."_s},
        {vhLauncherShort, u"Update requires game %@"_s},
        {vhLauncherChoose, u"Update"_s + QChar(0x2026)},
        {vhLauncherSpace, u"About 3 GB free needed"_s},
        {vhLauncherCopy, u"About 3 GB free, plus room to copy files from another volume"_s},
        {vhLauncherPackages, u"About 30 GB free for packages"_s},
        {vhLauncherFiles,
            u"Drop your own Switch files for Gravewind %@ on the list. Your keys stay on this computer. "
            u"Packages "
            u"need "
            u"about 30 GB free. An extracted folder on this volume needs about 3 GB. Allow 10 to 15 minutes "
            u"for "
            u"the first install."_s},
        {vhLauncherBack, u"Back to installed game"_s},
        {vhLauncherVersion, u"Version %@ "_s + QChar(0x00B7) + u" %@"_s},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(text, expected) << expected.toStdString();
}

TEST(LauncherText, FillReplacesPlaceholdersInOrder)
{
    using namespace vh::LauncherText;
    // The arguments go in from left to right: the version takes the first %@ and the space text
    // the second.
    EXPECT_EQ(fill(vhLauncherVersion, {u"2.0.1"_s, vhLauncherSpace}),
        u"Version 2.0.1 \u00b7 About 3 GB free needed"_s);
    EXPECT_EQ(fill(vhLauncherShort, {u"1.0.35.0"_s}), u"Update requires game 1.0.35.0"_s);
    // A missing argument leaves the placeholder; extra ones are ignored.
    EXPECT_EQ(fill(u"%@ and %@"_s, {u"a"_s}), u"a and %@"_s);
    // Inserted text is not searched again. If it were, the "%@" put in first would be replaced by
    // "b".
    EXPECT_EQ(fill(u"%@"_s, {u"%@"_s, u"b"_s}), u"%@"_s);
    EXPECT_EQ(vhLauncherChoose, u"Update\u2026"_s);
    // Six letters and one ellipsis character make 7; three separate dots would make 9.
    EXPECT_EQ(vhLauncherChoose.size(), 7);
}
