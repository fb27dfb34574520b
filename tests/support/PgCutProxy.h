// A Unix-socket proxy in front of a test cluster that can lose the answer of
// a COMMIT: the server commits, the client never hears it, its connection is
// closed, as when a network fails between the two.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "support/PgCluster.h"

namespace tavrolin::test {

class PgCutProxy {
public:
    // Listens in a folder of its own and passes every connection on to
    // `cluster`'s socket, byte for byte both ways.
    explicit PgCutProxy(const PgCluster& cluster);
    ~PgCutProxy();
    PgCutProxy(const PgCutProxy&) = delete;
    PgCutProxy& operator=(const PgCutProxy&) = delete;

    // `uri`, a URI of the cluster (PgCluster::uri), through this proxy.
    std::string through(const std::string& uri) const;

    // The next simple query "COMMIT" that any connection sends is passed on;
    // the server's answer to it is read up to its ReadyForQuery and kept
    // back, and that connection is closed on both sides. With
    // `refuseAfter`, the proxy then takes no new connection (a server that
    // cannot be reached); those open go on.
    void cutNextCommit(bool refuseAfter);
    // The connections cut so far.
    int cuts() const;

private:
    void serve();
    void stopListening();

    std::string m_dir;        // holds the proxy's socket
    std::string m_socket;     // its path
    std::string m_upstream;   // the cluster's socket
    std::string m_clusterDir;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};  // written to stop the proxy
    mutable std::mutex m_mutex;
    bool m_armed = false;
    bool m_refuseAfter = false;
    int m_cuts = 0;
    std::thread m_thread;
};

}  // namespace tavrolin::test
