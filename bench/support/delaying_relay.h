#pragma once

#include <QMap>
#include <QString>

#include <chrono>
#include <memory>

// A TCP relay that holds back what passes through it: a server across a
// network, for the benchmarks, made on one machine without touching its
// network settings.
//
// It listens on 127.0.0.1, on a port the system picks. Each client it
// accepts gets a connection of its own to the target, and the bytes go both
// ways, each chunk delivered the delay after the relay read it, in the order
// read. A client that closes its side has that passed on, after the delay
// too. Nagle's algorithm is off on every socket, so the relay adds the delay
// and nothing else: a request and its answer take two delays more than
// without it.
//
// Each direction of a connection has a thread that reads and one that
// writes, a queue of chunks and their times between them: a write that waits
// for the other side never holds up reading, nor the other direction.
namespace bench {

class DelayingRelay {
public:
    // The target is host:port over TCP, or, when host is an absolute path
    // (as libpq takes one), the server's unix socket in that directory,
    // named for the port as PostgreSQL names it. Throws std::runtime_error
    // when the relay cannot listen; a client whose target cannot be reached
    // is closed at once.
    DelayingRelay(const QString& host, int port,
                  std::chrono::microseconds delay = std::chrono::milliseconds(1));
    // Closes every connection, what is still held back dropped.
    ~DelayingRelay();
    DelayingRelay(const DelayingRelay&) = delete;
    DelayingRelay& operator=(const DelayingRelay&) = delete;

    int port() const;
    std::chrono::microseconds delay() const;
    // Clients accepted so far: how a benchmark makes sure its connection
    // went through the relay.
    int connectionsAccepted() const;

    // libpq's keywords of the target with host and port turned to the relay.
    QMap<QString, QString> route(QMap<QString, QString> keywords) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace bench
