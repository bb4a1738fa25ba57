#pragma once

#include <QDateTime>
#include <QString>

// The record of every send: one line per number and channel, appended to
// "发送记录.csv" in the data folder (UTF-8 with a byte order mark, so
// spreadsheet programs open it as Chinese text), with the time, the
// channel, the number and the result. A new file is started each month
// (the old one keeps its month in its name) and when a file grows past its
// cap. Writing it never fails a send: a record that cannot be written is
// dropped.
class SendLog
{
public:
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    static inline const QString kFileName = QStringLiteral("发送记录.csv");

    // Records go into `folder`, or into the data folder when it is empty.
    explicit SendLog(QString folder = QString());

    void record(const QString &channel, const QString &number, const QString &result,
                const QDateTime &when = QDateTime::currentDateTime()) noexcept;

    QString filePath() const;

private:
    void startNewFileIfDue(const QDateTime &when);
    QString folder() const;

    QString m_folder;
};

// The channels as the log names them.
inline const QString kModemChannel = QStringLiteral("短信猫");
inline const QString kWebChannel = QStringLiteral("网站");
