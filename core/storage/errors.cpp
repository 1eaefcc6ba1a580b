/*
 * Builds the errors that the launcher throws and turns them into text for people. Each
 * LauncherError factory stores its details in a few shared fields whose meaning depends on the
 * kind, and errorDescription() reads them back by that kind. describe() gives one sentence for the
 * outermost exception, while describeDetail() follows the causes that throwWithCause() nested and
 * collects their technical details. The end of the file holds fixed interface texts and fill(),
 * which puts values into their "%@" places.
 */
#include "core/storage/errors.h"

#include "core/storage/platform_words.h"

#include <QMetaEnum>
#include <QStringList>

#include <charconv>
#include <cstring>

namespace vh {

using namespace Qt::StringLiterals;

const char *Cancelled::what() const noexcept
{
    return "cancelled";
}

// m_what is made by errorDescription(), which reads all the other fields. Members are initialised
// in the order of their declaration, so m_what must stay declared after them.
LauncherError::LauncherError(Kind kind, QString text, QString reason, int number, double needed, double free)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_reason(std::move(reason))
    , m_number(number)
    , m_needed(needed)
    , m_free(free)
    , m_what(errorDescription().toStdString())
{ }

// The text is the address and the number the status; detailOf() reads a status of 0 as no HTTP
// answer at all.
LauncherError LauncherError::http(const QString &url, int status)
{
    return LauncherError(Kind::http, url, {}, status);
}
LauncherError LauncherError::badManifest(const QString &reason)
{
    return LauncherError(Kind::badManifest, reason);
}
LauncherError LauncherError::checksum(const QString &fileName)
{
    return LauncherError(Kind::checksum, fileName);
}
LauncherError LauncherError::signature(const QString &fileName)
{
    return LauncherError(Kind::signature, fileName);
}
LauncherError LauncherError::unpack(const QString &archiveName)
{
    return LauncherError(Kind::unpack, archiveName);
}
LauncherError LauncherError::engine(const QString &message)
{
    return LauncherError(Kind::engine, message);
}
LauncherError LauncherError::tooOld(int build)
{
    return LauncherError(Kind::tooOld, {}, {}, build);
}
LauncherError LauncherError::badLauncher(const QString &reason)
{
    return LauncherError(Kind::badLauncher, reason);
}
LauncherError LauncherError::cannotReplace(const QString &folder, const QString &reason)
{
    return LauncherError(Kind::cannotReplace, folder, reason);
}
LauncherError LauncherError::macOS(const QString &minimum)
{
    return LauncherError(Kind::macOS, minimum);
}
LauncherError LauncherError::disk(double gigabytesNeeded, double gigabytesFree)
{
    // The empty text is what makes errorDescription() choose the short sentence that names no
    // place: disk(20, 12.5) reads "Not enough free space: 20.0 GB is needed, 12.5 GB is free."
    return LauncherError(Kind::disk, {}, {}, 0, gigabytesNeeded, gigabytesFree);
}
LauncherError LauncherError::disk(
    double gigabytesNeeded, double gigabytesFree, const QString &where, const QString &phases)
{
    return LauncherError(Kind::disk, where, phases, 0, gigabytesNeeded, gigabytesFree);
}
LauncherError LauncherError::diskFull(
    const QString &where, double gigabytesNeeded, double gigabytesFree, const QString &phases)
{
    return LauncherError(Kind::diskFull, where, phases, 0, gigabytesNeeded, gigabytesFree);
}
LauncherError LauncherError::noRelease()
{
    return LauncherError(Kind::noRelease);
}
LauncherError LauncherError::offline()
{
    return LauncherError(Kind::offline);
}
LauncherError LauncherError::rateLimited()
{
    return LauncherError(Kind::rateLimited);
}
LauncherError LauncherError::unsignedManifest()
{
    return LauncherError(Kind::unsignedManifest);
}
LauncherError LauncherError::newerFormat()
{
    return LauncherError(Kind::newerFormat);
}
// The number serves as a flag here: 1 makes the message promise that the next try continues where
// this one stopped, 0 leaves that promise out.
LauncherError LauncherError::interrupted(const QString &fileName, bool resumes)
{
    return LauncherError(Kind::interrupted, fileName, {}, resumes ? 1 : 0);
}
LauncherError LauncherError::untrusted(const QString &host, const QString &reason)
{
    return LauncherError(Kind::untrusted, host, reason);
}

namespace {

// "%.1f" as printf writes it: the exact binary value rounded, so 10.25 (which
// is exact) rounds to even, "10.2", and 0.05 (just above) to "0.1"; always
// with "." whatever the process's locale. QString::asprintf rounds the decimal
// digits instead and would write "10.3".
QString oneDecimal(double value)
{
    char buffer[400]; // DBL_MAX in fixed notation, with room to spare
    // to_chars writes no terminating zero, so the length has to come from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (result.ec != std::errc())
        return QString::number(value, 'f', 1);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace

QString LauncherError::errorDescription() const
{
    // There is no default case, so a compiler can warn when a new kind has no text. The empty
    // return after the switch is reached only by a value that is none of the listed kinds.
    switch (m_kind) {
    case Kind::http:
        return u"Could not download "_s + m_text + u" (HTTP "_s + QString::number(m_number) + u")."_s;
    case Kind::badManifest:
        return u"The release description could not be read ("_s + m_text + u")."_s;
    case Kind::checksum:
        return m_text + u" was damaged on the way (checksum mismatch). Try again."_s;
    case Kind::signature:
        return m_text + u" is not signed by the project; it was not used."_s;
    case Kind::unpack:
        return m_text + u" could not be unpacked."_s;
    case Kind::engine:
        return m_text;
    case Kind::tooOld:
        return u"This release needs a newer launcher (build "_s + QString::number(m_number)
            + u" or later). Update the launcher first."_s;
    case Kind::badLauncher:
        return u"The downloaded launcher was not used: "_s + m_text + u"."_s;
    case Kind::cannotReplace:
        return u"The launcher could not replace itself in "_s + m_text + u" ("_s + m_reason
            + u"). Download the new one from the releases page."_s;
    case Kind::macOS:
        return u"This release needs "_s + platformWords().systemName + u" "_s + m_text + u" or later."_s;
    case Kind::disk:
        if (m_text.isEmpty()) {
            return u"Not enough free space: "_s + oneDecimal(m_needed) + u" GB is needed, "_s
                + oneDecimal(m_free) + u" GB is free."_s;
        }
        // The phases are optional and go in brackets: with "Data", 20, 12.5 and "unpacking" the
        // end reads "12.5 GB is free (unpacking)."
        return u"Not enough free space on "_s + m_text + u": "_s + oneDecimal(m_needed) + u" GB is needed, "_s
            + oneDecimal(m_free) + u" GB is free"_s
            + (m_reason.isEmpty() ? QString() : u" ("_s + m_reason + u")"_s) + u"."_s;
    case Kind::diskFull:
        // Out of room for files (inodes) rather than bytes.
        if (m_free >= m_needed) {
            return u"The disk is full: "_s + m_text + u" can hold no more files, though "_s
                + oneDecimal(m_free)
                + u" GB is free. Free some space, then run it again to continue where it left off."_s;
        }
        // Reached only when less is free than needed, so the two figures explain the failure. With
        // 1.5 free and 4 needed it says "has 1.5 GB free, and the rest of this job needs about 4.0
        // GB".
        return u"The disk is full: "_s + m_text + u" has "_s + oneDecimal(m_free)
            + u" GB free, and the rest of this job needs about "_s + oneDecimal(m_needed) + u" GB"_s
            + (m_reason.isEmpty() ? QString() : u" ("_s + m_reason + u")"_s)
            + u". Free some space, then run it again to continue where it left off."_s;
    case Kind::noRelease:
        return u"No release with a manifest was found on GitHub."_s;
    case Kind::offline:
        return u"GitHub can't be reached. Check your internet connection."_s;
    case Kind::rateLimited:
        return u"GitHub is limiting how often it can be asked. Try again in a few minutes."_s;
    case Kind::unsignedManifest:
        return u"The release description is not signed by the project, so it was not used."_s;
    case Kind::newerFormat:
        return u"This release needs a newer launcher. Update the launcher first."_s;
    case Kind::interrupted:
        if (m_number != 0)
            return u"The download of "_s + m_text
                + u" was interrupted. Try again; it will continue where it stopped."_s;
        return u"The download of "_s + m_text + u" was interrupted. Try again."_s;
    case Kind::untrusted:
        return u"The connection to "_s + m_text + u" could not be trusted ("_s + m_reason + u")."_s;
    }
    return {};
}

// m_what is left out because it is derived from the compared fields. The sizes are compared
// exactly, without a tolerance, so two errors that show the same rounded figures can still differ.
bool LauncherError::operator==(const LauncherError &other) const
{
    return m_kind == other.m_kind && m_text == other.m_text && m_reason == other.m_reason
        && m_number == other.m_number && m_needed == other.m_needed && m_free == other.m_free;
}

// make_error_code puts the code in the generic category, so callers can compare it with std::errc
// values. The path goes into what(); the operation appears only in message().
FileError::FileError(std::errc code, const QString &path, const QString &operation)
    : std::system_error(std::make_error_code(code), path.toStdString())
    , m_path(path)
    , m_operation(operation)
{ }

// The cast works because the std::errc enumerators have the values of the matching errno
// constants, ENOENT being std::errc::no_such_file_or_directory.
FileError::FileError(int errnoValue, const QString &path, const QString &operation)
    : FileError(static_cast<std::errc>(errnoValue), path, operation)
{ }

QString FileError::message() const
{
    // Taken from the code and not from what(), which already contains the path and would show it
    // twice. With the operation "create", the path "/x" and EACCES the result reads like "create
    // /x: Permission denied".
    const QString reason = QString::fromStdString(code().message());
    if (m_operation.isEmpty())
        return m_path + u": "_s + reason;
    return m_operation + u" "_s + m_path + u": "_s + reason;
}

// m_what is made from the member m_message, because the parameter has been moved from by then.
// This needs m_message to be declared before m_what.
NetworkError::NetworkError(QNetworkReply::NetworkError code, QString message, QUrl url, bool timedOut)
    : m_code(code)
    , m_message(std::move(message))
    , m_url(std::move(url))
    , m_timedOut(timedOut)
    , m_what(m_message.toStdString())
{ }

QString describe(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        // Rethrowing is how the type behind an exception_ptr is found. The specific handlers must
        // stay above the std::exception one: a FileError, for example, is a std::system_error and
        // would otherwise lose its own message. Only the outermost error is described, so a nested
        // cause does not show here. A null pointer gives an empty string.
        std::rethrow_exception(error);
    } catch (const LauncherError &e) {
        return e.errorDescription();
    } catch (const Cancelled &) {
        return u"The operation was cancelled."_s;
    } catch (const FileError &e) {
        return e.message();
    } catch (const NetworkError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"An unknown error occurred."_s;
    }
}

// Always leaves by throwing. Without a cause the plain error is thrown and nothing is nested in
// it.
void throwWithCause(const LauncherError &error, std::exception_ptr cause)
{
    if (!cause)
        throw error;
    try {
        // throw_with_nested stores the exception being handled at that moment, so the cause has to
        // be thrown and caught first. What leaves here derives from LauncherError as well as
        // std::nested_exception, so handlers for LauncherError still catch it.
        std::rethrow_exception(cause);
    } catch (...) {
        std::throw_with_nested(error);
    }
}

namespace {

QString networkCodeName(QNetworkReply::NetworkError code)
{
    // valueToKey returns null for a value the enum does not name; the plain number is shown then.
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return name ? QString::fromLatin1(name) : QString::number(int(code));
}

// The detail of one error, without its nested causes.
QString detailOf(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const LauncherError *>(&error)) {
        // Of the launcher's own errors only the HTTP kind adds an address and status; the others
        // give an empty text, which describeDetail() skips while it still follows their cause.
        if (e->kind() != LauncherError::Kind::http)
            return {};
        if (e->number() == 0)
            return u"address "_s + e->text() + u", no HTTP answer"_s;
        return u"address "_s + e->text() + u", HTTP status "_s + QString::number(e->number());
    }
    if (const auto *e = dynamic_cast<const NetworkError *>(&error)) {
        QString text = u"address "_s + e->url().toString(QUrl::FullyEncoded) + u", transport error "_s
            + networkCodeName(e->code()) + u" ("_s + e->message() + u')';
        if (e->timedOut())
            text += u", timed out"_s;
        return text;
    }
    if (const auto *e = dynamic_cast<const FileError *>(&error))
        return e->message();
    return {};
}

} // namespace

// Lists the details from the outermost error to the innermost cause. An HTTP error with status 0
// that wraps a NetworkError gives "address …, no HTTP answer; address …, transport error …". The
// result is empty when no error in the chain has a detail.
QString describeDetail(std::exception_ptr error)
{
    QStringList pieces;
    // Nested causes are bounded by what code wraps; the depth limit only
    // guards against a cycle that cannot be built with exception_ptr anyway.
    for (int depth = 0; error && depth < 16; ++depth) {
        std::exception_ptr inner;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            if (const QString text = detailOf(e); !text.isEmpty())
                pieces.append(text);
            if (const auto *nested = dynamic_cast<const std::nested_exception *>(&e))
                inner = nested->nested_ptr();
        } catch (...) { }
        // inner stays null when the exception carries no cause or does not derive from
        // std::exception, and that ends the loop.
        error = inner;
    }
    return pieces.join(u"; "_s);
}

namespace LauncherText {
// The "%@" marks in these texts are places for fill(), not QString::arg(), which would leave them
// as they are.
const QString vhLauncherSelect
    = u"This update requires game version %@. Choose your own files below, or go back to play the "
      u"installed version. You can update later."_s;
const QString vhLauncherRequirement
    = u"Updating requires game version %@. Choose Play to keep using your installed version."_s;
const QString vhLauncherShort = u"Update requires game %@"_s;
const QString vhLauncherChoose = u"Update\u2026"_s;
const QString vhLauncherSpace = u"About 3 GB free needed"_s;
const QString vhLauncherCopy = u"About 3 GB free, plus room to copy files from another volume"_s;
const QString vhLauncherPackages = u"About 30 GB free for packages"_s;
// Calls platformWords() while static objects are being initialised, so that function must not rely
// on a global of another source file, whose initialisation may come later.
const QString vhLauncherFiles
    = u"Drop your own Switch files for Gravewind %@ on the list. Your keys stay on "_s
    + platformWords().thisComputer
    + u". Packages "
      u"need about 30 GB free. An extracted folder on this volume needs about 3 GB. Allow 10 to 15 "
      u"minutes for the first install."_s;
const QString vhLauncherBack = u"Back to installed game"_s;
// Takes two values, in this order: fill() goes by position only, so swapping the marks' meaning
// means swapping the arguments too.
const QString vhLauncherVersion = u"Version %@ \u00b7 %@"_s;

QString fill(const QString &format, std::initializer_list<QString> arguments)
{
    QString result;
    result.reserve(format.size());
    auto next = arguments.begin();
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = format.indexOf(u"%@"_s, from);
        if (at < 0 || next == arguments.end()) {
            result += QStringView(format).mid(from);
            return result;
        }
        result += QStringView(format).mid(from, at - from);
        result += *next++;
        // Moves past the two characters of the mark in the format. The search never looks at
        // inserted text, so an argument that itself contains "%@" is kept as it is.
        from = at + 2;
    }
}
} // namespace LauncherText

} // namespace vh
