#include "sender/SendLog.h"

#include "platform/core/FileSync.h"
#include "platform/core/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QByteArray kByteOrderMark = "\xEF\xBB\xBF";
// New columns come last, so that the columns before them stay where readers
// of older logs look for them.
const QByteArray kHeader = "时间,通道,号码,结果,短信内容,设备,批次,序号\r\n";
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr char kFormulaStarts[] = "=+-@";

// One CSV field. A field that a spreadsheet would take for a formula (it
// begins with =, +, - or @; a gateway's reply is outside text) is kept as
// text by a leading apostrophe.
QByteArray field(QString text)
{
    if (!text.isEmpty() && QLatin1String(kFormulaStarts).contains(text.front()))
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
    QByteArray bytes = field(line.when.toString(kTimeFormat)) + ',' + field(line.channel) + ',' + field(line.number) + ','
        + field(line.result) + ',' + field(line.text) + ',' + field(line.device) + ',';
    if (line.run > 0)
        bytes += QByteArray::number(line.run) + ',' + QByteArray::number(line.position + 1);
    else
        bytes += ',';
    return bytes;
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

QList<QStringList> SendLog::fieldsOf(const QByteArray &bytes)
{
    QList<QStringList> lines;
    QStringList fields;
    QByteArray current;
    bool quoted = false;
    bool fieldStarted = false;
    qsizetype i = bytes.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0;
    for (; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < bytes.size() && bytes.at(i + 1) == '"') {
                current += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == ',') {
            fields << QString::fromUtf8(current);
            current.clear();
            fieldStarted = false;
        } else if (c == '\n') {
            if (current.endsWith('\r'))
                current.chop(1);
            fields << QString::fromUtf8(current);
            current.clear();
            fieldStarted = false;
            lines << fields;
            fields.clear();
        } else {
            current += c;
            fieldStarted = true;
        }
    }
    // What follows the last line break was cut off: not a line.
    if (!lines.isEmpty() && lines.constFirst().value(0) == QStringLiteral("时间"))
        lines.removeFirst();
    return lines;
}

std::optional<SendLogLine> SendLog::parse(const QStringList &fields)
{
    if (fields.size() < 5)
        return std::nullopt;
    // A leading apostrophe kept a formula as text; it is not the value's.
    const auto value = [&fields](int i) {
        const QString f = fields.value(i);
        if (f.size() >= 2 && f.front() == QLatin1Char('\'') && QLatin1String(kFormulaStarts).contains(f.at(1)))
            return f.mid(1);
        return f;
    };
    SendLogLine line;
    line.when = QDateTime::fromString(fields.at(0), kTimeFormat);
    if (!line.when.isValid())
        return std::nullopt;
    line.channel = value(1);
    line.number = value(2);
    line.result = value(3);
    line.text = value(4);
    line.device = value(5);
    bool runOk = false;
    bool positionOk = false;
    const qint64 run = fields.value(6).toLongLong(&runOk);
    const int position = fields.value(7).toInt(&positionOk);
    if (runOk && positionOk && run > 0 && position > 0) {
        line.run = run;
        line.position = position - 1;
    }
    return line;
}

QStringList SendLog::filesSince(const QDateTime &since) const
{
    // Files of earlier months are kept as 发送记录-yyyy-MM.csv, and those
    // that grew past the cap as 发送记录-yyyy-MM-n.csv.
    const QDir dir(folder());
    QStringList files;
    const QString first = since.date().toString(QStringLiteral("yyyy-MM"));
    QStringList kept = dir.entryList({QStringLiteral("发送记录-????-??*.csv")}, QDir::Files, QDir::Name);
    std::sort(kept.begin(), kept.end(), [](const QString &a, const QString &b) {
        const QString monthA = a.mid(5, 7);
        const QString monthB = b.mid(5, 7);
        if (monthA != monthB)
            return monthA < monthB;
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const QString &name : kept) {
        if (name.mid(5, 7) >= first)
            files << dir.filePath(name);
    }
    if (QFileInfo::exists(filePath()))
        files << filePath();
    return files;
}
