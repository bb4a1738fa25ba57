#include "platform/core/IniFile.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <vector>

namespace platform {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

QByteArray trimBlanks(const QByteArray &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Names compare character by character in code page 936: ASCII letters
// without regard to case, double-byte characters exactly.
bool namesEqual(const QByteArray &a, const QByteArray &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const int la = ansi::charLength(a, i);
        const int lb = ansi::charLength(b, j);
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

struct Line
{
    qsizetype begin = 0;    // first byte of the line
    qsizetype end = 0;      // end of its content, before the line break
    qsizetype next = 0;     // first byte after the line break
    LineKind kind = LineKind::Blank;
    QByteArray name;        // section name or key
    QByteArray value;       // value of an entry, blanks trimmed
    bool hasValue = false;  // the entry has an "="
};

// The position of the last "]" of a header line, found character by
// character so that a trail byte 0x5D is never taken for it.
std::optional<qsizetype> closingBracket(const QByteArray &content)
{
    std::optional<qsizetype> found;
    for (qsizetype i = 1; i < content.size(); i += ansi::charLength(content, i)) {
        if (content[i] == ']')
            found = i;
    }
    return found;
}

std::vector<Line> parseLines(const QByteArray &data)
{
    std::vector<Line> lines;
    qsizetype pos = 0;
    while (pos < data.size()) {
        Line line;
        line.begin = pos;
        qsizetype e = pos;
        while (e < data.size() && data[e] != '\r' && data[e] != '\n')
            ++e;
        line.end = e;
        if (e < data.size() && data[e] == '\r' && e + 1 < data.size() && data[e + 1] == '\n')
            line.next = e + 2;
        else
            line.next = (e < data.size()) ? e + 1 : e;
        pos = line.next;

        const QByteArray content = trimBlanks(data.mid(line.begin, line.end - line.begin));
        if (content.isEmpty()) {
            line.kind = LineKind::Blank;
        } else if (content[0] == ';') {
            line.kind = LineKind::Comment;
        } else if (content[0] == '[' && closingBracket(content)) {
            line.kind = LineKind::Section;
            line.name = trimBlanks(content.mid(1, *closingBracket(content) - 1));
        } else {
            line.kind = LineKind::Entry;
            const qsizetype eq = content.indexOf('=');
            if (eq < 0) {
                line.name = content;
            } else {
                line.name = trimBlanks(content.left(eq));
                line.value = trimBlanks(content.mid(eq + 1));
                line.hasValue = true;
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Index range [first, last) of the lines of the first section with that name,
// the header line excluded; nullopt when there is none.
struct SectionRange
{
    size_t header;
    size_t first;
    size_t last;
};

std::optional<SectionRange> findSection(const std::vector<Line> &lines, const QByteArray &section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::Section || !namesEqual(lines[i].name, section))
            continue;
        size_t last = i + 1;
        while (last < lines.size() && lines[last].kind != LineKind::Section)
            ++last;
        return SectionRange{i, i + 1, last};
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const std::vector<Line> &lines, const SectionRange &range, const QByteArray &key)
{
    for (size_t i = range.first; i < range.last; ++i) {
        if (lines[i].kind == LineKind::Entry && namesEqual(lines[i].name, key))
            return i;
    }
    return std::nullopt;
}

QByteArray unquoted(const QByteArray &value)
{
    if (value.size() > 1 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.mid(1, value.size() - 2);
    return value;
}

// At most kMaxValueBytes bytes, never splitting a double-byte character.
QByteArray cutToBuffer(const QByteArray &value)
{
    if (value.size() <= IniFile::kMaxValueBytes)
        return value;
    qsizetype pos = 0;
    while (pos < value.size()) {
        const int len = ansi::charLength(value, pos);
        if (pos + len > IniFile::kMaxValueBytes)
            break;
        pos += len;
    }
    return value.left(pos);
}

QByteArray lineBreakOf(const QByteArray &data, const Line &line)
{
    if (line.next > line.end)
        return data.mid(line.end, line.next - line.end);
    return QByteArrayLiteral("\r\n");
}

enum class ReadOutcome { Missing, Read, Unreadable };

ReadOutcome readCapped(const QString &path, QByteArray &data)
{
    QFile file(path);
    if (!file.exists())
        return ReadOutcome::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return ReadOutcome::Unreadable;
    data = file.read(IniFile::kMaxFileBytes + 1);
    return ReadOutcome::Read;
}

QByteArray stripLeadingBlanks(const QByteArray &value)
{
    qsizetype b = 0;
    while (b < value.size() && isBlank(value[b]))
        ++b;
    return value.mid(b);
}

bool holdsLineBreak(const QByteArray &s)
{
    return s.contains('\r') || s.contains('\n');
}

} // namespace

IniFile::IniFile(QString fullPath) : m_path(std::move(fullPath)) {}

QByteArray IniFile::readBytes(const QByteArray &section, const QByteArray &key) const
{
    QByteArray data;
    if (readCapped(m_path, data) != ReadOutcome::Read)
        return {};
    data.truncate(kMaxFileBytes);
    const std::vector<Line> lines = parseLines(data);
    const auto range = findSection(lines, section);
    if (!range)
        return {};
    const auto index = findKey(lines, *range, key);
    if (!index)
        return {};
    return cutToBuffer(unquoted(lines[*index].value));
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
        throw Failure(QStringLiteral("The value of key '%1' holds a line break and cannot be written to %2")
                          .arg(ansi::toUnicode(key), shownPath));
    if (holdsLineBreak(section) || holdsLineBreak(key))
        throw Failure(QStringLiteral("A section or key name holds a line break and cannot be written to %1")
                          .arg(shownPath));

    const QByteArray value = stripLeadingBlanks(rawValue);
    QByteArray data;
    switch (readCapped(m_path, data)) {
    case ReadOutcome::Unreadable:
        throw refused;
    case ReadOutcome::Read:
        if (data.size() > kMaxFileBytes)
            throw refused;
        break;
    case ReadOutcome::Missing:
        break;
    }

    const std::vector<Line> lines = parseLines(data);
    const QByteArray entry = key + '=' + value;
    QByteArray updated;
    if (const auto range = findSection(lines, section)) {
        if (const auto index = findKey(lines, *range, key)) {
            const Line &line = lines[*index];
            if (line.hasValue && line.value == value)
                return;  // the key already has this value: leave the file alone
            updated = data.left(line.begin) + line.name + '=' + value + data.mid(line.end);
        } else {
            // After the last non-blank line of the section (the header when
            // the section has nothing else).
            size_t after = range->header;
            for (size_t i = range->first; i < range->last; ++i) {
                if (lines[i].kind != LineKind::Blank)
                    after = i;
            }
            const Line &anchor = lines[after];
            const QByteArray br = lineBreakOf(data, anchor);
            if (anchor.next > anchor.end)
                updated = data.left(anchor.next) + entry + br + data.mid(anchor.next);
            else
                updated = data.left(anchor.end) + br + entry + br + data.mid(anchor.end);
        }
    } else {
        const QByteArray br = lines.empty() ? QByteArrayLiteral("\r\n") : lineBreakOf(data, lines.front());
        updated = data;
        if (!updated.isEmpty() && !updated.endsWith('\n') && !updated.endsWith('\r'))
            updated += br;
        updated += '[' + section + ']' + br + entry + br;
    }

    // Write beside the file and rename it over the old one, so that a failed
    // or interrupted write never leaves it truncated; where only the file
    // itself is writable, it is written in place.
    // Unbuffered: a short write (disk full, file size limit) shows in the
    // count written; a buffered QSaveFile would commit the cut file.
    QSaveFile out(m_path);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw refused;
    if (out.write(updated) != updated.size()) {
        out.cancelWriting();
        throw refused;
    }
    if (!out.commit())
        throw refused;
}

} // namespace platform
