#pragma once

#include <QString>
#include <QUrl>
#include <QtNetwork/QNetworkReply>

#include <exception>
#include <initializer_list>
#include <string>
#include <system_error>

namespace vh {

// A task that was cancelled ends with this exception and never with a
// LauncherError, so callers can tell "the user stopped it" from a failure.
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override;
};

// The core's one error type for failures it detects itself. Each kind carries
// what its message needs; errorDescription() is the text a user reads.
class LauncherError : public std::exception {
public:
    enum class Kind {
        http,
        badManifest,
        checksum,
        signature,
        unpack,
        engine,
        tooOld,
        badLauncher,
        cannotReplace,
        macOS,
        disk,
        noRelease,
        offline,
        rateLimited,
        unsignedManifest,
        newerFormat,
        interrupted,
        untrusted,
        diskFull,
    };

    static LauncherError http(const QString &url, int status);
    static LauncherError badManifest(const QString &reason);
    static LauncherError checksum(const QString &fileName);
    static LauncherError signature(const QString &fileName);
    static LauncherError unpack(const QString &archiveName);
    static LauncherError engine(const QString &message);
    static LauncherError tooOld(int build);
    static LauncherError badLauncher(const QString &reason);
    static LauncherError cannotReplace(const QString &folder, const QString &reason);
    static LauncherError macOS(const QString &minimum);
    static LauncherError disk(double gigabytesNeeded, double gigabytesFree);
    // The same refusal, saying where and what each phase of the job needs
    // ("download 0.1 GB, unpacking 0.4 GB").
    static LauncherError disk(
        double gigabytesNeeded, double gigabytesFree, const QString &where, const QString &phases);
    // The volume filled up while the job ran: where, what is free, and what
    // the rest of the job needs.
    static LauncherError diskFull(
        const QString &where, double gigabytesNeeded, double gigabytesFree, const QString &phases);
    static LauncherError noRelease();
    static LauncherError offline();
    static LauncherError rateLimited();
    static LauncherError unsignedManifest();
    static LauncherError newerFormat();
    // A download that broke off after the host had answered; `resumes` when
    // what arrived is kept and the next attempt continues from there.
    static LauncherError interrupted(const QString &fileName, bool resumes);
    // The host's certificate was refused: `reason` is the TLS layer's, as a
    // lower-case fragment.
    static LauncherError untrusted(const QString &host, const QString &reason);

    Kind kind() const { return m_kind; }
    // The first text payload: the address, file name, reason, message, path
    // or minimum version, depending on the kind.
    const QString &text() const { return m_text; }
    // The second text payload (the reason of cannotReplace and untrusted).
    const QString &reason() const { return m_reason; }
    // The integer payload: the HTTP status of http, the build of tooOld, 1
    // for an interrupted download that resumes.
    int number() const { return m_number; }
    double gigabytesNeeded() const { return m_needed; }
    double gigabytesFree() const { return m_free; }

    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const LauncherError &other) const;

private:
    explicit LauncherError(Kind kind, QString text = {}, QString reason = {}, int number = 0,
        double needed = 0, double free = 0);

    Kind m_kind;
    QString m_text;
    QString m_reason;
    int m_number = 0;
    double m_needed = 0;
    double m_free = 0;
    std::string m_what;
};

// A file-system failure that the core does not interpret. It keeps the errno
// condition so that callers can tell "no such file" from other failures.
class FileError : public std::system_error {
public:
    FileError(std::errc code, const QString &path, const QString &operation = {});
    FileError(int errnoValue, const QString &path, const QString &operation = {});
    const QString &path() const { return m_path; }
    bool isNotFound() const { return code() == std::errc::no_such_file_or_directory; }
    QString message() const;

private:
    QString m_path;
    QString m_operation;
};

// A transfer failure of the network layer, passed through unchanged. It keeps
// the reply's error code, whether our own time-out (not a cancellation) ended
// it, and the data a download needs to resume.
class NetworkError : public std::exception {
public:
    NetworkError(QNetworkReply::NetworkError code, QString message, QUrl url, bool timedOut = false);
    QNetworkReply::NetworkError code() const { return m_code; }
    const QString &message() const { return m_message; }
    const QUrl &url() const { return m_url; }
    bool timedOut() const { return m_timedOut; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_message;
    QUrl m_url;
    bool m_timedOut;
    std::string m_what;
};

// The user-facing text of any error that reaches the window.
QString describe(std::exception_ptr error);

// Throws `error` with `cause` nested inside it (std::nested_exception), so a
// diagnosis tool can still show what lay under it: the transport failure
// behind `offline`, for example. Catching and comparing the LauncherError is
// unaffected.
[[noreturn]] void throwWithCause(const LauncherError &error, std::exception_ptr cause);

// The underlying detail of an error, for people who diagnose a failure
// rather than for the window: the address and status of an HTTP failure, the
// transport error code and address of a network failure, the path and errno
// text of a file error, each nested cause after a "; ". Empty when there is
// nothing beyond the user text.
QString describeDetail(std::exception_ptr error);

// Texts shared by the core and the window. Members with "%@" are format
// strings; fill() replaces each "%@" in turn with the next argument.
namespace LauncherText {
extern const QString vhLauncherSelect;
extern const QString vhLauncherRequirement;
extern const QString vhLauncherShort;
extern const QString vhLauncherChoose;
extern const QString vhLauncherSpace;
extern const QString vhLauncherCopy;
extern const QString vhLauncherPackages;
extern const QString vhLauncherFiles;
extern const QString vhLauncherBack;
extern const QString vhLauncherVersion;

QString fill(const QString &format, std::initializer_list<QString> arguments);
} // namespace LauncherText

} // namespace vh
