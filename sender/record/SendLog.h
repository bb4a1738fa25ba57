#pragma once

#include "sender/record/CsvLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One line of the send log: one number of one send.
struct SendLogLine
{
    QDateTime when;
    QString channel;
    QString number;
    QString result; // in words: 已发送, the reason of a failure, 未发送 ...
    QString text;   // the message
    QString device; // the modem that took it; empty for the web
    // Where in the journal the line comes from: the run and the number's
    // place in it (0 for a line of no run). Written as 批次 and 序号 (from 1).
    qint64 run = 0;
    int position = 0;
};

// The operator's record of every send: one line per number and channel,
// appended to "发送记录.csv" in the data folder (a CsvLog), with the time,
// the channel, the number, the result, the message, the modem, and the run
// and place in the journal it comes from. Writing it never fails a send: a
// line that cannot be written is reported, not thrown.
class SendLog
{
public:
    static constexpr qint64 kMaxFileBytes = CsvLog::kMaxFileBytes;
    static inline const QString kFileName = QStringLiteral("发送记录.csv");

    // Records go into `folder`, or into the data folder when it is empty.
    explicit SendLog(QString folder = QString());

    // Appends the lines in one write and puts them on the disk; true once
    // they are there.
    bool write(const QList<SendLogLine> &lines) noexcept;
    bool record(const QString &channel, const QString &number, const QString &result, const QString &text = QString(),
                const QDateTime &when = QDateTime::currentDateTime()) noexcept;

    // A line as the file holds it, without its line break.
    static QByteArray lineOf(const SendLogLine &line);
    // Up to the last `bytes` bytes of the current file.
    QByteArray tail(qint64 bytes, bool *wholeFile = nullptr) const { return m_log.tail(bytes, wholeFile); }

    // The fields of each line of `bytes`, the header and a partial last
    // line left out.
    static QList<QStringList> fieldsOf(const QByteArray &bytes) { return CsvLog::fieldsOf(bytes); }
    // A line's fields read back into a line; nullopt when it is none.
    static std::optional<SendLogLine> parse(const QStringList &fields);

    // The log files that may hold lines of `since` or later, oldest first.
    QStringList filesSince(const QDateTime &since) const { return m_log.filesSince(since); }
    QString filePath() const { return m_log.filePath(); }

private:
    CsvLog m_log;
};

// The channels as the log names them.
inline const QString kModemChannel = QStringLiteral("短信猫");
inline const QString kWebChannel = QStringLiteral("网站");
