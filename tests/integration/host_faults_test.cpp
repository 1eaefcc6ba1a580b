// The release host misbehaving, through the workflow model onto the page the
// window shows: each fault with its exact text, nothing installed, and a
// download that the host refuses to resume still ending in a correct pack.

#include "core/packs/packs.h"
#include "faults_support.h"
#include "host_fault_cases.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vh::test {
namespace {

bool asksForPacks(const QList<ReleaseHost::Request> &requests)
{
    return std::any_of(requests.begin(), requests.end(),
        [](const ReleaseHost::Request &r) { return r.path.contains(u".tar.gz"_s); });
}

TEST(HostFaults, EachFaultEndsOnItsOwnTextWithNothingInstalled)
{
    using Where = HostFaultCase::Where;
    for (const HostFaultCase &row : hostFaultCases()) {
        SCOPED_TRACE(row.name);
        ModelRig rig;
        LauncherModel::Options options;
        // The stall is judged by our idle watch; a short one keeps the row quick.
        options.transferIdleLimit = 1500ms;
        if (row.where == Where::latest) {
            qunsetenv("VH_LAUNCHER_FEED");
            options.releaseHost = rig.host.base();
        }
        rig.host.setFault(row.fault, row.target());
        rig.makeModel(options);
        const Phase page = installAndWait(rig);
        EXPECT_EQ(page, Phase::failed(row.text(rig.host))) << page.text().toStdString();
        EXPECT_FALSE(rig.model->installed());
        EXPECT_FALSE(QFileInfo::exists(rig.rootPath() + u"Game.noindex/Varnhold.app"_s));
        EXPECT_TRUE(marks(rig.rootPath()).isEmpty()) << marks(rig.rootPath()).join(u' ').toStdString();
        // The user's choices stay for the next attempt.
        EXPECT_TRUE(rig.model->gameInputReady());
        if (row.where != Where::runtime) {
            EXPECT_FALSE(asksForPacks(rig.host.requests()));
        }
    }
}

TEST(HostFaults, ADownloadTheHostWillNotResumeStillEndsInTheRightPack)
{
    // A pack of a few MiB: what arrived is written in whole MiB batches.
    QTemporaryDir releases;
    makeRelease(releases.path(), {.bulk = 4 << 20});
    constexpr qint64 stallAt = 2 << 20;
    ModelRig rig(releases.path());
    LauncherModel::Options options;
    options.transferIdleLimit = 1000ms;
    // The first attempt gets a part of the archive and then silence.
    rig.host.setFault(u"stall-after:%1"_s.arg(stallAt), u"runtime-"_s);
    rig.makeModel(options);
    ASSERT_EQ(installAndWait(rig),
        Phase::failed(LauncherError::interrupted(HostFaultCase::runtimePack(), true).errorDescription()));
    const QString partial = rig.rootPath() + u"downloads/runtime-2.0.1.tar.gz.partial"_s;
    ASSERT_TRUE(QFileInfo::exists(partial));
    EXPECT_EQ(QFileInfo(partial).size(), stallAt);

    // The second asks for the rest; the host sends the whole file instead.
    rig.host.setFault(u"ignore-range"_s, u"runtime-"_s);
    rig.host.clearRequests();
    rig.model->install();
    ASSERT_TRUE(rig.waitForJob());
    EXPECT_EQ(rig.model->phase(), Phase::home()) << rig.model->phase().text().toStdString();
    bool ranged = false;
    for (const ReleaseHost::Request &request : rig.host.requests())
        ranged |= request.path.contains(u"runtime-"_s)
            && request.headers.value(u"range"_s) == u"bytes=%1-"_s.arg(stallAt);
    EXPECT_TRUE(ranged) << "the second attempt did not ask to resume";
    const QUrl pack = rig.paths().runtime(u"2.0.1"_s);
    EXPECT_EQ(Packs::contentsIntact(pack), std::optional(true));
    EXPECT_TRUE(marksOverIncomplete(rig.rootPath()).isEmpty());
    ASSERT_TRUE(rig.model->installed());
    EXPECT_EQ(rig.model->installed()->build, 1);
}

} // namespace
} // namespace vh::test
