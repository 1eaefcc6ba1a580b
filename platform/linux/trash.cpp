#include "platform/trash.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace vh::platform {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> trashAll(const QStringList &paths)
{
    for (const QString &path : paths) {
        QFile item(path);
        if (item.moveToTrash())
            continue;
        // Qt's texts for this are generic; the name says which item it was.
        const QString name = QFileInfo(path).fileName();
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return u"“%1” does not exist"_s.arg(name);
        return u"“%1” could not be moved to the Trash (%2)"_s.arg(name, item.errorString());
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QString>> moveToTrash(QStringList paths)
{
    // A named future: GCC destroys lambda temporaries of a co_await
    // expression twice.
    QFuture<std::optional<QString>> trashing = QtConcurrent::run([paths] { return trashAll(paths); });
    co_return co_await trashing;
}

} // namespace vh::platform
