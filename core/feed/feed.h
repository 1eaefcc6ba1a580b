#pragma once

// The release feed: finds the newest release on the release host, fetches its
// manifest, proves the manifest was signed with the project's key, and decodes
// and validates it. Every network call takes the access manager to use and a
// stop token; cancellation surfaces as vh::Cancelled. Nothing is cached and
// nothing is retried here: the caller decides when to ask again.

#include "core/feed/manifest.h"
#include "core/feed/trust.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace vh {

// The latest-release request must see the host's redirect instead of
// following it: every redirection is answered with no new request, so the
// reply completes with the redirect response itself.
struct NoRedirect {
    static QNetworkRequest applied(QNetworkRequest request);
};

class Feed {
public:
    // A manifest address to use instead of asking the release host; may be a
    // file URL.
    std::optional<QUrl> override;
    // Decides how a missing manifest signature is treated.
    Trust trust;

    // The release host and repository. They default to the build settings;
    // only tests point them elsewhere.
    QUrl hostBase;
    QString repo; // "owner/name"
    // Time-out of each request (silence), and the longest a manifest or
    // signature fetch may take in all; tests shorten them.
    std::chrono::milliseconds timeout {20'000};
    std::chrono::milliseconds overallLimit {60'000};

    // The most a fetch reads: a larger manifest is a bad manifest, a larger
    // signature file an unsigned manifest. Checked while the body arrives.
    static constexpr qint64 manifestLimit = 1 << 20;
    static constexpr qint64 signatureLimit = 4 << 10;

    explicit Feed(std::optional<QUrl> override = std::nullopt, Trust trust = Trust::current());

    // base + repo + "/releases/latest", and base + repo + "/releases/download/".
    QUrl latestReleaseURL() const;
    QUrl downloadPrefix() const;

    struct Latest {
        Manifest manifest;
        QUrl url; // the manifest address, against which assets resolve
    };
    struct Fetched {
        QByteArray body;
        QUrl url; // where the body finally came from
    };

    // The whole road: the manifest address, its bytes, their signature, then
    // decoding and validation, in this order.
    QCoro::Task<Latest> latest(QNetworkAccessManager *session, std::stop_token stop = {}) const;
    // The manifest address of the newest release, from the host's redirect.
    QCoro::Task<QUrl> latestManifestURL(QNetworkAccessManager *session, std::stop_token stop = {}) const;
    // The body at `url` (a file URL is read from disk), of at most `limit`
    // bytes: a longer one is LauncherError::badManifest.
    QCoro::Task<Fetched> fetch(QUrl url, QNetworkAccessManager *session, std::stop_token stop = {},
        qint64 limit = manifestLimit) const;
    // Returns when `manifest`, fetched from `at`, carries a valid signature
    // (or, in a build without a team, carries none and came from a file or a
    // loopback host); throws otherwise.
    QCoro::Task<> checkSignature(
        QByteArray manifest, QUrl at, QNetworkAccessManager *session, std::stop_token stop = {}) const;

    // The release tag in a latest-release redirect target, or nullopt.
    static std::optional<QString> tag(const QString &fromLocation);
    // The transfer errors that mean the release host cannot be reached.
    static const QList<QNetworkReply::NetworkError> &offlineCodes();
    // The address of the signature file of the manifest at `manifestURL`.
    static QUrl signatureURL(const QUrl &manifestURL);
};

} // namespace vh
