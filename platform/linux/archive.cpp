#include "platform/archive.h"

#include "platform/crypto.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::platform::archive {

using namespace Qt::StringLiterals;

namespace {

// Blocks of file data travel from the reading thread to the writers in
// buffers of this size, at most `maxBuffers` of them at once, which bounds the
// memory of an unpack whatever the archive holds. Six a writer keep each
// writer fed; with 64 a large file that one writer takes alone held 32 MiB
// in flight, which put the whole pack road past its 64 MiB.
constexpr size_t bufferSize = 512 << 10;
constexpr size_t maxBuffers = 24;

QString named(std::string_view path)
{
    return u'"' + QString::fromUtf8(path.data(), qsizetype(path.size())) + u'"';
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)).toLower();
}

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// The process's umask, read without changing it: umask(2) can only be read
// by setting it, which races with every other thread creating files.
mode_t processUmask()
{
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(value & 0777);
            }
        }
    }
    return 022;
}

// Free buffers for file data; taking one waits while all are in flight.
class BufferPool {
public:
    char *take()
    {
        std::unique_lock lock(m_lock);
        m_returned.wait(lock, [this] { return !m_free.empty() || m_made < maxBuffers; });
        if (!m_free.empty()) {
            char *buffer = m_free.back();
            m_free.pop_back();
            return buffer;
        }
        ++m_made;
        m_owned.push_back(std::make_unique<char[]>(bufferSize));
        return m_owned.back().get();
    }
    void give(char *buffer)
    {
        {
            std::lock_guard lock(m_lock);
            m_free.push_back(buffer);
        }
        m_returned.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_returned;
    std::vector<char *> m_free;
    std::vector<std::unique_ptr<char[]>> m_owned;
    size_t m_made = 0;
};

struct FileJob {
    std::string path;
    Descriptor fd;
    Sha256 sha;
    QByteArray digest;
    timespec times[2] {};
    bool failed = false;     // the writer's own record
    bool superseded = false; // the reader's: a later entry took this path
};

struct Block {
    FileJob *job = nullptr; // nullptr: the thread stops
    char *data = nullptr;
    size_t size = 0;
    bool last = false;
    bool written = false; // set by the writer: every byte of it is on disk
};

// The first failure of any thread; every thread looks at `failed` to stop.
class Failure {
public:
    void set(QString reason)
    {
        std::lock_guard lock(m_lock);
        if (m_reason.isEmpty())
            m_reason = std::move(reason);
        m_failed.store(true, std::memory_order_release);
    }
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    QString reason() const
    {
        std::lock_guard lock(m_lock);
        return m_reason;
    }

private:
    mutable std::mutex m_lock;
    QString m_reason;
    std::atomic<bool> m_failed = false;
};

// Blocks waiting for one thread, in the order they came.
class Lane {
public:
    void push(const Block &block)
    {
        bool wasEmpty = false;
        {
            std::lock_guard lock(m_lock);
            wasEmpty = m_queue.empty();
            m_queue.push_back(block);
        }
        // A busy thread finds the block on its own; only an idle one is woken.
        if (wasEmpty)
            m_wake.notify_one();
    }
    void takeAll(std::deque<Block> &into)
    {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return !m_queue.empty(); });
        into.swap(m_queue);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Block> m_queue;
};

// One writer: writes the blocks of the files given to it, in order, and
// hands each written block to a hashing thread of its own, which hashes it,
// gives its buffer back and closes each file after its last block. With
// the two on one thread, a large file that one writer takes alone was
// written at the speed of write plus SHA-256; apart, at the slower of the
// two. A block's buffer is held until it is hashed, so the pool still
// bounds the memory in flight.
class Writer {
public:
    Writer(BufferPool &pool, Failure &failure)
        : m_pool(pool)
        , m_failure(failure)
        , m_hasher([this] { hash(); })
        , m_writer([this] { write(); })
    { }
    ~Writer()
    {
        push({});
        m_writer.join(); // which stops the hasher after the last block
        m_hasher.join();
    }

    void push(Block block)
    {
        m_queued.fetch_add(block.size + 1, std::memory_order_relaxed);
        m_toWrite.push(block);
    }
    // What waits to be written or hashed, to choose the least busy writer.
    size_t queued() const { return m_queued.load(std::memory_order_relaxed); }

private:
    void write()
    {
        std::deque<Block> taken;
        for (;;) {
            m_toWrite.takeAll(taken);
            for (Block &block : taken) {
                if (block.job)
                    write(block);
                m_toHash.push(block);
                if (!block.job)
                    return;
            }
            taken.clear();
        }
    }

    void write(Block &block)
    {
        FileJob &job = *block.job;
        // `failed` is the writer's alone; the hasher learns of it through
        // each block's `written`.
        if (!job.failed && !m_failure.failed()) {
            for (size_t done = 0; done < block.size;) {
                const ssize_t wrote = ::write(job.fd.get(), block.data + done, block.size - done);
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote <= 0) {
                    const int error = wrote < 0 ? errno : EIO;
                    job.failed = true;
                    m_failure.set(named(job.path) + u" could not be written ("_s + systemText(error) + u')');
                    break;
                }
                done += size_t(wrote);
            }
            block.written = !job.failed;
        }
    }

    void hash()
    {
        std::deque<Block> taken;
        for (;;) {
            m_toHash.takeAll(taken);
            for (const Block &block : taken) {
                if (!block.job)
                    return;
                FileJob &job = *block.job;
                if (block.written)
                    job.sha.update(block.data, qsizetype(block.size));
                if (block.last) {
                    // Only the last block's `written` says all of them were.
                    if (block.written) {
                        job.digest = job.sha.finish();
                        ::futimens(job.fd.get(), job.times);
                    }
                    job.fd.reset();
                }
                if (block.data)
                    m_pool.give(block.data);
                m_queued.fetch_sub(block.size + 1, std::memory_order_relaxed);
            }
            taken.clear();
        }
    }

    BufferPool &m_pool;
    Failure &m_failure;
    Lane m_toWrite;
    Lane m_toHash;
    std::atomic<size_t> m_queued = 0;
    std::thread m_hasher;
    std::thread m_writer;
};

struct ArchiveFree {
    void operator()(struct archive *reader) const { archive_read_free(reader); }
};

// Reads the archive and lays out its entries below `root`, resolving every
// name one component at a time with O_NOFOLLOW from the target folder, so no
// name can lead outside it or through a link, whatever the entries before it
// made.
class Unpacker {
public:
    Unpacker(int root, mode_t umask)
        : m_root(root)
        , m_umask(umask)
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned writers = std::clamp(cores - 1, 1u, 4u);
        for (unsigned i = 0; i < writers; ++i)
            m_writers.push_back(std::make_unique<Writer>(m_pool, m_failure));
    }

    UnpackResult run(struct archive *reader)
    {
        for (;;) {
            struct archive_entry *entry = nullptr;
            const int status = archive_read_next_header(reader, &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status < ARCHIVE_WARN) {
                fail(archiveText(reader));
                break;
            }
            if (!take(reader, entry) || m_failure.failed())
                break;
        }
        m_parent.reset();
        m_writers.clear(); // each writer finishes its queue first
        if (!m_failure.failed())
            fixFolders();

        UnpackResult result;
        result.failure = m_failure.reason();
        if (result.ok()) {
            for (const auto &job : m_jobs) {
                if (!job->superseded)
                    result.files.push_back({QByteArray::fromStdString(job->path), job->digest});
            }
        }
        return result;
    }

private:
    struct FolderFix {
        std::string path;
        mode_t mode = 0;
        bool hasTime = false;
        timespec times[2] {};
    };

    static QString archiveText(struct archive *reader)
    {
        const char *text = archive_error_string(reader);
        return text ? QString::fromLocal8Bit(text) : u"the archive cannot be read"_s;
    }

    bool fail(QString reason)
    {
        m_failure.set(std::move(reason));
        return false;
    }

    // Splits an entry's name into its components; refuses absolute names and
    // "..". An empty list names the target folder itself.
    bool components(std::string_view name, std::vector<std::string_view> &parts)
    {
        parts.clear();
        if (name.empty())
            return fail(u"an entry has an empty name"_s);
        if (name.front() == '/')
            return fail(named(name) + u" has an absolute name"_s);
        const std::string_view whole = name;
        while (!name.empty()) {
            const size_t slash = name.find('/');
            const std::string_view part = name.substr(0, slash);
            name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
            if (part.empty() || part == ".")
                continue;
            if (part == "..")
                return fail(named(whole) + u" leads out of the folder"_s);
            parts.push_back(part);
        }
        return true;
    }

    static std::string join(const std::vector<std::string_view> &parts, size_t count)
    {
        std::string path;
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                path += '/';
            path += parts[i];
        }
        return path;
    }

    // The folder that holds the entry `parts`, made as needed; -1 after a failure.
    int parentOf(const std::vector<std::string_view> &parts)
    {
        std::string path = join(parts, parts.size() - 1);
        if (path.empty())
            return m_root;
        if (m_parent.get() >= 0 && path == m_parentPath)
            return m_parent.get();
        m_parent = openFolder(parts, parts.size() - 1, true);
        m_parentPath = m_parent.get() >= 0 ? std::move(path) : std::string();
        return m_parent.get();
    }

    // Opens the folder named by the first `count` components without
    // following any link, making missing ones when `make` is set.
    Descriptor openFolder(const std::vector<std::string_view> &parts, size_t count, bool make)
    {
        Descriptor current;
        int at = m_root;
        for (size_t i = 0; i < count; ++i) {
            const std::string name(parts[i]);
            int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT && make) {
                if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
                    fail(named(join(parts, i + 1)) + u" could not be made ("_s + systemText(errno) + u')');
                    return {};
                }
                remember(join(parts, i + 1), 0777 & ~m_umask, nullptr);
                fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (fd < 0) {
                const int error = errno;
                if (error == ELOOP || error == ENOTDIR)
                    fail(named(join(parts, parts.size())) + u" leads through a symbolic link or a file"_s);
                else
                    fail(named(join(parts, i + 1)) + u" cannot be opened ("_s + systemText(error) + u')');
                return {};
            }
            current = Descriptor(fd);
            at = fd;
        }
        if (count == 0)
            current = Descriptor(::fcntl(m_root, F_DUPFD_CLOEXEC, 0));
        return current;
    }

    // Records the permissions (and time) a folder gets once everything is in.
    void remember(const std::string &path, mode_t mode, struct archive_entry *entry)
    {
        auto [it, fresh] = m_folderIndex.try_emplace(path, m_folders.size());
        if (fresh)
            m_folders.push_back({path, mode, false, {}});
        if (!entry)
            return;
        FolderFix &fix = m_folders[it->second];
        fix.mode = mode;
        if (archive_entry_mtime_is_set(entry)) {
            fix.hasTime = true;
            fix.times[0] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
            fix.times[1] = fix.times[0];
        }
    }

    // Makes room for a new entry at `name` in `parent`: a file or link there
    // goes; a folder stays and is refused.
    bool clear(int parent, const std::string &name, const std::string &path)
    {
        struct stat existing { };
        if (::fstatat(parent, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
            return true;
        if (S_ISDIR(existing.st_mode))
            return fail(named(path) + u" would replace a folder"_s);
        if (::unlinkat(parent, name.c_str(), 0) != 0)
            return fail(named(path) + u" could not be replaced ("_s + systemText(errno) + u')');
        supersede(path);
        return true;
    }

    void supersede(const std::string &path)
    {
        if (const auto it = m_byPath.find(path); it != m_byPath.end()) {
            it->second->superseded = true;
            m_byPath.erase(it);
        }
    }

    bool take(struct archive *reader, struct archive_entry *entry)
    {
        const char *rawName = archive_entry_pathname(entry);
        if (!rawName)
            return fail(u"an entry's name cannot be read"_s);
        const std::string_view name(rawName);
        if (archive_entry_hardlink(entry))
            return fail(named(name) + u" is a hard link"_s);
        const mode_t type = archive_entry_filetype(entry);
        switch (type) {
        case AE_IFREG:
        case AE_IFDIR:
        case AE_IFLNK:
            break;
        case AE_IFCHR:
        case AE_IFBLK:
            return fail(named(name) + u" is a device node"_s);
        case AE_IFIFO:
            return fail(named(name) + u" is a FIFO"_s);
        case AE_IFSOCK:
            return fail(named(name) + u" is a socket"_s);
        default:
            return fail(named(name) + u" is not a file, folder or link"_s);
        }
        if (!components(name, m_parts))
            return false;
        if (m_parts.empty()) {
            if (type == AE_IFDIR)
                return true; // "./": the caller's folder
            return fail(named(name) + u" names the folder itself"_s);
        }
        const int parent = parentOf(m_parts);
        if (parent < 0)
            return false;
        const std::string leaf(m_parts.back());
        const std::string path = join(m_parts, m_parts.size());
        // Only the permission bits: never set-ID or sticky bits.
        const mode_t mode = archive_entry_perm(entry) & 0777;

        if (type == AE_IFDIR) {
            if (::mkdirat(parent, leaf.c_str(), 0700) != 0) {
                struct stat existing { };
                const bool folder = errno == EEXIST
                    && ::fstatat(parent, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISDIR(existing.st_mode);
                if (!folder && (!clear(parent, leaf, path) || ::mkdirat(parent, leaf.c_str(), 0700) != 0))
                    return m_failure.failed()
                        ? false
                        : fail(named(path) + u" could not be made ("_s + systemText(errno) + u')');
            }
            remember(path, mode & ~m_umask, entry);
            return true;
        }

        if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink(entry);
            if (!target)
                return fail(named(path) + u" is a link without a target"_s);
            if (!clear(parent, leaf, path))
                return false;
            if (::symlinkat(target, parent, leaf.c_str()) != 0)
                return fail(named(path) + u" could not be made ("_s + systemText(errno) + u')');
            return true;
        }

        if (!clear(parent, leaf, path))
            return false;
        // The kernel applies the umask to the mode a file is created with.
        const int fd
            = ::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
            return fail(named(path) + u" could not be made ("_s + systemText(errno) + u')');
        auto job = std::make_unique<FileJob>();
        job->path = path;
        job->fd = Descriptor(fd);
        if (archive_entry_mtime_is_set(entry)) {
            job->times[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
            job->times[0] = archive_entry_atime_is_set(entry)
                ? timespec {archive_entry_atime(entry), archive_entry_atime_nsec(entry)}
                : job->times[1];
        } else {
            job->times[0] = job->times[1] = {0, UTIME_OMIT};
        }
        FileJob *file = job.get();
        m_jobs.push_back(std::move(job));
        m_byPath[path] = file;
        return copyData(reader, entry, file);
    }

    // Hands the entry's data to the least busy writer, block by block.
    bool copyData(struct archive *reader, struct archive_entry *entry, FileJob *file)
    {
        Writer *writer = m_writers.front().get();
        for (const auto &candidate : m_writers) {
            if (candidate->queued() < writer->queued())
                writer = candidate.get();
        }
        const bool sized = archive_entry_size_is_set(entry);
        const la_int64_t size = sized ? archive_entry_size(entry) : -1;
        if (size == 0) {
            // Done here: queued, empty files would each hold a descriptor
            // open with no buffer to bound how many wait.
            file->digest = file->sha.finish();
            ::futimens(file->fd.get(), file->times);
            file->fd.reset();
            return true;
        }
        la_int64_t total = 0;
        for (;;) {
            if (m_failure.failed()) {
                writer->push({file, nullptr, 0, true});
                return false;
            }
            char *buffer = m_pool.take();
            const la_ssize_t got = archive_read_data(reader, buffer, bufferSize);
            if (got < 0) {
                m_pool.give(buffer);
                writer->push({file, nullptr, 0, true});
                return fail(archiveText(reader));
            }
            total += got;
            const bool last = size_t(got) < bufferSize || (sized && total >= size);
            if (got == 0) {
                m_pool.give(buffer);
                buffer = nullptr;
            }
            writer->push({file, buffer, size_t(got), last});
            if (last)
                return true;
        }
    }

    // Gives every folder its own permissions, deepest first, so that a
    // read-only folder is closed only after everything below it is in.
    void fixFolders()
    {
        std::stable_sort(m_folders.begin(), m_folders.end(), [](const FolderFix &a, const FolderFix &b) {
            return std::count(a.path.begin(), a.path.end(), '/')
                > std::count(b.path.begin(), b.path.end(), '/');
        });
        for (const FolderFix &fix : m_folders) {
            if (!components(fix.path, m_parts))
                return;
            const Descriptor folder = openFolder(m_parts, m_parts.size(), false);
            if (folder.get() < 0)
                return;
            if (::fchmod(folder.get(), fix.mode) != 0) {
                fail(named(fix.path) + u" could not be given its permissions ("_s + systemText(errno) + u')');
                return;
            }
            if (fix.hasTime)
                ::futimens(folder.get(), fix.times);
        }
    }

    int m_root;
    mode_t m_umask;
    // The writers use the pool, the failure and the jobs: they go first.
    BufferPool m_pool;
    Failure m_failure;
    std::vector<std::unique_ptr<FileJob>> m_jobs;
    std::vector<std::unique_ptr<Writer>> m_writers;
    std::unordered_map<std::string, FileJob *> m_byPath;
    std::vector<FolderFix> m_folders;
    std::unordered_map<std::string, size_t> m_folderIndex;
    std::vector<std::string_view> m_parts;
    Descriptor m_parent;
    std::string m_parentPath;
};

int runTar(const QStringList &arguments)
{
    const QString program = u"/usr/bin/bsdtar"_s;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // When the launcher dies, the archive program must not go on writing.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start();
    if (!process.waitForStarted(-1))
        throw std::system_error(ENOENT, std::generic_category(), program.toStdString());
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace

UnpackResult unpackTarGz(const QString &archive, const QString &directory)
{
    UnpackResult result;
    const Descriptor root(
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        result.failure = u"the folder cannot be opened ("_s + systemText(errno) + u')';
        return result;
    }
    std::unique_ptr<struct archive, ArchiveFree> reader(archive_read_new());
    if (!reader) {
        result.failure = u"no memory for the archive reader"_s;
        return result;
    }
    // Packs are gzip-compressed tar files and nothing else.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archive).constData(), 1 << 20)
        != ARCHIVE_OK) {
        const char *text = archive_error_string(reader.get());
        result.failure = text ? QString::fromLocal8Bit(text) : u"the archive cannot be opened"_s;
        return result;
    }
    Unpacker unpacker(root.get(), processUmask());
    return unpacker.run(reader.get());
}

int createTarGz(const QString &archive, const QString &directory, const QStringList &entries)
{
    return runTar(QStringList {u"-czf"_s, archive, u"-C"_s, directory} + entries);
}

} // namespace vh::platform::archive
