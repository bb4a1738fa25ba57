#include "platform/core/IniFile.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <optional>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

QByteArrayView trimBlanks(QByteArrayView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Number of bytes the character starting at s[pos] takes (1 or 2).
int charLength(QByteArrayView s, qsizetype pos)
{
    return (ansi::isLeadByte(static_cast<unsigned char>(s[pos])) && pos + 1 < s.size()) ? 2 : 1;
}

// Names compare character by character in code page 936: ASCII letters
// without regard to case, double-byte characters exactly.
bool namesEqual(QByteArrayView a, QByteArrayView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const int la = charLength(a, i);
        const int lb = charLength(b, j);
        if (la != lb)
            return false;
        if (la == 2) {
            if (a[i] != b[j] || a[i + 1] != b[j + 1])
                return false;
        } else if (asciiLower(a[i]) != asciiLower(b[j])) {
            return false;
        }
        i += la;
        j += lb;
    }
    return i == a.size() && j == b.size();
}

enum class LineKind { Blank, Comment, Section, Entry };

// One line of the file, as positions into the file's bytes and views of its
// parts: scanning a file allocates nothing per line.
struct Line
{
    qsizetype begin = 0; // first byte of the line
    qsizetype end = 0;   // end of its content, before the line break
    qsizetype next = 0;  // first byte after the line break
    LineKind kind = LineKind::Blank;
    QByteArrayView name;   // section name or key
    QByteArrayView value;  // value of an entry, blanks trimmed
    bool hasValue = false; // the entry has an "="
};

// The position of the last "]" of a header line, found character by
// character so that a trail byte 0x5D is never taken for it; -1 if none.
qsizetype closingBracket(QByteArrayView content)
{
    qsizetype found = -1;
    for (qsizetype i = 1; i < content.size(); i += charLength(content, i)) {
        if (content[i] == ']')
            found = i;
    }
    return found;
}

// Hands out the lines of the file one after the other.
class LineScanner
{
public:
    explicit LineScanner(QByteArrayView data) : m_data(data) {}

    bool next(Line &line)
    {
        if (m_pos >= m_data.size())
            return false;
        line = Line();
        line.begin = m_pos;
        qsizetype e = m_pos;
        while (e < m_data.size() && m_data[e] != '\r' && m_data[e] != '\n')
            ++e;
        line.end = e;
        if (e < m_data.size() && m_data[e] == '\r' && e + 1 < m_data.size() && m_data[e + 1] == '\n')
            line.next = e + 2;
        else
            line.next = (e < m_data.size()) ? e + 1 : e;
        m_pos = line.next;

        const QByteArrayView content = trimBlanks(m_data.sliced(line.begin, line.end - line.begin));
        if (content.isEmpty()) {
            line.kind = LineKind::Blank;
        } else if (content[0] == ';') {
            line.kind = LineKind::Comment;
        } else if (const qsizetype bracket = content[0] == '[' ? closingBracket(content) : -1; bracket > 0) {
            line.kind = LineKind::Section;
            line.name = trimBlanks(content.sliced(1, bracket - 1));
        } else {
            line.kind = LineKind::Entry;
            const qsizetype eq = content.indexOf('=');
            if (eq < 0) {
                line.name = content;
            } else {
                line.name = trimBlanks(content.first(eq));
                line.value = trimBlanks(content.sliced(eq + 1));
                line.hasValue = true;
            }
        }
        return true;
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

// Where a key stands in the file, found in one pass: the header of the
// first section of that name, the key's line in that section, and the
// section's last line that is not blank (where a new key goes).
struct KeyPlace
{
    std::optional<Line> firstLine;
    std::optional<Line> header;
    std::optional<Line> entry;
    std::optional<Line> lastInSection;
};

KeyPlace locate(QByteArrayView data, QByteArrayView section, QByteArrayView key)
{
    KeyPlace place;
    LineScanner scanner(data);
    Line line;
    bool inSection = false;
    while (scanner.next(line)) {
        if (!place.firstLine)
            place.firstLine = line;
        if (line.kind == LineKind::Section) {
            if (inSection)
                break; // only the first section of that name counts
            if (namesEqual(line.name, section)) {
                inSection = true;
                place.header = line;
                place.lastInSection = line;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (line.kind != LineKind::Blank)
            place.lastInSection = line;
        if (line.kind == LineKind::Entry && namesEqual(line.name, key)) {
            place.entry = line;
            break; // the key's line is all that a read or a replacement needs
        }
    }
    return place;
}

QByteArrayView unquoted(QByteArrayView value)
{
    if (value.size() > 1 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.sliced(1, value.size() - 2);
    return value;
}

// At most kMaxValueBytes bytes, never splitting a double-byte character.
QByteArray cutToBuffer(QByteArrayView value)
{
    qsizetype pos = 0;
    while (pos < value.size()) {
        const int len = charLength(value, pos);
        if (pos + len > IniFile::kMaxValueBytes)
            break;
        pos += len;
    }
    return value.first(pos).toByteArray();
}

QByteArrayView lineBreakOf(QByteArrayView data, const Line &line)
{
    if (line.next > line.end)
        return data.sliced(line.end, line.next - line.end);
    return "\r\n";
}

enum class ReadOutcome { Missing, Read, Unreadable };

// Reads at most kMaxFileBytes + 1 bytes, with a buffer sized to the file.
ReadOutcome readCapped(const QString &path, QByteArray &data)
{
    QFile file(path);
    if (!file.exists())
        return ReadOutcome::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return ReadOutcome::Unreadable;
    const qint64 cap = IniFile::kMaxFileBytes + 1;
    if (file.isSequential() || file.size() <= 0) {
        // A device without a known size: read in small steps up to the cap.
        while (data.size() < cap) {
            const QByteArray piece = file.read(std::min<qint64>(64 * 1024, cap - data.size()));
            if (piece.isEmpty())
                break;
            data += piece;
        }
    } else {
        data = file.read(std::min(file.size(), cap));
    }
    return ReadOutcome::Read;
}

QByteArrayView stripLeadingBlanks(QByteArrayView value)
{
    qsizetype b = 0;
    while (b < value.size() && isBlank(value[b]))
        ++b;
    return value.sliced(b);
}

bool holdsLineBreak(QByteArrayView s)
{
    return s.contains('\r') || s.contains('\n');
}

// Gives the file about to replace `original` the original's mode, and its
// owner where this process may (root editing an operator's file).
void keepModeAndOwner(const QSaveFile &replacement, const QString &original)
{
#if defined(Q_OS_UNIX)
    struct stat st = {};
    if (::stat(QFile::encodeName(original).constData(), &st) != 0)
        return; // a new file: the usual mode for new files
    const int fd = replacement.handle();
    if (fd < 0)
        return;
    ::fchmod(fd, st.st_mode & 07777);
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not ours to give away: the file becomes the writer's, as any new file.
    }
#else
    Q_UNUSED(replacement);
    Q_UNUSED(original);
#endif
}

// Writes `updated` over the file that holds `old`, in one go and without
// truncating first. A short write (full disk, file size limit) puts the old
// bytes back and fails, so the file is never left cut.
void writeInPlace(const QString &path, const QByteArray &old, const QByteArray &updated, const Failure &refused)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw refused;
    const auto writeAllAt0 = [&file](const QByteArray &bytes) {
        return file.seek(0) && file.write(bytes) == bytes.size() && file.resize(bytes.size());
    };
    if (!writeAllAt0(updated)) {
        // The old bytes fitted before; they fit again.
        writeAllAt0(old);
        throw refused;
    }
}

} // namespace

IniFile::IniFile(QString fullPath) : m_path(std::move(fullPath)) {}

QByteArray IniFile::readBytes(const QByteArray &section, const QByteArray &key) const
{
    QByteArray data;
    if (readCapped(m_path, data) != ReadOutcome::Read)
        return {};
    const QByteArrayView content = QByteArrayView(data).first(std::min<qsizetype>(data.size(), kMaxFileBytes));
    const KeyPlace place = locate(content, section, key);
    if (!place.entry)
        return {};
    return cutToBuffer(unquoted(place.entry->value));
}

QString IniFile::readString(const QString &section, const QString &key) const
{
    return ansi::toUnicode(readBytes(ansi::fromUnicode(section), ansi::fromUnicode(key)));
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value) const
{
    writeBytes(ansi::fromUnicode(section), ansi::fromUnicode(key), ansi::fromUnicode(value));
}

void IniFile::writeBytes(const QByteArray &section, const QByteArray &key, const QByteArray &rawValue) const
{
    const QString shownPath = QDir::toNativeSeparators(m_path);
    const Failure refused(QStringLiteral("Unable to write to %1").arg(shownPath));

    // A line break would end the line and start keys or sections of its own.
    if (holdsLineBreak(rawValue))
        throw Failure(QStringLiteral("键 '%1' 的值含有换行, 不能写入 %2").arg(ansi::toUnicode(key), shownPath));
    if (holdsLineBreak(section) || holdsLineBreak(key))
        throw Failure(QStringLiteral("节名或键名含有换行, 不能写入 %1").arg(shownPath));

    const QByteArray value = stripLeadingBlanks(rawValue).toByteArray();
    QByteArray data;
    switch (readCapped(m_path, data)) {
    case ReadOutcome::Unreadable: throw refused;
    case ReadOutcome::Read:
        if (data.size() > kMaxFileBytes)
            throw refused;
        break;
    case ReadOutcome::Missing: break;
    }

    const KeyPlace place = locate(data, section, key);
    const QByteArray entry = key + '=' + value;
    QByteArray updated;
    updated.reserve(data.size() + entry.size() + section.size() + 8);
    const QByteArrayView bytes(data);
    if (place.header) {
        if (const auto &line = place.entry) {
            if (line->hasValue && line->value == value)
                return; // the key already has this value: leave the file alone
            updated.append(bytes.first(line->begin)).append(line->name).append('=').append(value).append(bytes.sliced(line->end));
        } else {
            // After the last non-blank line of the section (the header when
            // the section has nothing else).
            const Line &anchor = *place.lastInSection;
            const QByteArrayView br = lineBreakOf(bytes, anchor);
            if (anchor.next > anchor.end)
                updated.append(bytes.first(anchor.next)).append(entry).append(br).append(bytes.sliced(anchor.next));
            else
                updated.append(bytes.first(anchor.end)).append(br).append(entry).append(br).append(bytes.sliced(anchor.end));
        }
    } else {
        const QByteArrayView br = place.firstLine ? lineBreakOf(bytes, *place.firstLine) : QByteArrayView("\r\n");
        updated = data;
        if (!updated.isEmpty() && !updated.endsWith('\n') && !updated.endsWith('\r'))
            updated.append(br);
        updated.append('[').append(section).append(']').append(br).append(entry).append(br);
    }

    // Write beside the file and rename it over the old one, so that a failed
    // or interrupted write never leaves it truncated.
    // Unbuffered: a short write (disk full, file size limit) shows in the
    // count written; a buffered QSaveFile would commit the cut file.
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // Where only the file itself may be written, it is written in place.
        if (data.isEmpty() && !QFileInfo::exists(m_path))
            throw refused;
        writeInPlace(m_path, data, updated, refused);
        return;
    }
    keepModeAndOwner(out, m_path);
    if (out.write(updated) != updated.size()) {
        out.cancelWriting();
        throw refused;
    }
    if (!out.commit())
        throw refused;
}

} // namespace platform
