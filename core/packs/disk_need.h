#pragma once

// The room a job needs on the launcher's volume, phase by phase, from the
// sizes the manifest and the chosen files give.

#include <QString>
#include <QtGlobal>

namespace vh {

struct DiskNeed {
    qint64 download = 0; // the pack archives fetched into "downloads"
    qint64 unpack = 0;   // the packs unpacked from them
    qint64 engine = 0;   // the engine's output: the game files it extracts
    qint64 previous = 0; // the installed app, kept while the new one is built beside it

    // Room left over for everything else on the volume.
    static constexpr qint64 margin = 500'000'000;

    // Packs unpack to about four times their archives, which stay until the
    // unpack is done: five times the archives in all.
    static DiskNeed forPacks(qint64 archiveBytes) { return {archiveBytes, 4 * archiveBytes, 0, 0}; }

    qint64 total() const { return download + unpack + engine + previous; }
    // What the job needs from now on, in gigabytes, with the margin.
    double gigabytes() const { return double(total() + margin) / 1e9; }
    // "download 0.1 GB, unpacking 0.4 GB, the game files 6.0 GB, keeping the
    // previous version 2.1 GB", naming the phases that need anything.
    QString phases() const;

    // Whether a failure's reason is a volume refusing a write for want of
    // room (of bytes or of files) or of quota, in the system's own words.
    static bool isNoSpace(const QString &reason);

    bool operator==(const DiskNeed &) const = default;
};

} // namespace vh
