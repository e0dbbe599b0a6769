#pragma once

#include <QString>

#include <exception>
#include <string>

namespace reports {

// A template the engine cannot build, or a failure while printing; the
// message is the text the user is shown.
class ReportError : public std::exception {
public:
    explicit ReportError(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// A saved report that cannot be read or written.
class ReportFileError : public ReportError {
public:
    using ReportError::ReportError;
};

} // namespace reports
