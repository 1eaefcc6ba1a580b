#pragma once

// Swapping two paths in one step, so that no moment exists in which either
// path is missing or half-written.

#include <QString>

namespace vh::platform {

struct ExchangeResult {
    enum class Status {
        exchanged,
        // The two paths lie on different volumes; an exchange cannot cross them.
        differentVolumes,
        // The file system of the paths cannot exchange entries atomically.
        unsupported,
        // Any other failure (a missing path, no permission, ...).
        failed,
    };

    Status status = Status::exchanged;
    int errorNumber = 0;
    // Why it failed, as a lower-case fragment; empty on success.
    QString reason;

    bool ok() const { return status == Status::exchanged; }
};

// Exchanges the entries at `first` and `second` (files or folders) atomically:
// afterwards each path names what the other named before. Nothing changes when
// it fails.
ExchangeResult exchangePaths(const QString &first, const QString &second);

// The system's text for an error number, as a user reads it.
QString systemErrorText(int errorNumber);

} // namespace vh::platform
