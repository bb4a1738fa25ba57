#include "sender/SendLog.h"

#include "platform/core/FileSync.h"
#include "platform/core/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray kByteOrderMark = "\xEF\xBB\xBF";
// New columns come last, so that the columns before them stay where readers
// of older logs look for them.
const QByteArray kHeader = "时间,通道,号码,结果,短信内容,设备\r\n";

// One CSV field. A field that a spreadsheet would take for a formula (it
// begins with =, +, - or @; a gateway's reply is outside text) is kept as
// text by a leading apostrophe.
QByteArray field(QString text)
{
    if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n'))
        bytes = '"' + bytes.replace("\"", "\"\"") + '"';
    return bytes;
}

} // namespace

SendLog::SendLog(QString folder) : m_folder(std::move(folder)) {}

QString SendLog::folder() const
{
    return m_folder.isEmpty() ? platform::dataFolder() : m_folder;
}

QString SendLog::filePath() const
{
    return QDir(folder()).filePath(kFileName);
}

void SendLog::startNewFileIfDue(const QDateTime &when)
{
    const QFileInfo current(filePath());
    if (!current.exists())
        return;
    const QDate written = current.lastModified().date();
    const bool newMonth = written.year() != when.date().year() || written.month() != when.date().month();
    if (!newMonth && current.size() < kMaxFileBytes)
        return;
    const QString month = written.toString(QStringLiteral("yyyy-MM"));
    QString kept = QDir(folder()).filePath(QStringLiteral("发送记录-%1.csv").arg(month));
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = QDir(folder()).filePath(QStringLiteral("发送记录-%1-%2.csv").arg(month).arg(n));
    QFile::rename(current.filePath(), kept);
}

QByteArray SendLog::lineOf(const SendLogLine &line)
{
    return field(line.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) + ',' + field(line.channel) + ',' + field(line.number)
        + ',' + field(line.result) + ',' + field(line.text) + ',' + field(line.device);
}

bool SendLog::write(const QList<SendLogLine> &lines) noexcept
{
    if (lines.isEmpty())
        return true;
    try {
        startNewFileIfDue(lines.constFirst().when);
        QFile file(filePath());
        const bool fresh = !file.exists() || file.size() == 0;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        QByteArray bytes;
        if (fresh)
            bytes = kByteOrderMark + kHeader;
        for (const SendLogLine &line : lines)
            bytes += lineOf(line) + "\r\n";
        return file.write(bytes) == bytes.size() && platform::syncToDisk(file);
    } catch (...) {
        return false; // the lines are lost; the sends are not
    }
}

bool SendLog::record(const QString &channel, const QString &number, const QString &result, const QString &text,
                     const QDateTime &when) noexcept
{
    try {
        return write({SendLogLine{when, channel, number, result, text, QString()}}); // the list may fail to allocate
    } catch (...) {
        return false;
    }
}

QByteArray SendLog::tail(qint64 bytes) const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const qint64 size = file.size();
    if (size > bytes)
        file.seek(size - bytes);
    return file.read(bytes);
}
