// What the command asks of the file system, and whole text files.
#include "job/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavrolin::job {

namespace {

// Closes a descriptor when the scope ends.
class Descriptor {
public:
    // Takes over the descriptor. A negative one, from an open that failed, is accepted and never
    // closed by the destructor.
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes it now; false when the close reports a failure.
    bool close() {
        // The member is cleared before closing, so the destructor cannot close the same number
        // again after the system has given it to another file.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

FileProblem failure(JobFailure kind, const std::string& path, const std::string& what, int error) {
    return {kind, what + " " + path + ": " + std::strerror(error)};
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    // One write may take only part of the text: of 10 bytes it may accept 4, and the next round
    // offers the other 6. Empty text succeeds without a write.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure as well, otherwise a write that makes no progress would loop
        // forever.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/a.txt" gives "/", since cutting at the slash would leave an empty name; "d/a.txt" gives
    // "d".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool blank(const std::string& s) {
    for (unsigned char c : s)
        if (!std::isspace(c)) return false;
    return true;
}

std::optional<FileProblem> readSmallFile(const std::string& path, std::size_t limit, std::string& text) {
    if (isDirectory(path)) return FileProblem{JobFailure::CannotOpen, path + " is a folder; give a file"};
    // Opened without waiting, so that a FIFO with no writer is refused, never
    // waited on; what is not a regular file is refused before it is read.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return FileProblem{JobFailure::NotFound, "no such file: " + path};
        return failure(JobFailure::CannotOpen, path, "cannot read", error);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failure(JobFailure::CannotOpen, path, "cannot read", errno);
    if (!S_ISREG(st.st_mode))
        return FileProblem{JobFailure::InvalidRequest, path + " is not a regular file (a device, FIFO or socket); give a file"};
    const auto tooLarge = [&](std::uintmax_t size) {
        return FileProblem{JobFailure::InvalidRequest, path + " is too large (" + std::to_string(size) +
                                                           " bytes or more; at most " + std::to_string(limit) + ")"};
    };
    if (static_cast<std::uintmax_t>(st.st_size) > limit) return tooLarge(static_cast<std::uintmax_t>(st.st_size));
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(JobFailure::CannotOpen, path, "cannot read", errno);
        if (n == 0) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read is held to the same limit.
        if (text.size() > limit) return tooLarge(text.size());
    }
}

std::optional<FileProblem> writeNewFile(const std::string& path, const std::string& text) {
    if (pathExists(path))
        return FileProblem{JobFailure::Exists, path + " exists already; choose a new name or remove it"};
    const std::string folder = folderOf(path);
    if (!isDirectory(folder))
        return FileProblem{JobFailure::NotFound, "the folder of " + path + " does not exist; create it first"};
    // A name of its own beside the file, made with the permissions of any
    // new file (the umask applies).
    static std::atomic<unsigned> made{0};
    std::string temporary;
    int opened = -1;
    for (int attempt = 0; attempt < 100 && opened < 0; ++attempt) {
        temporary = path + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
        opened = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (opened < 0 && errno != EEXIST) break;
    }
    Descriptor fd(opened);
    if (fd.get() < 0) return failure(JobFailure::CannotOpen, path, "cannot write", errno);
    const auto gone = [&](const std::optional<FileProblem>& problem) {
        ::unlink(temporary.c_str());
        return problem;
    };
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0 || !fd.close())
        return gone(failure(JobFailure::CannotOpen, path, "cannot write", errno));
    // A hard link never replaces what is there; the temporary name then goes.
    if (::link(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST)
            return gone(FileProblem{JobFailure::Exists, path + " exists already; choose a new name or remove it"});
        return gone(failure(JobFailure::CannotOpen, path, "cannot write", error));
    }
    ::unlink(temporary.c_str());
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return std::nullopt;
}

}  // namespace tavrolin::job
