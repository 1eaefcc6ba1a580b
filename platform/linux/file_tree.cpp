#include "platform/file_tree.h"

#include "platform/crypto.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::platform {

FileDigest sha256OfFile(const QByteArray &path, QByteArray &buffer)
{
    FileDigest result;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.errorNumber = errno;
        return result;
    }
    result.opened = true;
    Sha256 sha;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got > 0) {
            sha.update(buffer.constData(), qsizetype(got));
            continue;
        }
        if (got == 0)
            break;
        if (errno == EINTR)
            continue;
        result.errorNumber = errno;
        ::close(fd);
        return result;
    }
    ::close(fd);
    result.sha256 = sha.finish();
    return result;
}

void useOwnFileTable()
{
    if (::unshare(CLONE_FILES) != 0)
        return;
    // The new table starts as a copy of the shared one. Its copies would keep
    // every file, pipe and socket of the process open until this thread
    // ends (a pipe closed elsewhere would not reach its end of file), so they
    // go at once; closing a copy leaves the shared table as it is.
    if (::close_range(0, ~0U, 0) == 0)
        return;
    std::vector<int> copies;
    if (DIR *listing = ::opendir("/proc/thread-self/fd")) {
        const int own = ::dirfd(listing);
        while (const dirent *entry = ::readdir(listing)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd != own)
                copies.push_back(fd);
        }
        ::closedir(listing);
    }
    for (const int fd : copies)
        ::close(fd);
}

namespace {

struct Walk {
    const std::function<void(QByteArrayView, int)> &found;
    WalkResult result;

    // Lists the folder open at `fd` (which it closes) whose relative path is
    // `prefix` ("" or ending in "/"); false once something failed.
    bool folder(int fd, std::string &prefix, int depth)
    {
        DIR *stream = ::fdopendir(fd);
        if (!stream) {
            ::close(fd);
            return fail(errno, prefix);
        }
        std::vector<std::string> folders;
        const size_t base = prefix.size();
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(stream);
            if (!entry) {
                if (errno != 0) {
                    const int error = errno;
                    ::closedir(stream);
                    return fail(error, prefix);
                }
                break;
            }
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                // Only file systems that do not record types cost a look-up.
                struct stat info { };
                if (::fstatat(::dirfd(stream), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // gone since the listing
                type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
            }
            if (type == DT_REG) {
                prefix.append(name);
                found(QByteArrayView(prefix.data(), qsizetype(prefix.size())), depth);
                prefix.resize(base);
            } else if (type == DT_DIR) {
                folders.emplace_back(name);
            }
        }
        // The parent stays open while its folders are walked, so each is
        // opened relative to it, one component at a time.
        bool ok = true;
        for (const std::string &name : folders) {
            const int child
                = ::openat(::dirfd(stream), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            prefix.append(name);
            if (child < 0) {
                ok = fail(errno, prefix);
                break;
            }
            prefix.push_back('/');
            ok = folder(child, prefix, depth + 1);
            prefix.resize(base);
            if (!ok)
                break;
        }
        ::closedir(stream);
        return ok;
    }

    bool fail(int error, const std::string &where)
    {
        result.errorNumber = error;
        result.path = QByteArray::fromStdString(where);
        return false;
    }
};

} // namespace

WalkResult forEachRegularFile(
    const QByteArray &root, const std::function<void(QByteArrayView relative, int depth)> &found)
{
    Walk walk {found, {}};
    const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        walk.result = {errno, true, root};
        return walk.result;
    }
    std::string prefix;
    walk.folder(fd, prefix, 0);
    if (walk.result.errorNumber != 0) {
        QByteArray base = root;
        if (!base.endsWith('/'))
            base += '/';
        walk.result.path = base + walk.result.path;
    }
    return walk.result;
}

} // namespace vh::platform
