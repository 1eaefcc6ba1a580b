#include "pack_fixture.h"

#include "core/packs/file_list.h"
#include "platform/archive.h"
#include "platform/code_signature.h"
#include "platform/crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vh::test {

using namespace Qt::StringLiterals;

QByteArray demoTeamSecret()
{
    QFile file(QStringLiteral(VH_DEMO_KEY_DIR "/team.secret"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QByteArray::fromBase64(file.readAll().trimmed());
}

QString demoTeam()
{
    return QStringLiteral(VH_DEMO_TEAM_ID);
}

void writeTree(const QString &folder, const QMap<QString, QByteArray> &files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = QDir(folder).filePath(it.key());
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(it.value());
        out.close();
        if (path.endsWith(u"python3"_s) || path.endsWith(u"Thornhost"_s))
            out.setPermissions(out.permissions() | QFile::ExeOwner);
    }
}

void tarFolder(const QString &folder, const QString &archive)
{
    const QStringList entries
        = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_EQ(platform::archive::createTarGz(archive, folder, entries), 0) << archive.toStdString();
}

namespace {

Manifest::Asset pack(const QString &folder, const QString &name, const QMap<QString, QByteArray> &files,
    const QString &program, Signing signing)
{
    QTemporaryDir staging;
    writeTree(staging.path(), files);
    const QString programPath = staging.filePath(program);
    if (signing == Signing::demoTeam)
        platform::codesign::sign(programPath, demoTeam(), QFileInfo(program).fileName(), demoTeamSecret());
    else if (signing == Signing::otherTeam)
        platform::codesign::sign(programPath, u"OTHER00001"_s, QFileInfo(program).fileName(),
            platform::ed25519::generate().secretKey);
    const QString archive = QDir(folder).filePath(name);
    tarFolder(staging.path(), archive);
    return {name, std::nullopt, u"1.0"_s, files::sha256(archive), QFileInfo(archive).size()};
}

} // namespace

Manifest makeRelease(const QString &folder, const PackFiles &files)
{
    QDir().mkpath(folder);
    Manifest manifest;
    manifest.version = u"2.0.1"_s;
    manifest.build = 7;
    manifest.macosMin = u"3.0"_s;
    manifest.teamID = demoTeam();
    manifest.runtime
        = pack(folder, u"runtime-1.0.tar.gz"_s, files.runtime, u"host/Thornhost"_s, files.signing);
    manifest.tools = pack(folder, u"tools-1.0.tar.gz"_s, files.tools, u"python/bin/python3"_s, files.signing);
    return manifest;
}

} // namespace vh::test
