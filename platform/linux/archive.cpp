#include "platform/archive.h"

#include <QProcess>

#include <cerrno>
#include <system_error>

#include <signal.h>
#include <sys/prctl.h>

namespace vh::platform::archive {

using namespace Qt::StringLiterals;

namespace {

const QString tarProgram = u"/usr/bin/bsdtar"_s;

int run(const QStringList &arguments)
{
    QProcess process;
    process.setProgram(tarProgram);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // When the launcher dies, the archive program must not go on writing into
    // a staging folder that the next attempt is about to reuse.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start();
    if (!process.waitForStarted(-1))
        throw std::system_error(ENOENT, std::generic_category(), tarProgram.toStdString());
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace

int extractTarGz(const QString &archive, const QString &directory)
{
    return run({u"-xzf"_s, archive, u"-C"_s, directory});
}

int createTarGz(const QString &archive, const QString &directory, const QStringList &entries)
{
    return run(QStringList {u"-czf"_s, archive, u"-C"_s, directory} + entries);
}

} // namespace vh::platform::archive
