#include "sender/record/CsvLog.h"

#include "platform/core/FileSync.h"
#include "platform/core/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QByteArray kByteOrderMark = "\xEF\xBB\xBF";
const QString kKeptAsText = QStringLiteral("=+-@\t\r");

} // namespace

CsvLog::CsvLog(QString folder, QString name, QByteArray header)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_header(std::move(header))
{}

QString CsvLog::folder() const
{
    return m_folder.isEmpty() ? platform::dataFolder() : m_folder;
}

QString CsvLog::filePath() const
{
    return QDir(folder()).filePath(m_name + QStringLiteral(".csv"));
}

QByteArray CsvLog::field(QString text)
{
    if (!text.isEmpty() && kKeptAsText.contains(text.front()))
        text.prepend(QLatin1Char('\''));
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n'))
        bytes = '"' + bytes.replace("\"", "\"\"") + '"';
    return bytes;
}

QString CsvLog::value(const QString &field)
{
    if (field.size() >= 2 && field.front() == QLatin1Char('\'') && kKeptAsText.contains(field.at(1)))
        return field.mid(1);
    return field;
}

void CsvLog::startNewFileIfDue(const QDateTime &when)
{
    const QFileInfo current(filePath());
    if (!current.exists())
        return;
    const QDate written = current.lastModified().date();
    const bool newMonth = written.year() != when.date().year() || written.month() != when.date().month();
    if (!newMonth && current.size() < kMaxFileBytes)
        return;
    const QString month = written.toString(QStringLiteral("yyyy-MM"));
    QString kept = QDir(folder()).filePath(QStringLiteral("%1-%2.csv").arg(m_name, month));
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = QDir(folder()).filePath(QStringLiteral("%1-%2-%3.csv").arg(m_name, month).arg(n));
    QFile::rename(current.filePath(), kept);
}

bool CsvLog::append(const QList<QByteArray> &lines, const QDateTime &when) noexcept
{
    if (lines.isEmpty())
        return true;
    try {
        startNewFileIfDue(when);
        QFile file(filePath());
        const bool fresh = !file.exists() || file.size() == 0;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        QByteArray bytes;
        if (fresh)
            bytes = kByteOrderMark + m_header + "\r\n";
        for (const QByteArray &line : lines)
            bytes += line + "\r\n";
        return file.write(bytes) == bytes.size() && platform::syncToDisk(file);
    } catch (...) {
        return false; // the lines are lost; what they record is not
    }
}

QByteArray CsvLog::tail(qint64 bytes, bool *wholeFile) const
{
    if (wholeFile)
        *wholeFile = true;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const qint64 size = file.size();
    if (size > bytes) {
        file.seek(size - bytes);
        if (wholeFile)
            *wholeFile = false;
    }
    return file.read(bytes);
}

QList<QStringList> CsvLog::fieldsOf(const QByteArray &bytes)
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
    // What follows the last line break was cut off: not a line. The header
    // names the columns with the time first.
    if (!lines.isEmpty() && lines.constFirst().value(0) == QStringLiteral("时间"))
        lines.removeFirst();
    return lines;
}

QList<QStringList> CsvLog::linesOfEnd(const QByteArray &bytes, bool wholeFile)
{
    if (wholeFile)
        return fieldsOf(bytes);
    static const QRegularExpression lineStart(QStringLiteral("\r\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,"));
    const QString text = QString::fromLatin1(bytes); // one byte a character: offsets stay byte offsets
    const QRegularExpressionMatch first = lineStart.match(text);
    if (!first.hasMatch())
        return {};
    return fieldsOf(bytes.mid(first.capturedStart() + 2));
}

QStringList CsvLog::filesSince(const QDateTime &since) const
{
    const QDir dir(folder());
    const qsizetype prefix = m_name.size() + 1;
    QStringList kept = dir.entryList({m_name + QStringLiteral("-????-??*.csv")}, QDir::Files, QDir::Name);
    std::sort(kept.begin(), kept.end(), [prefix](const QString &a, const QString &b) {
        const QString monthA = a.mid(prefix, 7);
        const QString monthB = b.mid(prefix, 7);
        if (monthA != monthB)
            return monthA < monthB;
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    const QString first = since.date().toString(QStringLiteral("yyyy-MM"));
    QStringList files;
    for (const QString &name : kept) {
        if (name.mid(prefix, 7) >= first)
            files << dir.filePath(name);
    }
    if (QFileInfo::exists(filePath()))
        files << filePath();
    return files;
}
