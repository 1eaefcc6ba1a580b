// Paths whose names are not valid UTF-8 (bytes FF FE in a folder's name):
// Qt cannot carry them, so the launcher refuses them before it writes or
// passes on anything, never working under another name instead.

#include "model_fixture.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

// Runs `script` in sh with BASE set to `base`; the bytes of the names are
// made by printf inside the script, as no QString can hold them.
int shell(const QString &base, const QString &script, QByteArray *errors = nullptr)
{
    QProcess sh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"BASE"_s, base);
    sh.setProcessEnvironment(env);
    sh.start(u"sh"_s, {u"-c"_s, script});
    if (!sh.waitForFinished(60'000)) {
        sh.kill();
        sh.waitForFinished();
        return -1;
    }
    if (errors)
        *errors = sh.readAllStandardError();
    return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
}

TEST(UnreadableNames, ALauncherFolderThatIsNotUtf8IsRefusedBeforeAnythingIsWritten)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    QByteArray errors;
    const int status = shell(base.path(),
        u"VH_LAUNCHER_ROOT=\"$(printf '%s/root-\\377\\376' \"$BASE\")\" QT_QPA_PLATFORM=offscreen "
        u"XDG_CONFIG_HOME=\"$BASE/config\" exec \"%1\""_s.arg(QStringLiteral(VH_LAUNCHER_BINARY)),
        &errors);
    EXPECT_EQ(status, 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("VH_LAUNCHER_ROOT names the folder")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("which is not valid UTF-8")) << errors.toStdString();
    // Neither the named folder nor one under the replaced name was made.
    EXPECT_EQ(
        QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST(UnreadableNames, AGameFileInAFolderThatIsNotUtf8IsRefusedWithItsReason)
{
    ModelRig rig;
    LauncherModel &model = rig.makeModel();
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // The demo's real packages, in a folder whose name holds FF FE, and the
    // same under a plain name for comparison.
    const QString script
        = u"set -e; odd=\"$(printf '%s/game-\\377\\376' \"$BASE\")\"; mkdir \"$odd\" "
          u"\"$BASE/plain\"; cp '%1'/* \"$odd\"/; cp '%1'/* \"$BASE/plain\"/"_s.arg(demoGame);
    ASSERT_EQ(shell(base.path(), script), 0);
    // The odd folder's URL keeps its two bytes as percent escapes.
    const auto inFolder = [&](const char *folder, const QUrl &file) {
        QByteArray encoded = QUrl::fromLocalFile(base.filePath(u"plain/"_s) + file.fileName()).toEncoded();
        encoded.replace("/plain/", folder);
        return QUrl::fromEncoded(encoded, QUrl::StrictMode);
    };
    const struct {
        Slot slot;
        QUrl file;
    } cases[] = {{Slot::base, demoBase()}, {Slot::keys, demoKeys()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(slotName(c.slot).toStdString());
        const QUrl odd = inFolder("/game-%FF%FE/", c.file);
        ASSERT_TRUE(odd.isValid());
        model.choose(odd, c.slot);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return model.verdict(c.slot) && !model.isChecking(c.slot); }, 20'000));
        EXPECT_EQ(*model.verdict(c.slot), GameFileCheck::Verdict::wrong(LauncherModel::notUtf8Text()))
            << model.verdict(c.slot)->text().toStdString();
        // The same file under a plain name is accepted.
        model.choose(inFolder("/plain/", c.file), c.slot);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !model.isChecking(c.slot) && model.verdict(c.slot)
                    && model.verdict(c.slot)->kind() == GameFileCheck::Verdict::Kind::ok;
            },
            20'000))
            << model.verdict(c.slot)->text().toStdString();
    }
}

} // namespace
} // namespace vh::test
