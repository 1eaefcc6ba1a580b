#pragma once

// Small helpers the benchmarks share: the size scale and running a program.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vh::bench {

// VH_BENCH_SCALE (default 1.0) shrinks the data of a benchmark for a quick run.
inline double scale()
{
    bool ok = false;
    const double value = qEnvironmentVariable("VH_BENCH_SCALE").toDouble(&ok);
    return ok && value > 0 ? value : 1.0;
}

inline qint64 scaled(qint64 bytes)
{
    return qint64(double(bytes) * scale());
}

// Runs `program` to its end with its standard output discarded; its exit
// status, or -1 when it crashed.
inline int runProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace vh::bench
