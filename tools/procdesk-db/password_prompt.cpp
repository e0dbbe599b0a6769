#include "password_prompt.h"

#include "data/errors.h"

#include <QByteArray>
#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace dbtool {

namespace {

using data::DatabaseError;

// The terminal as it was before the echo went off, for a signal that ends
// the program while a password is being typed: the shell must not be left
// without echo.
int g_terminal = -1;
termios g_saved;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreTerminalAndEnd(int signal) {
    tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// No echo on the terminal while it lives; the typed line end still shows, so
// that the next line starts where it should.
class EchoOff {
public:
    explicit EchoOff(int fd) : m_fd(fd) {
        if (tcgetattr(fd, &g_saved) != 0)
            throw DatabaseError(
                QStringLiteral("Не удаётся отключить отображение ввода на терминале: пароль не "
                               "запрошен"));
        g_terminal = fd;
        struct sigaction action {};
        action.sa_handler = restoreTerminalAndEnd;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &action, &m_previous[i]);
        termios quiet = g_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        tcsetattr(m_fd, TCSAFLUSH, &g_saved);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &m_previous[i], nullptr);
        g_terminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    struct sigaction m_previous[std::size(kEndingSignals)] = {};
};

// One line without its ending, read a byte at a time so that nothing after
// it is taken; none when the input ends first.
std::optional<QByteArray> readLine(int fd) {
    QByteArray line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (line.isEmpty())
                return std::nullopt;
            break;
        }
        if (c == '\n')
            break;
        line += c;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

void say(int fd, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

QString entered(const std::optional<QByteArray>& line) {
    if (!line)
        throw DatabaseError(QStringLiteral("Пароль не введён: пользователь не создан"));
    if (line->isEmpty())
        throw DatabaseError(QStringLiteral("Пустой пароль не допускается: пользователь не создан"));
    return QString::fromUtf8(*line);
}

} // namespace

QString readNewPassword(const QString& user) {
    if (!isatty(STDIN_FILENO))
        return entered(readLine(STDIN_FILENO));
    int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const auto closeTerminal = qScopeGuard([&] {
        if (terminal != STDIN_FILENO)
            ::close(terminal);
    });
    if (terminal < 0)
        terminal = STDIN_FILENO;
    QString first;
    QString second;
    {
        EchoOff quiet(terminal);
        say(terminal, QStringLiteral("Пароль пользователя «%1»: ").arg(user));
        first = entered(readLine(terminal));
        say(terminal, QStringLiteral("Повторите пароль: "));
        second = entered(readLine(terminal));
    }
    if (first != second)
        throw DatabaseError(QStringLiteral("Пароли не совпадают: пользователь не создан"));
    return first;
}

} // namespace dbtool
