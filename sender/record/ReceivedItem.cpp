#include "sender/record/ReceivedItem.h"

#include "platform/core/AnsiText.h"

#include <QHash>
#include <QList>

namespace {

// UTF-16, big-endian, in hexadecimal.
std::optional<QString> fromHex16(const QByteArray &hex)
{
    if (hex.size() % 4 != 0)
        return std::nullopt;
    QString text;
    text.reserve(hex.size() / 4);
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        bool ok = false;
        const ushort unit = hex.mid(i, 4).toUShort(&ok, 16);
        if (!ok)
            return std::nullopt;
        text += QChar(unit);
    }
    return text;
}

QDateTime timeOf(const QByteArray &iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

} // namespace

std::optional<ReceivedItem> ReceivedItem::parse(const QByteArray &lines)
{
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray &line : lines.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            fields.insert(line.left(equals), line.mid(equals + 1));
    }
    bool ok = false;
    ReceivedItem item;
    item.id = fields.value("id").toInt(&ok);
    if (!ok || item.id <= 0)
        return std::nullopt;
    item.device = platform::ansi::toUnicode(fields.value("device"));
    item.pdu = QString::fromLatin1(fields.value("pdu"));
    const QByteArray kind = fields.value("kind");
    const auto unreadable = [&item](const QString &why) {
        item.kind = Kind::Unreadable;
        item.why = why;
        return item;
    };
    if (kind == "report") {
        item.kind = Kind::Report;
        item.reference = fields.value("reference").toInt(&ok);
        if (!ok || item.reference < 0 || item.reference > 255)
            return unreadable(QStringLiteral("送达报告的短信编号无效"));
        item.recipient = QString::fromLatin1(fields.value("recipient")).left(kMaxSender);
        item.status = fields.value("status").toInt(&ok);
        if (!ok || item.status < 0 || item.status > 255)
            return unreadable(QStringLiteral("送达报告的状态无效"));
        item.submitted = timeOf(fields.value("submitted"));
        item.discharged = timeOf(fields.value("discharged"));
        return item;
    }
    if (kind == "message") {
        item.kind = Kind::Message;
        const std::optional<QString> sender = fromHex16(fields.value("sender"));
        const std::optional<QString> text = fromHex16(fields.value("text"));
        if (!sender || !text || sender->size() > kMaxSender || text->size() > kMaxPartText)
            return unreadable(QStringLiteral("短信的号码或内容无效"));
        item.sender = *sender;
        item.text = *text;
        item.sent = timeOf(fields.value("sent"));
        if (fields.contains("concat")) {
            item.concat = fields.value("concat").toInt(&ok);
            const QList<QByteArray> part = fields.value("part").split('/');
            bool partOk = part.size() == 2;
            bool partsOk = partOk;
            if (partOk) {
                item.part = part.at(0).toInt(&partOk);
                item.parts = part.at(1).toInt(&partsOk);
            }
            if (!ok || !partOk || !partsOk || item.concat < 0 || item.parts < 1 || item.parts > kMaxParts || item.part < 1
                || item.part > item.parts)
                return unreadable(QStringLiteral("长短信的分段无效"));
        }
        return item;
    }
    return unreadable(platform::ansi::toUnicode(fields.value("why")));
}
