/*
 * Takes write access to a folder away and gives it back on destruction: permission bits first,
 * then, where the folder still tests writable, a bind mount made with the mount command.
 */
#include "read_only_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace vh::test {

using namespace Qt::StringLiterals;

int runToEnd(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    // An exit code means something only after a normal exit, so a failed start, a timeout and a
    // crash all give -1.
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

ReadOnlyFolder::ReadOnlyFolder(QString path)
    : m_path(std::move(path))
{
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    if (!QFileInfo(m_path).isWritable())
        return;
    // Still writable: we are root. Only a read-only mount stops root.
    if (runToEnd(u"mount"_s, {u"--bind"_s, m_path, m_path}) != 0) {
        m_failure = u"cannot bind-mount "_s + m_path;
        return;
    }
    m_mounted = true;
    // The folder is already mounted here, so the destructor unmounts it even if this remount
    // fails.
    if (runToEnd(u"mount"_s, {u"-o"_s, u"remount,bind,ro"_s, m_path}) != 0 || QFileInfo(m_path).isWritable())
        m_failure = u"cannot make "_s + m_path + u" read-only"_s;
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // The mount goes first, because permissions cannot be changed through a read-only mount.
    if (m_mounted)
        runToEnd(u"umount"_s, {m_path});
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace vh::test
