// The files the SQLite engine writes itself (backups, new databases).
//
// How this engine keeps the promise that a backup or a new database never
// overwrites and a kill leaves no file under its name (platform/README.md):
// each is made beside its target under a name of its own
// ("<name>.partial-XXXXXX", created with O_EXCL), synced, and moved into
// place with renameat2(RENAME_NOREPLACE), or link() where the file system
// lacks it, and the folder synced after.
#include "platform/dao/sqlite/SqliteFiles.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/dao/Engine.h"
#include "platform/dao/sqlite/SqliteCalls.h"

namespace tavrolin::dao::sqlite {

[[noreturn]] void failWithErrno(int error, const std::string& doing, const char* what) {
    fail(SQLITE_CANTOPEN, ENGINE, "Failure during '" + doing + "': " + what + ": " + std::strerror(error));
}

// Flushes `path` (a file or a folder) to disk.
void syncPath(const std::string& path, const std::string& doing, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) failWithErrno(errno, doing, "unable to open for syncing");
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) failWithErrno(error, doing, "unable to sync");
}

// Moves `from` to `to` unless something is there already; false then.
bool moveIntoPlace(const std::string& from, const std::string& to, const std::string& doing) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // A file system without renameat2's flags: a hard link never replaces
    // either.
    if (errno != EINVAL && errno != ENOSYS) failWithErrno(errno, doing, "unable to move the copy into place");
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        failWithErrno(errno, doing, "unable to move the copy into place");
    }
    ::unlink(from.c_str());
    return true;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void refuseExisting(const std::string& doing) {
    fail(DAO_ERR_EXISTS, LAYER_SOURCE,
         "Failure during '" + doing + "': the file exists already; choose a new name or remove it");
}

std::string createTemporaryBeside(const std::string& path, const std::string& doing, const std::string& like) {
    struct stat model {};
    const bool modelled = !like.empty() && ::stat(like.c_str(), &model) == 0;
    // open() applies the umask to these.
    const mode_t mode = modelled ? (model.st_mode & 0666) : 0666;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".partial-";
        for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            // A group that may read the model may read the copy; no other
            // group may, so where the model's group cannot be given (the
            // user is not in it), the copy keeps its owner's bits alone.
            struct stat made {};
            if (modelled && ::fstat(fd, &made) == 0 && made.st_gid != model.st_gid &&
                ::fchown(fd, static_cast<uid_t>(-1), model.st_gid) != 0)
                ::fchmod(fd, made.st_mode & 0600);
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) failWithErrno(errno, doing, "unable to create the file");
    }
    failWithErrno(EEXIST, doing, "unable to create the file");
}

}  // namespace tavrolin::dao::sqlite
