#pragma once

// The release host's faults that end an install, each with the exact text of
// the failure page it must end on. Shared by the model's fault test and the
// window's, so that both hold the same words.

#include "core/storage/errors.h"
#include "support/release_host.h"

#include <QString>

#include <functional>
#include <vector>

namespace vh::test {

struct HostFaultCase {
    // Which request the host spoils.
    enum class Where { manifest, runtime, latest };

    const char *name;
    Where where;
    QString fault;
    // The page's text, from the host's addresses.
    std::function<QString(const ReleaseHost &)> text;

    // The path the fault is set on.
    QString target() const
    {
        switch (where) {
        case Where::manifest:
            return QStringLiteral("manifest.json");
        case Where::runtime:
            return runtimePack();
        case Where::latest:
            break;
        }
        return QStringLiteral("/releases/latest");
    }

    static QString runtimePack() { return QStringLiteral("runtime-2.0.1.tar.gz"); }
};

inline std::vector<HostFaultCase> hostFaultCases()
{
    using Where = HostFaultCase::Where;
    const auto fixed = [](const LauncherError &error) {
        return [text = error.errorDescription()](const ReleaseHost &) { return text; };
    };
    const auto http = [](QString file, int status) {
        return [file, status](const ReleaseHost &host) {
            return LauncherError::http(host.download(file).toString(), status).errorDescription();
        };
    };
    const QString runtime = HostFaultCase::runtimePack();
    return {
        {"manifest 429", Where::manifest, QStringLiteral("429"), fixed(LauncherError::rateLimited())},
        {"manifest 403, limit used up", Where::manifest, QStringLiteral("403-ratelimit"),
            fixed(LauncherError::rateLimited())},
        {"manifest 500", Where::manifest, QStringLiteral("500"), http(QStringLiteral("manifest.json"), 500)},
        {"pack 429", Where::runtime, QStringLiteral("429"), fixed(LauncherError::rateLimited())},
        {"pack 403, limit used up", Where::runtime, QStringLiteral("403-ratelimit"),
            fixed(LauncherError::rateLimited())},
        {"pack 403, limit left", Where::runtime, QStringLiteral("403-remaining"), http(runtime, 403)},
        {"pack 500", Where::runtime, QStringLiteral("500"), http(runtime, 500)},
        {"pack body dropped", Where::runtime, QStringLiteral("truncate"),
            fixed(LauncherError::interrupted(runtime, true))},
        {"pack body stalls", Where::runtime, QStringLiteral("stall"),
            fixed(LauncherError::interrupted(runtime, true))},
        {"latest 429", Where::latest, QStringLiteral("429"), fixed(LauncherError::rateLimited())},
        {"latest bad tag", Where::latest, QStringLiteral("redirect-bad-tag"),
            fixed(LauncherError::noRelease())},
        {"latest without Location", Where::latest, QStringLiteral("redirect-no-location"),
            fixed(LauncherError::noRelease())},
    };
}

} // namespace vh::test
