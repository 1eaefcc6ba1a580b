#pragma once

// One HTTP transfer of a pack download into its partial file, as the pack
// download hands it to a thread of its own: what it is given, what it
// reports back, and the two ways it can run (libcurl, or Qt's network
// stack). Both fill the same Outcome, so the download turns either into the
// same errors and the same resume data. Internal to core/packs.

#include "core/async/async.h"
#include "core/packs/download_writer.h"
#include "core/packs/pack_download.h"
#include "platform/crypto.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>
#include <optional>

namespace vh::transfer {

// Bytes are handed to the writer in batches of this size, so that writing
// and hashing cost one hand-over, one wake-up and one write call per batch.
inline constexpr qint64 batch = 1 << 20;
// What waits this long short of a batch goes to the writer whatever its
// size, so a transfer never waits for a batch that cannot come.
inline constexpr std::chrono::milliseconds batchWait {5};

// Everything one transfer needs, made on the caller's thread before it starts.
struct Setup {
    const DownloadRequest &request;
    QNetworkRequest prepared; // as the caller's session would send it
    QNetworkProxy proxy;      // the session's own setting
    // The proxy that setting resolves to for the request's address (a
    // default setting stands for the application's), for a stack that does
    // not ask Qt.
    QNetworkProxy resolvedProxy;
    bool strictTransportSecurity = false;
    const QString &partial;
    const QString &resumeFile;
    // What the resume file said, or nothing for a fresh start; and the
    // digest of the partial file's bytes when resuming.
    std::optional<ResumeData> resume;
    qint64 offset = 0;
    std::shared_ptr<platform::Sha256> partialSha;
};

// How one transfer ended, filled in on the transfer's thread.
struct Outcome {
    enum class Ending { finished, refusedRange, tooLarge, writeFailed, openFailed };
    Ending ending = Ending::finished;
    std::optional<int> status;
    bool rateLimitExhausted = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    std::optional<NetworkError> transferError;
    std::optional<QString> untrusted; // why the host's certificate was refused
    QString host;                     // the host the transfer last spoke to
    bool wrote = false;               // the answer was accepted and writing began
    ResumeData record;                // what the resume file should say now
    int fileError = 0;                // errno of a failed open or write
    QByteArray digest;                // of the whole partial file, when wrote
};

// Shared by the caller and the transfer's thread; `done` is set last.
struct Exchange {
    Event done;
    Outcome outcome;
};

// A running transfer. Destroying it ends the transfer and joins its thread;
// the caller awaits `done` first, so that never waits on the network.
class Transfer {
public:
    virtual ~Transfer() = default;
    // Ends the transfer soon, from any thread; `done` follows.
    virtual void cancel() = 0;
};

std::unique_ptr<Transfer> startQt(const Setup &setup, std::shared_ptr<Exchange> exchange);
std::unique_ptr<Transfer> startCurl(const Setup &setup, std::shared_ptr<Exchange> exchange);

// Resume data is a help, not a promise: failures to write it are ignored,
// but never at the cost of the earlier file.
void writeResume(const QString &path, const ResumeData &data);
// Opens the transfer's writer once the answer's body is to be written, and
// records the answer: its validators become the resume data (written, or
// the old file removed when the answer has none). False, with the errno in
// `outcome` and the writer gone, when the partial file cannot be opened.
bool openWriter(std::unique_ptr<DownloadWriter> &writer, Outcome &outcome, const Setup &setup, qint64 begin,
    const QByteArray &etag, const QByteArray &lastModified);
// Closes the transfer's writer and puts what it ended with into `outcome`:
// a failed write, the errno, the bytes the partial file holds, and the
// digest of a finished one. `writing` says the answer's body was being
// written, whose last count then goes to `progress` (`received` in all).
void closeWriter(std::unique_ptr<DownloadWriter> &writer, Outcome &outcome, bool writing,
    ProgressWatcher &progress, qint64 received);
// The first byte of a "bytes FIRST-LAST/TOTAL" Content-Range.
std::optional<qint64> contentRangeStart(const QByteArray &header);

} // namespace vh::transfer
