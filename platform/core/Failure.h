#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace platform {

// A failure that reaches the operator: its message is shown as it stands in
// the application's error box.
class Failure : public std::exception
{
public:
    explicit Failure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failure that ends the running handler without any message, as when the
// operator cancelled a prompt.
class SilentAbort : public Failure
{
public:
    SilentAbort() : Failure(QString()) {}
};

// The text of any failure as the operator reads it: a Failure's message, or
// the what() of another exception, which this suite reads as UTF-8 on every
// platform (as Failure::what() writes it), never in the local code page.
inline QString failureText(const std::exception &e)
{
    if (const auto *failure = dynamic_cast<const Failure *>(&e))
        return failure->message();
    return QString::fromUtf8(e.what());
}

} // namespace platform
