#pragma once

// Runs the build's vhctl (the target defines VH_VHCTL, its path) as a user
// would, and keeps what it said.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace vh::test {

struct VhctlOutcome {
    int status = -1; // -1: it crashed or did not end
    QString out;
    QString err;

    QStringList lines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};

// In `folder` when one is given; at most a minute.
inline VhctlOutcome vhctl(const QStringList &arguments, const QString &folder = {})
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QStringLiteral(VH_VHCTL), arguments);
    EXPECT_TRUE(process.waitForFinished(60'000)) << arguments.join(u' ').toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError())};
}

} // namespace vh::test
