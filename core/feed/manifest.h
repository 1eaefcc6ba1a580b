#pragma once

#include "platform/os_version.h"

// The release manifest: the JSON document that describes one release (which
// packs make it up, where they lie, which system and launcher it needs), the
// rules that make its names safe to use as file names, and the rule that turns
// an asset entry into a download address.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vh {

class Manifest {
public:
    // A pack archive of the release. The empty asset (all texts empty, no url,
    // size 0) stands for a pack a newer schema left out.
    struct Asset {
        QString name;               // file name of the archive
        std::optional<QString> url; // absolute download address; absent: beside the manifest
        QString version;            // names the pack's folder
        QString sha256;             // hexadecimal SHA-256 of the archive, any case
        qint64 size = 0;            // archive size in bytes

        bool isEmpty() const { return *this == Asset {}; }
        bool operator==(const Asset &) const = default;
    };

    // A launcher build that goes with the release.
    struct LauncherAsset {
        QString version;            // shown to the user
        int build = 0;              // compared with the running launcher's build
        int minBuild = 0;           // lowest launcher build that can install this release
        QString name;               // file name of the launcher archive
        std::optional<QString> url; // absent: beside the manifest
        QString sha256;
        qint64 size = 0;

        bool operator==(const LauncherAsset &) const = default;
    };

    // The highest schema whose packs this launcher installs.
    static constexpr int supportedSchema = 1;

    int schema = 1;
    QString version;
    int build = 0;
    QString commit;
    QString date;
    QString notes; // Markdown subset of the release notes parser
    QString macosMin = QStringLiteral("27.0");
    std::optional<QString> updateURL;
    QString chain;
    QString product;
    std::optional<QString> teamID;
    Asset runtime;
    Asset tools;
    std::optional<LauncherAsset> launcher;

    bool operator==(const Manifest &) const = default;

    // Decodes a manifest document. Throws LauncherError::badManifest naming
    // what was wrong (the key and the expected type, or the parser's message).
    static Manifest decode(const QByteArray &json);
    // The document with its keys in the fixed order "schema", "version",
    // "build", "commit", "date", "notes", "chain", "product", "runtime",
    // "tools", "launcher", "macos_min", "update_url", "team_id"; optional keys
    // only when present. Compact unless `indented`.
    QByteArray encode(bool indented = false) const;

    // Throws LauncherError::badManifest ("unsafe runtime name \"..\"") when a
    // name or version that becomes a file name is unsafe.
    void validate() const;

    // Schema at most supportedSchema and both packs named.
    bool installable() const;
    // Whether the running system is at least macosMin.
    bool runsOnThisMac() const;

    // The download address of an asset: its url when given, else the file
    // `name` beside the manifest. Only https is accepted, except that a
    // manifest read from a file may name files. Throws LauncherError::badManifest.
    static QUrl assetURL(const QString &name, const std::optional<QString> &url, const QUrl &manifestURL);

    // Whether a name or version may become a file name: not empty, no leading
    // ".", none of "/", "\\", NUL, ":", at most 200 user-perceived characters.
    static bool isSafeName(const QString &value);

    // A dotted version as the three numbers the system test compares: pieces
    // split at ".", empty ones dropped, missing ones 0. A piece counts only
    // when it is all ASCII digits ("1 ", "+2", "-3", "x" count as 0). A run of
    // digits is read as an unsigned 64-bit number that stops growing at its
    // largest value, then capped at the largest int: no length of digits
    // overflows, and a huge piece still means "newer than any system".
    static platform::OSVersion parseVersion(const QString &text);

    // Whether a release tag is usable: letters and numbers of any script,
    // ".", "_" and "-", and neither "." nor "..". Judged on the text's NFC
    // form, so a letter written decomposed (e + U+0301) is still a letter.
    static bool isSafeTag(const QString &tag);
};

// Whether the window offers the update or Play, and whether files are needed.
class UpgradePlan {
public:
    // `available`: a newer release than the installed one is known; `build`:
    // its build; `revertedFrom`: the build the user went back from;
    // `hasTarget`: the extracted game files are present; `damaged`: they were
    // found damaged.
    UpgradePlan(bool available, std::optional<int> build, std::optional<int> revertedFrom, bool hasTarget,
        bool damaged);

    bool offerUpdate = false;
    bool needsFiles = false;
    bool playIsDefault() const { return !offerUpdate || needsFiles; }

    bool operator==(const UpgradePlan &) const = default;

    // The free-space hint shown beside the release's version.
    static QString spaceHint(bool hasTarget, bool selectedFolder);
};

} // namespace vh
