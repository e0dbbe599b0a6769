#pragma once

#include <QString>

#include <exception>
#include <string>

namespace data {

// Every failure of the database layer is one of these, carrying the exact
// text the user is shown.
class DatabaseError : public std::exception {
public:
    explicit DatabaseError(QString message);
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }
    // Class name quoted by the start-up error box.
    virtual const char* className() const { return "DatabaseError"; }
    // Where the error was raised, for the start-up error box.
    const void* address() const { return m_address; }

private:
    QString m_message;
    std::string m_utf8;
    const void* m_address;
};

// A value that cannot take the type a field or parameter declares.
class ConversionError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
    const char* className() const override { return "ConversionError"; }
    static ConversionError between(const QString& from, const QString& to);
};

// The engine's own failure; code is the engine's error code.
class EngineError : public DatabaseError {
public:
    EngineError(QString message, int code);
    const char* className() const override { return "EngineError"; }
    int code() const { return m_code; }
    // "Database engine error $xxxx" when the engine gives no text.
    static QString textFor(const QString& engineText, int code);

private:
    int m_code;
};

} // namespace data
