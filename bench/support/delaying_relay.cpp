/*
 * Runs a loopback TCP relay that holds every byte back by a fixed delay before passing it to a
 * PostgreSQL target. The constructor binds a listener and starts an acceptor thread. For each
 * client it opens a target connection and keeps a Link. A Link pairs two Directions, and each
 * Direction runs a reader thread that stamps chunks with a due time and a writer thread that sends
 * them once due. Shutdown runs the other way: the destructor wakes the acceptor through an
 * eventfd, then each Link shuts down its sockets and joins its threads before closing them.
 */
#include "delaying_relay.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// errno is read here, so call this right after the failing system call.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("delaying relay: " + what + ": " + std::strerror(errno));
}

// The setsockopt result is ignored; a socket without it still works, only with Nagle's buffering.
void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A thread's timed waits otherwise end up to 50 µs late, the kernel's
// default slack: a tenth of the smallest delay worth setting.
void preciseWakeUps() {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

// A connected socket to the target, or -1.
int connectTo(const std::string& host, int port) {
    // An absolute path means a unix socket named as PostgreSQL names it, for example
    // "/tmp/pgbench" and port 5432 give "/tmp/pgbench/.s.PGSQL.5432".
    if (!host.empty() && host.front() == '/') {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = host + "/.s.PGSQL." + std::to_string(port);
        // The path and its terminating NUL must fit in sun_path.
        if (path.size() >= sizeof address.sun_path)
            return -1;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    // Tries each resolved address in turn and stops at the first that connects.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    // Only TCP sockets reach here; a unix socket has no Nagle buffering to turn off.
    if (fd >= 0)
        noDelay(fd);
    return fd;
}

// One direction of a connection: what was read and when it is due.
class Direction {
public:
    // abort is called from the writer thread when the outgoing side stops taking bytes.
    Direction(int from, int to, Clock::duration delay, std::function<void()> abort)
        : m_from(from), m_to(to), m_delay(delay), m_abort(std::move(abort)) {}

    void start() {
        m_reader = std::thread([this] { read(); });
        m_writer = std::thread([this] { write(); });
    }
    // The sockets are shut down already, so the reader has returned or
    // soon will; the writer is told to leave what it still holds.
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_reader.joinable())
            m_reader.join();
        if (m_writer.joinable())
            m_writer.join();
    }
    // Each thread adds one to m_finished as it exits, so 2 means both have returned.
    bool finished() const { return m_finished == 2; }

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };

    // A chunk's due time is its read time plus the delay. Because one thread appends in read order
    // on a monotonic clock, the queue is always sorted by due time.
    void read() {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = ::recv(m_from, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            // The time is taken before the lock, so waiting on the mutex does not push the due
            // time later.
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(m_mutex);
            // Both end of stream (0) and any error other than EINTR end reading.
            if (n <= 0) {
                m_ended = true;
                m_wake.notify_all();
                break;
            }
            m_queue.push_back({now + m_delay, std::vector<char>(buffer.data(), buffer.data() + n)});
            m_wake.notify_all();
        }
        ++m_finished;
    }

    // Timer slack is per thread, so it is set on the thread that makes the timed waits.
    void write() {
        preciseWakeUps();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || m_ended || !m_queue.empty(); });
            // A stop drops whatever is still queued.
            if (m_stopping)
                break;
            // Reaching this point with an empty queue means the reader has ended. When it ends
            // with chunks still queued, they are sent first.
            if (m_queue.empty()) {
                // The reading side closed: so does this one, as late as
                // its last bytes.
                ::shutdown(m_to, SHUT_WR);
                break;
            }
            const Clock::time_point due = m_queue.front().due;
            // Waits until the front chunk is due. The predicate makes this return true only on a
            // stop, not at the deadline.
            if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
                break;
            const Chunk chunk = std::move(m_queue.front());
            m_queue.pop_front();
            // The lock is released during send so the reader can keep queuing while a slow peer
            // blocks the write.
            lock.unlock();
            if (!sendAll(chunk.bytes)) {
                m_abort();
                // The lock is taken again only so the unlock after the loop is balanced.
                lock.lock();
                break;
            }
            lock.lock();
        }
        lock.unlock();
        ++m_finished;
    }

    bool sendAll(const std::vector<char>& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a partial
            // send is continued from where it stopped.
            const ssize_t n = ::send(m_to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }

    const int m_from, m_to;
    const Clock::duration m_delay;
    const std::function<void()> m_abort;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Chunk> m_queue;
    bool m_ended = false;
    bool m_stopping = false;
    std::atomic<int> m_finished{0};
    std::thread m_reader, m_writer;
};

// A client and its connection to the target.
class Link {
public:
    // m_client and m_server are declared before the Directions, so they are set before the threads
    // start.
    Link(int client, int server, Clock::duration delay)
        : m_client(client), m_server(server), m_up(client, server, delay, [this] { abort(); }),
          m_down(server, client, delay, [this] { abort(); }) {
        m_up.start();
        m_down.start();
    }
    // Shutdown wakes both blocked readers. The threads are joined before the descriptors are
    // closed, so no thread uses a number the system may already have given to a new socket.
    ~Link() {
        abort();
        m_up.stop();
        m_down.stop();
        ::close(m_client);
        ::close(m_server);
    }
    // Read from the acceptor thread; the counters are atomic for that reason.
    bool finished() const { return m_up.finished() && m_down.finished(); }

private:
    // A side that can no longer take bytes ends the whole connection, as a
    // broken network would: both readers see the end at once.
    void abort() {
        ::shutdown(m_client, SHUT_RDWR);
        ::shutdown(m_server, SHUT_RDWR);
    }

    const int m_client, m_server;
    Direction m_up, m_down;
};

} // namespace

// Fields are filled by the constructor before the acceptor starts, and only read afterwards.
struct DelayingRelay::Impl {
    std::string host;
    int targetPort = 0;
    std::chrono::microseconds delay{};
    int listener = -1;
    int wake = -1;
    int port = 0;
    std::atomic<int> accepted{0};
    std::thread acceptor;
    // A std::list never moves its elements, which matters because each Link's threads and abort
    // callbacks hold its address.
    std::list<Link> links; // only the acceptor touches it while running

    // Polls the listener and the eventfd together; any event on the eventfd ends the loop.
    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Counted before the target connection, so a client that is closed for lack of a
            // target still counts.
            ++accepted;
            noDelay(client);
            const int server = connectTo(host, targetPort);
            if (server < 0) {
                ::close(client);
                continue;
            }
            // Connections closed since the last one are let go here, so a
            // long run does not gather threads.
            links.remove_if([](const Link& l) { return l.finished(); });
            links.emplace_back(client, server, delay);
        }
    }
};

// Binding port 0 lets the system choose a port, which getsockname then reports.
DelayingRelay::DelayingRelay(const QString& host, int port, std::chrono::microseconds delay)
    : m(std::make_unique<Impl>()) {
    m->host = host.toStdString();
    m->targetPort = port;
    m->delay = delay;
    m->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m->listener < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m->listener, 64) != 0 ||
        ::getsockname(m->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m->listener);
        fail("listen on 127.0.0.1");
    }
    m->port = ntohs(address.sin_port);
    m->wake = ::eventfd(0, EFD_CLOEXEC);
    if (m->wake < 0) {
        ::close(m->listener);
        fail("eventfd");
    }
    // The thread holds the raw Impl pointer; the destructor joins it before m is freed.
    m->acceptor = std::thread([impl = m.get()] { impl->acceptLoop(); });
}

// Writing to the eventfd makes it readable and ends acceptLoop; clearing links then aborts and
// joins every connection still open.
DelayingRelay::~DelayingRelay() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m->wake, &one, sizeof one);
    m->acceptor.join();
    m->links.clear();
    ::close(m->listener);
    ::close(m->wake);
}

int DelayingRelay::port() const {
    return m->port;
}

std::chrono::microseconds DelayingRelay::delay() const {
    return m->delay;
}

int DelayingRelay::connectionsAccepted() const {
    return m->accepted;
}

// hostaddr is removed because libpq would connect to it instead of host.
QMap<QString, QString> DelayingRelay::route(QMap<QString, QString> keywords) const {
    keywords.remove(QStringLiteral("hostaddr"));
    keywords.insert(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    keywords.insert(QStringLiteral("port"), QString::number(m->port));
    return keywords;
}

} // namespace bench
