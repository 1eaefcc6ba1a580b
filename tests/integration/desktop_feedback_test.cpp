// What the desktop sees of a real install job: taskbar progress while it runs,
// cleared at its end, and a notification when it ends while the window is not
// active. On the test's private session bus, with fake desktop services.

#include "VarnholdLauncher/desktop_feedback.h"
#include "faults_support.h"
#include "private_bus.h"
#include "support/coro_test.h"

#include <QDBusArgument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vh::test {
namespace {

// Each table row of the first test runs a whole install against fresh desktop fakes, then checks
// the D-Bus messages that the feedback object caused. The fakes are set up before that object, so
// its first message finds them listening. The second test uses no fixture: it sets phases by hand
// and checks the text chosen for each. The desktop id here is expected in both the taskbar updates
// and the notification's hints.
const QString entry = u"org.varnhold.launcher"_s;

QVariantMap propertiesOf(const QDBusMessage &update)
{
    // A map inside a received message arrives still marshalled as a QDBusArgument, so it has to be
    // streamed out; converting the variant directly would give an empty map.
    QVariantMap properties;
    update.arguments().at(1).value<QDBusArgument>() >> properties;
    return properties;
}

class DesktopFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!privateBusAddress())
            GTEST_SKIP() << "dbus-daemon is not installed, so there is no private session bus to test on";
    }
};

TEST_F(DesktopFeedbackTest, AJobShowsOnTheTaskbarAndEndsInANotificationWhenAway)
{
    struct Row {
        const char *name;
        bool windowActive;
        bool service; // a notification service answers
        bool failing; // the release host refuses the pack
    };
    const Row rows[] = {
        {"success while away", false, true, false},
        {"failure while away", false, true, true},
        {"success while looking", true, true, false},
        {"nobody shows notifications", false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Declared outside the branch so that the service lives until the row ends; left empty, it
        // also marks the row without a service.
        std::optional<FakeService> notifications;
        if (row.service) {
            notifications.emplace(u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
                QVariantList {uint(7)});
            ASSERT_TRUE(notifications->registered());
        }
        SignalRecorder dock(u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s);
        ASSERT_TRUE(dock.listening());

        ModelRig rig(demoRelease, 0.02);
        if (row.failing)
            rig.host.setFault(u"500"_s, u"runtime-"_s);
        LauncherModel &model = rig.makeModel();
        // Declared after the rig, so it is destroyed before the model it refers to.
        const DesktopFeedback feedback(
            model, [&] { return row.windowActive; }, entry);
        const Phase page = installAndWait(rig);
        ASSERT_EQ(page.kind(), row.failing ? Phase::Kind::failed : Phase::Kind::home)
            << page.text().toStdString();
        // Messages cross the bus asynchronously. Without this wait the counts below could come too
        // early, and the check for no notification could pass merely because one was still on its
        // way.
        spin(500ms);

        // Progress only grows while the job runs; the last update hides it.
        ASSERT_GE(dock.received.size(), 2);
        // Below any real progress, so a first update at 0 passes.
        double last = -1;
        for (qsizetype i = 0; i < dock.received.size(); ++i) {
            const QDBusMessage &update = dock.received.at(i);
            EXPECT_EQ(update.arguments().at(0).toString(), u"application://"_s + entry + u".desktop"_s);
            const QVariantMap properties = propertiesOf(update);
            const bool visible = properties.value(u"progress-visible"_s).toBool();
            // With five updates, indexes 0 to 3 must be visible and 4 hidden. A missing property
            // reads as false, so it counts as hidden.
            EXPECT_EQ(visible, i + 1 < dock.received.size()) << i;
            if (!visible)
                continue;
            const double progress = properties.value(u"progress"_s).toDouble();
            EXPECT_GE(progress, last) << i;
            last = progress;
        }
        // A refused pack can end the job early, so only a success must come close to full
        // progress.
        if (!row.failing) {
            EXPECT_GE(dock.received.size(), 5) << "progress was not followed";
            EXPECT_GE(last, 0.99);
        }

        if (!notifications)
            continue;
        if (row.windowActive) {
            EXPECT_TRUE(notifications->calls().isEmpty());
            continue;
        }
        ASSERT_EQ(notifications->calls().size(), 1);
        const QVariantList args = notifications->calls().constFirst().arguments();
        // In the Notify call, argument 3 is the summary and argument 6 the hints.
        EXPECT_EQ(args.at(3).toString(), row.failing ? page.text() : u"Varnhold is ready to play"_s);
        QVariantMap hints;
        args.at(6).value<QDBusArgument>() >> hints;
        EXPECT_EQ(hints.value(u"desktop-entry"_s).toString(), entry);
    }
}

TEST(DesktopFeedbackText, WhatEachEndingSays)
{
    ModelRig rig;
    LauncherModel &model = rig.makeModel();
    const struct {
        Phase page;
        // Empty means that no notification is due, which differs from an empty text.
        std::optional<QString> text;
    } rows[] = {
        {Phase::home(), u"Varnhold is ready to play"_s},
        {Phase::failed(u"First problem.\n\nSecond problem."_s), u"First problem."_s},
        {Phase::failed(u"  \nBelow a blank line."_s), u"Below a blank line."_s},
        // The user who stopped the job needs no notice of it.
        {Phase::failed(LauncherModel::stoppedText()), std::nullopt},
        {Phase::welcome(), std::nullopt},
        {Phase::loading(), std::nullopt},
    };
    for (const auto &row : rows) {
        model.setPhase(row.page);
        EXPECT_EQ(DesktopFeedback::endText(model), row.text) << row.page.text().toStdString();
    }
}

} // namespace
} // namespace vh::test
