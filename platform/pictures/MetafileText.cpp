#include "platform/pictures/MetafileText.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"

#include <QList>
#include <QString>
#include <QtEndian>

#include <cstring>

namespace platform::pictures {
namespace {

constexpr quint32 kHeader = 1;
constexpr quint32 kEof = 14;
constexpr quint32 kHeaderBytesAt = 48;   // EMR_HEADER's nBytes
constexpr quint32 kHeaderRecordsAt = 52; // and nRecords
constexpr quint32 kExtTextOutA = 83;
constexpr quint32 kExtTextOutW = 84;
// EMR_EXTTEXTOUT: type, size, bounds (16), graphics mode, x and y scale
// (12), then the text object: reference point (8), chars, offString,
// options, rectangle (16), offDx.
constexpr int kTextObjectAt = 8 + 16 + 12;
constexpr int kCharsAt = kTextObjectAt + 8;
constexpr int kOffStringAt = kCharsAt + 4;
constexpr int kOffDxAt = kOffStringAt + 4 + 4 + 16;
constexpr int kTextRecordHead = kOffDxAt + 4;

[[noreturn]] void notValid()
{
    throw Failure(QStringLiteral("Metafile is not valid"));
}

quint32 u32At(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

void putU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// The 8-bit text record as its UTF-16 twin; nullopt-like empty result when
// the record's own offsets do not hold (the record is then kept as it is,
// and the converter skips what it cannot read).
QByteArray widened(const char *record, quint32 size)
{
    if (size < kTextRecordHead)
        return {};
    const quint32 chars = u32At(record + kCharsAt);
    const quint32 offString = u32At(record + kOffStringAt);
    const quint32 offDx = u32At(record + kOffDxAt);
    if (offString < kTextRecordHead || offString > size || chars > size - offString)
        return {};
    const QByteArray bytes(record + offString, static_cast<qsizetype>(chars));
    const QString text = ansi::toUnicode(bytes);
    // One advance per UTF-16 unit: each character takes the advances of the
    // bytes it was made of.
    QList<quint32> advances;
    const bool haveDx = offDx >= kTextRecordHead && offDx <= size && chars <= (size - offDx) / 4;
    qsizetype byteAt = 0;
    for (const QChar c : text) {
        const int width = c.unicode() < 0x80 ? 1 : 2;
        quint32 advance = 0;
        for (int i = 0; i < width && byteAt < bytes.size(); ++i, ++byteAt)
            advance += haveDx ? u32At(record + offDx + 4 * byteAt) : 0;
        advances << advance;
    }
    QByteArray out(record, kTextRecordHead);
    const quint32 units = static_cast<quint32>(text.size());
    QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (qsizetype i = 0; i + 1 < utf16.size(); i += 2)
            std::swap(utf16[i], utf16[i + 1]);
    }
    while (utf16.size() % 4)
        utf16.append('\0');
    const quint32 newOffString = kTextRecordHead;
    const quint32 newOffDx = newOffString + static_cast<quint32>(utf16.size());
    const quint32 newSize = newOffDx + 4 * units;
    qToLittleEndian(kExtTextOutW, out.data());
    qToLittleEndian(newSize, out.data() + 4);
    qToLittleEndian(units, out.data() + kCharsAt);
    qToLittleEndian(newOffString, out.data() + kOffStringAt);
    qToLittleEndian(haveDx ? newOffDx : 0u, out.data() + kOffDxAt);
    out.append(utf16);
    for (const quint32 advance : advances)
        putU32(out, advance);
    return out;
}

} // namespace

QByteArray emfWithWideText(const QByteArray &emf)
{
    const qsizetype length = emf.size();
    if (length < 8 || u32At(emf.constData()) != kHeader)
        notValid();
    // A header that claims more records than its byte count can hold (8
    // bytes at least each) is damaged, whatever the records after it are:
    // the converter trusts the count.
    const bool countsRecords = u32At(emf.constData() + 4) >= kHeaderRecordsAt + 4 && length >= kHeaderRecordsAt + 4;
    const quint32 claimedRecords = countsRecords ? u32At(emf.constData() + kHeaderRecordsAt) : 0;
    if (countsRecords && claimedRecords > u32At(emf.constData() + kHeaderBytesAt) / 8)
        notValid();
    QByteArray out;
    out.reserve(length + length / 4);
    qsizetype at = 0;
    int records = 0;
    bool ended = false;
    while (at < length && !ended) {
        if (length - at < 8 || ++records > kMaxMetafileRecords)
            notValid();
        const char *record = emf.constData() + at;
        const quint32 type = u32At(record);
        const quint32 size = u32At(record + 4);
        if (size < 8 || size % 4 != 0 || size > quint64(length - at))
            notValid();
        QByteArray wide;
        if (type == kExtTextOutA)
            wide = widened(record, size);
        if (!wide.isEmpty())
            out.append(wide);
        else
            out.append(record, size);
        ended = type == kEof;
        at += size;
    }
    if (!ended)
        notValid();
    // The header's byte count follows what the records now take, where the
    // header is long enough to hold one; the record count must fit that too.
    if (u32At(out.constData() + 4) >= kHeaderBytesAt + 4)
        qToLittleEndian(static_cast<quint32>(out.size()), out.data() + kHeaderBytesAt);
    if (countsRecords && claimedRecords > quint64(out.size()) / 8)
        notValid();
    return out;
}

QByteArray svgTextAsUtf8(const QByteArray &svg)
{
    QByteArray out;
    out.reserve(svg.size() + svg.size() / 2);
    qsizetype at = 0;
    for (;;) {
        const qsizetype open = svg.indexOf("<text", at);
        if (open < 0)
            break;
        const qsizetype contentStart = svg.indexOf('>', open);
        if (contentStart < 0)
            break;
        const qsizetype close = svg.indexOf("</text>", contentStart);
        if (close < 0)
            break;
        out.append(svg.constData() + at, contentStart + 1 - at);
        out.append(ansi::toUnicode(svg.mid(contentStart + 1, close - contentStart - 1)).toUtf8());
        at = close;
    }
    out.append(svg.constData() + at, svg.size() - at);
    return out;
}

} // namespace platform::pictures
