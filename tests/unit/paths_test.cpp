/*
 * Checks how Paths turns one root URL into the launcher's locations, and the questions it answers
 * about them: whether a path lies inside a folder, whether the game files are present and how much
 * space is free. The location and containment tests work on made-up paths that need not exist. The
 * game file and free space tests use temporary folders, since their answers depend on the disk.
 */
#include "core/storage/paths.h"
#include "support/temp_dir.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using vh::Paths;

TEST(Paths, DerivesEveryLocationUnderTheRoot)
{
    const Paths paths(QUrl(u"file:///r/"_s));
    // Folder URLs end in a slash, whereas the state file and the two previous apps do not; the
    // comparison is on the full text, so a lost or added slash fails.
    const std::pair<QUrl, QString> cases[] = {
        {paths.logs(), u"file:///r/logs/"_s},
        {paths.downloads(), u"file:///r/downloads/"_s},
        {paths.runtime(u"1.2"_s), u"file:///r/releases/1.2/runtime/"_s},
        {paths.tools(u"1.2"_s), u"file:///r/tools/1.2/"_s},
        {paths.state(), u"file:///r/build/state.json"_s},
        {paths.gameFiles(), u"file:///r/data/switch/3.4.95035/Update/"_s},
        {paths.gameApps(), u"file:///r/Game.noindex/"_s},
        {paths.previousApp(), u"file:///r/build/previous.noindex/Varnhold.app"_s},
        {paths.legacyPreviousApp(), u"file:///r/build/previous/Varnhold.app"_s},
    };
    for (const auto &[url, expected] : cases)
        EXPECT_EQ(url.toString(), expected);
    EXPECT_EQ(paths.root(), QUrl(u"file:///r/"_s));
}

TEST(Paths, InsideIsJudgedByWholeComponents)
{
    struct Case {
        const char *path;
        const char *folder;
        bool inside;
    };
    // A shared text prefix is not enough: "/r/Game.noindex2" begins with "/r/Game.noindex" but is
    // another component. A folder is not inside itself, with or without a trailing slash. ".." is
    // resolved before judging, so "/r/Game.noindex/../a" counts as "/r/a" and is outside. An empty
    // string on either side gives false.
    const Case cases[] = {
        {"/r/Game.noindex/Varnhold.app", "/r/Game.noindex", true},
        {"/r/Game.noindex/Varnhold.app", "/r/Game.noindex/", true},
        {"/r/Game.noindex2/Varnhold.app", "/r/Game.noindex", false},
        {"/r/Game.noindex", "/r/Game.noindex", false},
        {"/r/Game.noindex/", "/r/Game.noindex", false},
        {"/r/x/../Game.noindex/a", "/r/Game.noindex", true},
        {"/r/Game.noindex/../a", "/r/Game.noindex", false},
        {"/rr/a", "/r", false},
        {"/r", "/r/a", false},
        {"/a", "/", true},
        {"/", "/", false},
        {"", "/r", false},
        {"/r/a", "", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Paths::isInside(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.inside)
            << c.path << " in " << c.folder;
    }
}

TEST(Paths, DefaultRootIsVarnholdInTheUserDataFolder)
{
    // Test mode is a process-wide switch that redirects writableLocation to a test folder; turning
    // it off makes both sides use the user's real data folder.
    QStandardPaths::setTestModeEnabled(false);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    EXPECT_EQ(Paths().root(), QUrl::fromLocalFile(data + u"/Varnhold/"_s));
    EXPECT_TRUE(Paths().root().path().endsWith(u"/Varnhold/"_s));
}

TEST(Paths, HasGameFilesNeedsBothRegularFiles)
{
    struct Case {
        const char *name;
        bool main;
        bool mainIsFolder;
        bool manifest;
        bool expected;
    };
    const Case cases[] = {
        {"both files", true, false, true, true},
        {"main is a folder", false, true, true, false},
        {"manifest missing", true, false, false, false},
        {"nothing", false, false, false, false},
    };
    for (const Case &c : cases) {
        vh::test::TempDir dir;
        const Paths paths(dir.url());
        const QString base = paths.gameFiles().toLocalFile();
        // The write helper takes a path relative to the temporary folder, so mid() cuts off that
        // folder and the slash after it. The extra file makes ExeFS exist in each case, including
        // "nothing", which shows that the folder alone is not enough.
        dir.write(base.mid(dir.path().size() + 1) + u"ExeFS/other"_s, "x");
        if (c.main)
            dir.write(base.mid(dir.path().size() + 1) + u"ExeFS/main"_s, "x");
        if (c.mainIsFolder)
            dir.mkdir(base.mid(dir.path().size() + 1) + u"ExeFS/main"_s);
        if (c.manifest)
            dir.write(base.mid(dir.path().size() + 1) + u"RomFS/data/build_manifest.psv"_s, "x");
        EXPECT_EQ(paths.hasGameFiles(), c.expected) << c.name;
    }
}

TEST(Paths, FreeBytesMeasuresTheNearestExistingAncestor)
{
    vh::test::TempDir dir;
    const qint64 here = Paths(dir.url()).freeBytes();
    EXPECT_GT(here, 0);
    EXPECT_LT(here, std::numeric_limits<qint64>::max());
    // A root that does not exist yet measures the folder it would be made in.
    const qint64 deep = Paths(QUrl::fromLocalFile(dir.path() + u"/a/b/c/"_s)).freeBytes();
    // The two measurements are taken one after the other and other programs may write in between,
    // so they may differ by up to 64 MiB.
    EXPECT_NEAR(double(deep), double(here), 64.0 * 1024 * 1024);
    // A root under a path that cannot exist ends at "/" and still measures.
    const qint64 top = Paths(QUrl(u"file:///no-such-volume-here/x/"_s)).freeBytes();
    EXPECT_GT(top, 0);
    EXPECT_LT(top, std::numeric_limits<qint64>::max());
}
