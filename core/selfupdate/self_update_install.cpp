// Swapping the new launcher into place. Everything here blocks on the file
// system (and, across volumes, on a copy), so the caller runs it off the main
// thread.

#include "core/selfupdate/self_update.h"

#include "core/storage/errors.h"
#include "core/storage/file_moves.h"
#include "platform/app_registry.h"
#include "platform/ditto.h"
#include "platform/file_exchange.h"

#include <vh/build_settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vh {

using namespace Qt::StringLiterals;

void SelfUpdate::install(const QUrl &newApp, const QUrl &current, bool registerApp) const
{
    const QString fresh = QDir::cleanPath(newApp.toLocalFile());
    const QString running = QDir::cleanPath(current.toLocalFile());
    const QString folder = QFileInfo(running).path();

    // Where the old launcher lies once the swap has happened.
    QString replaced = fresh;
    const platform::ExchangeResult swap = platform::exchangePaths(fresh, running);
    if (swap.status == platform::ExchangeResult::Status::differentVolumes) {
        // Bring the new copy onto the running app's volume first, beside it,
        // so that the swap itself stays one atomic step.
        const QString copy = folder + u'/' + crossVolumeCopyName();
        removeQuietly(copy);
        const int status = runToEnd(platform::copyTreeCommand(fresh, copy));
        if (status != 0) {
            removeQuietly(copy);
            throw LauncherError::cannotReplace(folder,
                u"copying the new launcher failed (ditto exited with "_s + QString::number(status) + u')');
        }
        const platform::ExchangeResult second = platform::exchangePaths(copy, running);
        if (!second.ok()) {
            removeQuietly(copy);
            throw LauncherError::cannotReplace(folder, second.reason);
        }
        replaced = copy;
    } else if (!swap.ok()) {
        throw LauncherError::cannotReplace(folder, swap.reason);
    }

    // The new launcher is in place; from here on nothing may fail the update.
    const QString keep = QDir::cleanPath(previous().toLocalFile());
    QDir().mkpath(keep);
    const QString kept = keep + u'/' + QFileInfo(running).fileName();
    removeQuietly(kept);
    if (!moveItem(replaced, kept))
        removeQuietly(replaced);

    removeQuietly(QDir::cleanPath(staging().toLocalFile()));

    if (registerApp) {
        // The swap already succeeded: a desktop that does not learn of the new
        // copy still starts it from the same path, so this is best effort.
        try {
            platform::registerApplication(running, settings::urlScheme());
        } catch (const std::exception &) { }
    }
}

} // namespace vh
