#pragma once

// What the launcher reads back after the install engine: the engine's state
// file and the game app's property list. Pure rules, no model state.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace vh {

// "build/state.json", written by the install engine; every key optional.
struct StateFile {
    struct Packs {
        QUrl runtime; // directory URLs
        QUrl tools;
        bool operator==(const Packs &) const = default;
    };

    std::optional<QUrl> app;
    std::optional<Packs> packs;
    std::optional<QString> bundleID;
    std::optional<int> revertedFrom;

    bool operator==(const StateFile &) const = default;

    // The state in `json`; nothing when it is no object or any known key has
    // the wrong type (a "packs" without "tools" included). null counts as absent.
    static std::optional<StateFile> decode(const QByteArray &json);
    // The state in the file at `location`; nothing when it cannot be read.
    static std::optional<StateFile> read(const QUrl &location);
};

// The version and build of an installed game app.
struct InstalledGame {
    QString version;
    int build = 0;
    bool operator==(const InstalledGame &) const = default;
};

namespace AppInfo {
// The property list "Contents/Info.plist" of the app at `app`.
std::optional<QVariantMap> read(const QUrl &app);
// Whether the property list marks an app the launcher built ("VHLauncherManaged" true).
bool isManaged(const std::optional<QVariantMap> &info);
// The installed game that a managed app's property list names; nothing when
// the version is no text or the build text is no decimal integer.
std::optional<InstalledGame> installed(const std::optional<QVariantMap> &info);
// A decimal integer with an optional leading "+" or "-", nothing else.
std::optional<int> parseInteger(const QString &text);
} // namespace AppInfo

} // namespace vh
