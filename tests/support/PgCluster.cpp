// Throwaway PostgreSQL clusters for tests, each in its own temporary folder.
#include "support/PgCluster.h"

#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

extern char** environ;

namespace tavrolin::test {

namespace {

// The cluster's superuser; every test connects as it unless it says otherwise.
constexpr const char* SUPERUSER = "tavrolin";

[[noreturn]] void abortWith(const std::string& what) {
    std::cerr << "PostgreSQL test cluster: " << what << std::endl;
    std::abort();
}

// The bin folder of the newest PostgreSQL installed from Debian's packages.
std::string binDir() {
    glob_t found{};
    std::vector<std::string> dirs;
    if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            dirs.push_back(std::filesystem::path(found.gl_pathv[i]).parent_path().string());
    }
    ::globfree(&found);
    if (dirs.empty()) abortWith("no initdb under /usr/lib/postgresql/*/bin; run scripts/setup.sh");
    std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
        const auto version = [](const std::string& d) {
            return std::atoi(std::filesystem::path(d).parent_path().filename().c_str());
        };
        return version(a) < version(b);
    });
    return dirs.back();
}

// The server refuses to run as root: as root, clusters belong to the
// unprivileged "postgres" user that Debian's package creates.
struct ServerUser {
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

const ServerUser& serverUser() {
    static const ServerUser user = [] {
        ServerUser u;
        if (::geteuid() != 0) return u;
        const passwd* pw = ::getpwnam("postgres");
        if (pw == nullptr) abortWith("running as root, and there is no 'postgres' user to run the server as");
        u.switchUser = true;
        u.uid = pw->pw_uid;
        u.gid = pw->pw_gid;
        return u;
    }();
    return user;
}

void chownTree(const std::string& path) {
    const ServerUser& user = serverUser();
    if (!user.switchUser) return;
    if (::chown(path.c_str(), user.uid, user.gid) != 0) abortWith("cannot chown " + path);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (::lchown(entry.path().c_str(), user.uid, user.gid) != 0) abortWith("cannot chown " + entry.path().string());
    }
}

std::string makeTempDir() {
    // Short, as a Unix socket's path is limited to about 100 bytes.
    std::string pattern = "/tmp/tvpg-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) abortWith("cannot make a folder under /tmp");
    chownTree(pattern);
    return pattern;
}

// Runs `argv` (no shell), as the server's user when `asServer`; exit status,
// standard output and error together in `out`.
int run(std::vector<std::string> argv, bool asServer, std::string* out) {
    const ServerUser& user = serverUser();
    if (asServer && user.switchUser) {
        std::vector<std::string> prefix{"/usr/bin/setpriv", "--reuid=" + std::to_string(user.uid),
                                        "--regid=" + std::to_string(user.gid), "--clear-groups", "--"};
        argv.insert(argv.begin(), prefix.begin(), prefix.end());
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) abortWith("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    if (spawned != 0) abortWith("cannot run " + argv[0] + ": " + std::strerror(spawned));
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The template cluster of this build: made by initdb once, under a lock, and
// copied for every cluster a test starts, which saves initdb's second or so
// per test process.
std::string templateDir(const std::string& bin) {
    const std::string path = TAVROLIN_PG_TEMPLATE_DIR;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) abortWith("cannot lock " + path + ".lock");
    if (!std::filesystem::exists(path + "/PG_VERSION")) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        const std::string work = makeTempDir();
        const std::string data = work + "/data";
        std::string out;
        if (run({bin + "/initdb", "-D", data, "-U", SUPERUSER, "-A", "trust", "-E", "UTF8", "--locale=C", "-N"},
                true, &out) != 0)
            abortWith("initdb failed:\n" + out);
        // The superuser comes in without a password; every other role must
        // give its password (for the tests of passwords).
        std::ofstream(data + "/pg_hba.conf", std::ios::trunc)
            << "local all " << SUPERUSER << " trust\nlocal all all scram-sha-256\n";
        if (run({"/bin/cp", "-a", data, path + ".new"}, false, &out) != 0) abortWith("cannot copy the template: " + out);
        std::filesystem::rename(path + ".new", path);
        std::filesystem::remove_all(work, ignored);
    }
    ::close(lock);
    return path;
}

}  // namespace

PgCluster::PgCluster() {
    const std::string bin = binDir();
    const std::string source = templateDir(bin);
    m_dir = makeTempDir();
    m_data = m_dir + "/data";
    std::string out;
    if (run({"/bin/cp", "-a", source, m_data}, false, &out) != 0) abortWith("cannot copy the template: " + out);
    // No TCP. Commits are durable as far as the operating system: a server
    // stopped at once (as some tests do) keeps every commit it answered, and
    // only a crash of the machine would lose some (fsync off, for speed).
    std::ofstream(m_data + "/postgresql.auto.conf", std::ios::app)
        << "listen_addresses = ''\nfsync = off\nfull_page_writes = off\nsynchronous_commit = on\n"
           "max_connections = 40\nshared_buffers = 32MB\nmax_wal_size = 1GB\n"
           "log_min_messages = warning\nlog_min_error_statement = panic\n";
    chownTree(m_data);

    // The guard: a shell in a session of its own that waits for the end of
    // its standard input, the pipe that this process holds open, and then
    // stops the server and removes the folder. It outlives a test process
    // that crashes or is killed.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) abortWith("pipe failed");
    const std::string script = "read ignored; '" + bin + "/pg_ctl' -D '" + m_data +
                               "' -m immediate stop >/dev/null 2>&1; rm -rf '" + m_dir + "'";
    std::vector<std::string> argv{"/bin/sh", "-c", script};
    const ServerUser& user = serverUser();
    if (user.switchUser) {
        // Only the stop runs as the server's user; the removal needs none.
        argv = {"/bin/sh", "-c",
                "read ignored; /usr/bin/setpriv --reuid=" + std::to_string(user.uid) + " --regid=" +
                    std::to_string(user.gid) + " --clear-groups -- '" + bin + "/pg_ctl' -D '" + m_data +
                    "' -m immediate stop >/dev/null 2>&1; rm -rf '" + m_dir + "'"};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    if (::posix_spawn(&m_guard, cargv[0], &actions, &attributes, cargv.data(), environ) != 0)
        abortWith("cannot start the guard");
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[0]);
    m_guardPipe = pipeFds[1];
    start();
}

PgCluster::~PgCluster() {
    if (m_running) runTool("pg_ctl", {"-D", m_data, "-m", "immediate", "stop"});
    // The guard removes the folder once its pipe closes.
    ::close(m_guardPipe);
    int status = 0;
    ::waitpid(m_guard, &status, 0);
}

void PgCluster::start() {
    std::string out;
    const int status = runTool("pg_ctl", {"-D", m_data, "-l", m_dir + "/log", "-w", "-t", "60", "-s", "-o",
                                          "-k " + m_dir, "start"},
                               &out);
    if (status != 0) abortWith("pg_ctl start failed:\n" + out + "\n" + [&] {
        std::ifstream log(m_dir + "/log");
        return std::string(std::istreambuf_iterator<char>(log), {});
    }());
    m_running = true;
}

void PgCluster::stopImmediately() {
    if (!m_running) return;
    runTool("pg_ctl", {"-D", m_data, "-m", "immediate", "-s", "stop"});
    m_running = false;
}

void PgCluster::restart() {
    if (!m_running) start();
}

int PgCluster::runTool(const std::string& tool, const std::vector<std::string>& args, std::string* out) const {
    static const std::string bin = binDir();
    std::vector<std::string> argv{bin + "/" + tool};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, tool != "psql", out);
}

std::string PgCluster::uri(const std::string& database, const std::string& extra) const {
    // The socket folder goes in the query, where a path needs no escaping.
    std::string text = "postgresql:///" + database + "?host=" + m_dir + "&user=" + SUPERUSER;
    if (!extra.empty()) text += "&" + extra;
    return text;
}

std::string PgCluster::createDatabase() {
    const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(m_nextDatabase++);
    psql("postgres", "CREATE DATABASE " + name);
    return name;
}

std::string PgCluster::psql(const std::string& database, const std::string& sql) const {
    // Through a file: a script may be longer than one argument can be.
    const std::string script = m_dir + "/script-" + std::to_string(m_nextScript++) + ".sql";
    std::ofstream(script, std::ios::binary | std::ios::trunc) << sql;
    std::string out;
    const int status = runTool("psql", {"-X", "-q", "-A", "-t", "-F", "\t", "-P", "null=<NULL>", "-v",
                                        "ON_ERROR_STOP=1", "-h", m_dir, "-U", SUPERUSER, "-d", database, "-f",
                                        script},
                               &out);
    std::filesystem::remove(script);
    if (status != 0) ADD_FAILURE() << "psql failed on: " << sql.substr(0, 2000) << "\n" << out;
    return out;
}

PgCluster& PgCluster::shared() {
    // Destroyed at exit, after the tests; a crash leaves it to the guard.
    static PgCluster cluster;
    return cluster;
}

}  // namespace tavrolin::test
