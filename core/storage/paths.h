#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vh {

// The launcher root and every location under it. Making a Paths touches no
// disk; only hasGameFiles() and freeBytes() look.
class Paths {
public:
    // With no root, the root is "Varnhold" in the user's data folder.
    explicit Paths(std::optional<QUrl> root = std::nullopt);

    // The launcher root, a directory URL (ends in "/").
    const QUrl &root() const { return m_root; }

    QUrl logs() const;
    QUrl downloads() const;
    QUrl runtime(const QString &version) const;
    QUrl tools(const QString &version) const;
    QUrl state() const;
    // The launcher's own record of how long each step took last time.
    QUrl stepTimes() const;
    QUrl gameFiles() const;
    QUrl gameApps() const;
    QUrl previousApp() const;
    QUrl legacyPreviousApp() const;

    // True when both "ExeFS/main" and "RomFS/data/build_manifest.psv" under
    // gameFiles() are regular files.
    bool hasGameFiles() const;

    // Bytes available for important data on the volume of the root (or of its
    // nearest existing ancestor); the largest qint64 when it cannot be measured.
    qint64 freeBytes() const;

    // The folder "Varnhold" in the user's data folder, as a directory URL.
    static QUrl defaultRoot();

    bool operator==(const Paths &other) const = default;

    // Whether a file URL names its file in valid UTF-8. Qt turns the bytes of
    // a name that is not (FF FE, say) into U+FFFD, so such a path would reach
    // the file system as another name: it is refused, never used.
    static bool hasUtf8Path(const QUrl &url);
    static bool isUtf8(const QByteArray &bytes);

    // Appends a relative path to a directory URL; a trailing "/" in the
    // relative path makes the result a directory URL too.
    static QUrl append(const QUrl &directory, const QString &relative);

    // Whether `path` lies below `folder`, judged by whole components of both
    // cleaned paths: "/a/bc" is not inside "/a/b", nor is a folder inside
    // itself. Pure text; no link is resolved.
    static bool isInside(const QString &path, const QString &folder);

private:
    QUrl m_root;
};

} // namespace vh
