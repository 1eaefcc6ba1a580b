#include "core/selfupdate/self_update.h"
#include "platform/bundle.h"
#include "platform/property_list.h"

#include <vh/build_settings.h>

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::SelfUpdate;

// The bundle the build lays out is the launcher that self-update accepts: its
// identifier is the one checks compare with, and its build is this build's.
TEST(LauncherBundle, IsThisBuildOfThisLauncher)
{
    const QString bundle = QStringLiteral(VH_BUNDLE_DIR);
    EXPECT_EQ(QFileInfo(bundle).fileName(), u"Varnhold Launcher.app"_s);
    const auto info = vh::platform::readPropertyList(bundle + u"/Contents/Info.plist"_s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(u"CFBundleIdentifier"_s), SelfUpdate::bundleID());
    EXPECT_EQ(info->value(u"CFBundleShortVersionString"_s), vh::settings::launcherVersion());
    EXPECT_EQ(SelfUpdate::build(QUrl::fromLocalFile(bundle + u'/')), vh::settings::launcherBuild);

    const QString executable
        = bundle + u"/Contents/MacOS/"_s + info->value(u"CFBundleExecutable"_s).toString();
    EXPECT_TRUE(QFileInfo(executable).isExecutable()) << executable.toStdString();
    // The running launcher finds its bundle from the executable's location.
    EXPECT_EQ(vh::platform::bundleOfExecutable(executable), bundle);
    EXPECT_EQ(SelfUpdate::cannotReplace(QUrl::fromLocalFile(bundle + u'/')), std::nullopt);
}
