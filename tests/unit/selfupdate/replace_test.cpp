#include "core/selfupdate/self_update.h"
#include "launcher_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::SelfUpdate;

namespace {
QUrl at(const QString &path)
{
    return QUrl::fromLocalFile(path + u'/');
}
const QString translocated
    = u"macOS runs this copy from a temporary place; move Varnhold Launcher to Applications"_s;
const QString packaged
    = u"it was installed by the system's package manager, so its updates come with the package"_s;
const QString diskImage = u"it runs from its disk image; drag it to Applications"_s;
} // namespace

// The rules in their order, with the writability of the parent folder given,
// so that places that cannot exist here ("/Volumes/...") are covered too.
TEST(SelfUpdateCannotReplace, AppliesTheFirstRuleThatMatches)
{
    const struct {
        QString path;
        bool writable;
        std::optional<QString> reason;
    } cases[] = {
        {u"/Applications/Varnhold Launcher"_s, true, u"not an app bundle"_s},
        {u"/Applications/Varnhold Launcher.app.zip"_s, true, u"not an app bundle"_s},
        {u"/Applications/.app"_s, true, u"not an app bundle"_s},
        {u"/private/var/folders/x/AppTranslocation/1234/d/Varnhold Launcher.app"_s, true, translocated},
        {u"/Volumes/AppTranslocation/Varnhold Launcher.app"_s, false, translocated},
        {u"/Volumes/Varnhold/Varnhold Launcher.app"_s, false, diskImage},
        {u"/Volumes/External/Apps/Varnhold Launcher.app"_s, true, std::nullopt},
        {u"/Applications/Varnhold Launcher.app"_s, true, std::nullopt},
        {u"/Applications/Varnhold Launcher.app"_s, false, u"it cannot write to /Applications"_s},
        // The system's packages bring the updates of a copy they installed,
        // even where the folder is writable (as for root); /usr/local is the
        // administrator's own.
        {u"/usr/lib/varnhold/Varnhold Launcher.app"_s, true, packaged},
        {u"/usr/lib/varnhold/Varnhold Launcher.app"_s, false, packaged},
        {u"/usr/local/lib/varnhold/Varnhold Launcher.app"_s, true, std::nullopt},
        {u"/usr/local/lib/varnhold/Varnhold Launcher.app"_s, false,
            u"it cannot write to /usr/local/lib/varnhold"_s},
        {u"/usrdata/Varnhold Launcher.app"_s, true, std::nullopt},
        // Only a path that begins with "/Volumes/" counts as a disk image.
        {u"/home/u/Volumes/Varnhold Launcher.app"_s, false, u"it cannot write to /home/u/Volumes"_s},
    };
    for (const auto &c : cases) {
        QString asked;
        const auto reason = SelfUpdate::cannotReplace(at(c.path), [&](const QString &folder) {
            asked = folder;
            return c.writable;
        });
        EXPECT_EQ(reason, c.reason) << c.path.toStdString();
        if (!asked.isEmpty()) {
            EXPECT_EQ(asked + u'/', c.path.left(c.path.lastIndexOf(u'/') + 1)) << c.path.toStdString();
        }
    }
}

TEST(SelfUpdateCannotReplace, AsksTheFileSystemAboutTheParentFolder)
{
    vh::test::TempDir dir;
    const QString app
        = vh::test::makeLauncher(dir.file(u"Apps/Varnhold Launcher.app"_s), vh::test::launcherSpec(u"1"_s));
    EXPECT_EQ(SelfUpdate::cannotReplace(at(app)), std::nullopt);

    // A disk image that is not mounted here has no writable folder either.
    EXPECT_EQ(
        SelfUpdate::cannotReplace(at(u"/Volumes/Varnhold Launcher 9/Varnhold Launcher.app"_s)), diskImage);

    const vh::test::ReadOnlyFolder readOnly(dir.file(u"Apps"_s));
    if (!readOnly.failure().isEmpty())
        GTEST_SKIP() << readOnly.failure().toStdString();
    EXPECT_EQ(SelfUpdate::cannotReplace(at(app)), u"it cannot write to "_s + dir.file(u"Apps"_s));
}
