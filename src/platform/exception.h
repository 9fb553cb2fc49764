#pragma once
// The one exception base of the project. Every error that the system raises derives from it,
// and none of them may cross into Qt's event loop: handlers catch it and show it.
#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(const QString& Msg) : FMessage(Msg), FUtf8(Msg.toUtf8()) {}
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Raised by Format for a format text that does not fit its arguments.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
