#include "sender/record/SendLog.h"

namespace {

// New columns come last, so that the columns before them stay where readers
// of older logs look for them.
const QByteArray kHeader = "时间,通道,号码,结果,短信内容,设备,批次,序号";

} // namespace

SendLog::SendLog(QString folder) : m_log(std::move(folder), QStringLiteral("发送记录"), kHeader) {}

QByteArray SendLog::lineOf(const SendLogLine &line)
{
    QByteArray bytes = CsvLog::field(line.when.toString(CsvLog::kTimeFormat)) + ',' + CsvLog::field(line.channel) + ','
        + CsvLog::field(line.number) + ',' + CsvLog::field(line.result) + ',' + CsvLog::field(line.text) + ','
        + CsvLog::field(line.device) + ',';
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
        QList<QByteArray> bytes;
        bytes.reserve(lines.size());
        for (const SendLogLine &line : lines)
            bytes << lineOf(line);
        return m_log.append(bytes, lines.constFirst().when);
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

std::optional<SendLogLine> SendLog::parse(const QStringList &fields)
{
    if (fields.size() < 5)
        return std::nullopt;
    SendLogLine line;
    line.when = QDateTime::fromString(fields.at(0), CsvLog::kTimeFormat);
    if (!line.when.isValid())
        return std::nullopt;
    line.channel = CsvLog::value(fields.value(1));
    line.number = CsvLog::value(fields.value(2));
    line.result = CsvLog::value(fields.value(3));
    line.text = CsvLog::value(fields.value(4));
    line.device = CsvLog::value(fields.value(5));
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
