#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <cstdint>

// A zip of stored (uncompressed) parts, so that a fuzzer's bytes reach the
// package readers' XML as they are, not through a deflate stream.
namespace fuzz {

inline std::uint32_t crc32Of(const QByteArray &data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>> &parts)
{
    const auto le16 = [](QByteArray &out, std::uint32_t v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    const auto le32 = [&](QByteArray &out, std::uint32_t v) {
        le16(out, v & 0xFFFF);
        le16(out, v >> 16);
    };
    QByteArray zip;
    QByteArray directory;
    for (const auto &[name, data] : parts) {
        const auto offset = static_cast<std::uint32_t>(zip.size());
        const std::uint32_t crc = crc32Of(data);
        QByteArray common;
        le16(common, 20); // version needed
        le16(common, 0);  // flags
        le16(common, 0);  // stored
        le32(common, 0);  // time and date
        le32(common, crc);
        le32(common, static_cast<std::uint32_t>(data.size()));
        le32(common, static_cast<std::uint32_t>(data.size()));
        le16(common, static_cast<std::uint32_t>(name.size()));
        le16(common, 0); // extra
        zip += QByteArray("PK\x03\x04", 4) + common + name + data;
        directory += QByteArray("PK\x01\x02", 4);
        le16(directory, 20); // made by
        directory += common;
        le16(directory, 0); // comment
        le16(directory, 0); // disk
        le16(directory, 0); // internal attributes
        le32(directory, 0); // external attributes
        le32(directory, offset);
        directory += name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    zip += QByteArray("PK\x05\x06", 4);
    le32(zip, 0);
    le16(zip, static_cast<std::uint32_t>(parts.size()));
    le16(zip, static_cast<std::uint32_t>(parts.size()));
    le32(zip, static_cast<std::uint32_t>(directory.size()));
    le32(zip, directoryOffset);
    le16(zip, 0);
    return zip;
}

} // namespace fuzz
