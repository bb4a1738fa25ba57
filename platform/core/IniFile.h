#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Accessor for one INI file in the Windows profile format, in code page 936.
// It records the path only: every read and every write opens the file and
// closes it again, so each call sees the file's current content.
class IniFile
{
public:
    // Values are read through a buffer of 2048 bytes.
    static constexpr int kMaxValueBytes = 2047;
    // Files beyond this size are read only up to it and never rewritten.
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    explicit IniFile(QString fullPath);

    const QString &fullPath() const { return m_path; }

    // The key's value, or the empty text when the file, section or key is
    // missing. Never fails.
    QString readString(const QString &section, const QString &key) const;
    QByteArray readBytes(const QByteArray &section, const QByteArray &key) const;

    // Replaces or adds the key, creating section and file (not the folder).
    // Throws Failure("Unable to write to <path>") when the system refuses.
    void writeString(const QString &section, const QString &key, const QString &value) const;
    void writeBytes(const QByteArray &section, const QByteArray &key, const QByteArray &value) const;

private:
    QString m_path;
};

} // namespace platform
