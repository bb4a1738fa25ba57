#include "sender/SendLog.h"

#include "platform/core/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray kByteOrderMark = "\xEF\xBB\xBF";
const QByteArray kHeader = "时间,通道,号码,结果\r\n";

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

void SendLog::record(const QString &channel, const QString &number, const QString &result, const QDateTime &when) noexcept
{
    try {
        startNewFileIfDue(when);
        QFile file(filePath());
        const bool fresh = !file.exists() || file.size() == 0;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        QByteArray line;
        if (fresh)
            line = kByteOrderMark + kHeader;
        line += field(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) + ',' + field(channel) + ',' + field(number) + ','
            + field(result) + "\r\n";
        file.write(line);
    } catch (...) {
        // The record is lost; the send is not.
    }
}
