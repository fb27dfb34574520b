// The COMMIT-cutting proxy: one thread that passes the bytes of every
// connection on, reading the protocol's message boundaries as they pass.
#include "support/PgCutProxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string_view>

namespace tavrolin::test {

namespace {

// The socket's name the server and libpq agree on for the default port.
constexpr const char* SOCKET_NAME = "/.s.PGSQL.5432";
// Requests a client may send before its startup message, each answered by
// one byte with no message type: SSLRequest and GSSENCRequest.
constexpr std::uint32_t SSL_REQUEST = 80877103;
constexpr std::uint32_t GSSENC_REQUEST = 80877104;
// Bytes held for a side that does not read before the other side's are no
// longer read.
constexpr std::size_t HELD_MAX = 1 << 20;

[[noreturn]] void abortWith(const std::string& what) {
    std::fprintf(stderr, "PostgreSQL proxy: %s: %s\n", what.c_str(), std::strerror(errno));
    std::abort();
}

std::uint32_t bigEndian32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | std::uint32_t(u[3]);
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) abortWith("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

void nonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// One client's connection and the proxy's own to the server.
struct Link {
    int client = -1;
    int server = -1;
    std::string toClient, toServer;      // read, not yet written on
    std::string clientText, serverText;  // read, not yet a whole message
    bool startedUp = false;              // the client's startup message has passed
    int oneByteAnswers = 0;              // answers to SSL/GSS requests still to come
    bool cutting = false;                // the COMMIT has passed; answers are held back
    bool ended = false;
};

// Takes the client's whole messages off `link.clientText`; whether one was
// a simple query "COMMIT".
bool clientSentCommit(Link& link) {
    bool commit = false;
    std::string& text = link.clientText;
    for (;;) {
        if (!link.startedUp) {
            if (text.size() < 8) break;
            const std::uint32_t length = bigEndian32(text.data());
            if (text.size() < length) break;
            const std::uint32_t code = bigEndian32(text.data() + 4);
            if (code == SSL_REQUEST || code == GSSENC_REQUEST)
                ++link.oneByteAnswers;
            else
                link.startedUp = true;
            text.erase(0, length);
            continue;
        }
        if (text.size() < 5) break;
        const std::size_t total = 1 + std::size_t(bigEndian32(text.data() + 1));
        if (text.size() < total) break;
        if (text[0] == 'Q' && std::string_view(text.data() + 5, total - 5) == std::string_view("COMMIT\0", 7))
            commit = true;
        text.erase(0, total);
    }
    return commit;
}

// Takes the server's whole messages off `link.serverText`; whether one was
// a ReadyForQuery.
bool serverSentReady(Link& link) {
    bool ready = false;
    std::string& text = link.serverText;
    for (;;) {
        if (link.oneByteAnswers > 0 && !text.empty()) {
            --link.oneByteAnswers;
            text.erase(0, 1);
            continue;
        }
        if (text.size() < 5) break;
        const std::size_t total = 1 + std::size_t(bigEndian32(text.data() + 1));
        if (text.size() < total) break;
        if (text[0] == 'Z') ready = true;
        text.erase(0, total);
    }
    return ready;
}

// Writes what it can of `held` on `fd`; false when `fd` is gone.
bool writeSome(int fd, std::string& held) {
    while (!held.empty()) {
        const ssize_t n = ::send(fd, held.data(), held.size(), MSG_NOSIGNAL);
        if (n > 0) {
            held.erase(0, std::size_t(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    return true;
}

// Reads what `fd` has into `into`; false at its end or failure.
bool readSome(int fd, std::string& into, std::string* parsed) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, std::size_t(n));
            if (parsed != nullptr) parsed->append(buffer, std::size_t(n));
            if (into.size() >= HELD_MAX) return true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

PgCutProxy::PgCutProxy(const PgCluster& cluster)
    : m_upstream(cluster.socketDir() + SOCKET_NAME), m_clusterDir(cluster.socketDir()) {
    std::string pattern = "/tmp/tvpx-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) abortWith("cannot make a folder under /tmp");
    m_dir = pattern;
    m_socket = m_dir + SOCKET_NAME;
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(m_socket);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 64) != 0)
        abortWith("cannot listen on " + m_socket);
    nonBlocking(m_listen);
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) abortWith("pipe failed");
    m_thread = std::thread([this] { serve(); });
}

PgCutProxy::~PgCutProxy() {
    const char stop = 's';
    if (::write(m_wake[1], &stop, 1) != 1) abortWith("cannot stop the proxy");
    m_thread.join();
    stopListening();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    ::rmdir(m_dir.c_str());
}

std::string PgCutProxy::through(const std::string& uri) const {
    const std::string host = "host=" + m_clusterDir;
    std::string out = uri;
    const std::size_t at = out.find(host);
    if (at == std::string::npos) ADD_FAILURE() << "not a URI of the proxy's cluster: " << uri;
    else out.replace(at, host.size(), "host=" + m_dir);
    return out;
}

void PgCutProxy::cutNextCommit(bool refuseAfter) {
    std::lock_guard lock(m_mutex);
    m_armed = true;
    m_refuseAfter = refuseAfter;
}

int PgCutProxy::cuts() const {
    std::lock_guard lock(m_mutex);
    return m_cuts;
}

void PgCutProxy::stopListening() {
    if (m_listen < 0) return;
    ::close(m_listen);
    m_listen = -1;
    ::unlink(m_socket.c_str());
}

void PgCutProxy::serve() {
    std::list<Link> links;
    for (;;) {
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
        if (m_listen >= 0) fds.push_back({m_listen, POLLIN, 0});
        const std::size_t first = fds.size();
        for (const Link& link : links) {
            // A side is read only while what it sent has room on its way on.
            fds.push_back({link.client,
                           short((link.toServer.size() < HELD_MAX ? POLLIN : 0) | (link.toClient.empty() ? 0 : POLLOUT)),
                           0});
            fds.push_back({link.server,
                           short((link.toClient.size() < HELD_MAX ? POLLIN : 0) | (link.toServer.empty() ? 0 : POLLOUT)),
                           0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            abortWith("poll failed");
        }
        if (fds[0].revents != 0) break;
        // Connections taken now are polled from the next round on.
        const std::size_t polled = links.size();
        if (first > 1 && (fds[1].revents & POLLIN) != 0) {
            for (int client; (client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_un address = addressOf(m_upstream);
                if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                    if (server >= 0) ::close(server);
                    ::close(client);
                    continue;
                }
                nonBlocking(client);
                nonBlocking(server);
                Link& link = links.emplace_back();
                link.client = client;
                link.server = server;
            }
        }
        std::size_t at = first;
        bool refuse = false;
        auto polledLink = links.begin();
        for (std::size_t i = 0; i < polled; ++i, ++polledLink) {
            Link& link = *polledLink;
            const short clientEvents = fds[at++].revents;
            const short serverEvents = fds[at++].revents;
            if (link.ended) continue;
            if ((clientEvents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const bool open = readSome(link.client, link.toServer, &link.clientText);
                if (clientSentCommit(link)) {
                    std::lock_guard lock(m_mutex);
                    if (m_armed) {
                        m_armed = false;
                        link.cutting = true;
                    }
                }
                if (!open) link.ended = true;
            }
            if ((serverEvents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                std::string read;
                const bool open = readSome(link.server, read, &link.serverText);
                // Once the COMMIT has passed, nothing of the server's reaches
                // the client; its ReadyForQuery says the COMMIT is done.
                const bool ready = serverSentReady(link);
                if (!link.cutting) link.toClient += read;
                if (link.cutting && ready) {
                    link.ended = true;
                    std::lock_guard lock(m_mutex);
                    ++m_cuts;
                    refuse = refuse || m_refuseAfter;
                    continue;
                }
                if (!open) link.ended = true;
            }
            if (!writeSome(link.server, link.toServer) || (!link.cutting && !writeSome(link.client, link.toClient)))
                link.ended = true;
        }
        for (auto it = links.begin(); it != links.end();) {
            if (!it->ended) {
                ++it;
                continue;
            }
            // What one side said before it went reaches the other, as far
            // as it takes it at once; a cut connection hears nothing more.
            writeSome(it->server, it->toServer);
            if (!it->cutting) writeSome(it->client, it->toClient);
            ::close(it->client);
            ::close(it->server);
            it = links.erase(it);
        }
        if (refuse) stopListening();
    }
    for (Link& link : links) {
        ::close(link.client);
        ::close(link.server);
    }
}

}  // namespace tavrolin::test
