#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One line of the send log: one number of one send.
struct SendLogLine
{
    QDateTime when;
    QString channel;
    QString number;
    QString result; // in words: 已发送, the reason of a failure, 未发送 ...
    QString text;   // the message
    QString device; // the modem that took it; empty for the web
};

// The operator's record of every send: one line per number and channel,
// appended to "发送记录.csv" in the data folder (UTF-8 with a byte order
// mark, so spreadsheet programs open it as Chinese text), with the time,
// the channel, the number, the result, the message and the modem. A new file is
// started each month (the old one keeps its month in its name) and when a
// file grows past its cap. Writing it never fails a send: a line that
// cannot be written is reported, not thrown.
class SendLog
{
public:
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    static inline const QString kFileName = QStringLiteral("发送记录.csv");

    // Records go into `folder`, or into the data folder when it is empty.
    explicit SendLog(QString folder = QString());

    // Appends the lines in one write and puts them on the disk; true once
    // they are there.
    bool write(const QList<SendLogLine> &lines) noexcept;
    bool record(const QString &channel, const QString &number, const QString &result, const QString &text = QString(),
                const QDateTime &when = QDateTime::currentDateTime()) noexcept;

    // A line as the file holds it, without its line break. The same line
    // gives the same bytes, so a line already written can be recognised.
    static QByteArray lineOf(const SendLogLine &line);
    // Up to the last `bytes` bytes of the current file.
    QByteArray tail(qint64 bytes) const;

    QString filePath() const;

private:
    void startNewFileIfDue(const QDateTime &when);
    QString folder() const;

    QString m_folder;
};

// The channels as the log names them.
inline const QString kModemChannel = QStringLiteral("短信猫");
inline const QString kWebChannel = QStringLiteral("网站");
