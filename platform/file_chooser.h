#pragma once

// The desktop's own file chooser, through the XDG desktop portal
// (org.freedesktop.portal.FileChooser on the session bus). The request and
// the user's answer both arrive asynchronously: nothing waits on the bus.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vh::platform {

struct ChooserFilter {
    QString name;         // "Game packages"
    QStringList patterns; // shell globs: "*.nsp"
    bool operator==(const ChooserFilter &) const = default;
};

struct ChooserRequest {
    QString title;
    QString acceptLabel;
    // Pick a folder instead of a file.
    bool folder = false;
    // The first filter is the one shown; "All files" is for the caller to add.
    QList<ChooserFilter> filters;
    // Where the chooser opens; empty leaves it to the desktop.
    QString startFolder;
    // The window the chooser belongs to, as the portal names one
    // ("x11:<hex id>"), or empty.
    QString parentWindow;
};

struct ChooserAnswer {
    enum class Kind {
        // The user chose `url`.
        chosen,
        // The user closed the chooser without choosing.
        cancelled,
        // No portal answered (none on the bus, an error, or no answer to the
        // request within a few seconds): the caller shows a chooser of its own.
        unavailable,
    };
    Kind kind = Kind::unavailable;
    QUrl url;
};

// Asks the portal for one file or folder. Completes once the user has
// answered, which may be much later; the request itself is given up after a
// few seconds without a reply.
QCoro::Task<ChooserAnswer> chooseWithPortal(ChooserRequest request);

} // namespace vh::platform
