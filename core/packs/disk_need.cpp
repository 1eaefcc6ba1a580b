/*
 * Turns the byte counts of a job's phases into a readable list, and recognises from a failure's
 * text that the volume was full.
 */
#include "core/packs/disk_need.h"

#include <QStringList>

#include <algorithm>
#include <system_error>

namespace vh {

using namespace Qt::StringLiterals;

QString DiskNeed::phases() const
{
    QStringList parts;
    // Phases of zero or fewer bytes are left out; 40,000,000 bytes come to 0.04, are raised to 0.1
    // and read "download 0.1 GB".
    const auto add = [&parts](const QString &what, qint64 bytes) {
        if (bytes <= 0)
            return;
        // At least 0.1, so a small phase is not shown as needing nothing.
        const double gigabytes = std::max(double(bytes) / 1e9, 0.1);
        parts.append(what + u' ' + QString::number(gigabytes, 'f', 1) + u" GB"_s);
    };
    add(u"download"_s, download);
    add(u"unpacking"_s, unpack);
    add(u"the game files"_s, engine);
    add(u"keeping the previous version"_s, previous);
    return parts.join(u", "_s);
}

bool DiskNeed::isNoSpace(const QString &reason)
{
    const QString full
        = QString::fromStdString(std::make_error_code(std::errc::no_space_on_device).message());
    return reason.contains(full, Qt::CaseInsensitive)
        || reason.contains(u"quota exceeded"_s, Qt::CaseInsensitive);
}

} // namespace vh
