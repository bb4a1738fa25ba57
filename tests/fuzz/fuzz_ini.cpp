// The INI file as the programs read and write it. Whatever the file holds,
// writing one key leaves every other key reading as before, and the key
// then reads back as written.
//
// Input: a first line "<section>\t<key>\t<value>" (each mapped onto letters
// and digits, the value also onto blanks inside it), then the file.

#include "platform/core/IniFile.h"
#include "tests/fuzz/FuzzInput.h"

#include <QList>
#include <QPair>

namespace {

QByteArray mapped(const QByteArray &raw, int maxLength, bool blanksInside)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
    const int count = blanksInside ? 63 : 62;
    QByteArray out;
    for (const char c : raw.left(maxLength))
        out += letters[static_cast<unsigned char>(c) % count];
    return out.trimmed();
}

QByteArray trimmedBlanks(QByteArray s)
{
    while (!s.isEmpty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == ' ' || s.back() == '\t'))
        s.chop(1);
    return s;
}

// The section and key names the file seems to hold, found without the
// reader's help: "[name]" lines and "name=" lines.
QList<QPair<QByteArray, QByteArray>> namesIn(const QByteArray &file)
{
    QList<QPair<QByteArray, QByteArray>> names;
    QByteArray section;
    QByteArray text = file;
    text.replace('\r', '\n');
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = trimmedBlanks(raw);
        if (line.startsWith('[') && line.lastIndexOf(']') > 0) {
            section = trimmedBlanks(line.mid(1, line.lastIndexOf(']') - 1));
        } else if (!line.startsWith(';') && line.contains('=')) {
            const QByteArray key = trimmedBlanks(line.left(line.indexOf('=')));
            if (!section.isEmpty() && !key.isEmpty() && names.size() < 64)
                names.append({section, key});
        }
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray control = lineEnd < 0 ? input : input.left(lineEnd);
    const QByteArray file = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);
    const QList<QByteArray> fields = control.split('\t');
    QByteArray section = mapped(fields.value(0), 12, false);
    QByteArray key = mapped(fields.value(1), 12, false);
    const QByteArray value = mapped(fields.value(2), 300, true);
    if (section.isEmpty())
        section = "s";
    if (key.isEmpty())
        key = "k";

    const platform::IniFile ini(fuzz::inputFile(file, QStringLiteral("fuzz.ini")));
    const auto names = namesIn(file);
    QList<QByteArray> before;
    for (const auto &name : names)
        before << ini.readBytes(name.first, name.second);

    try {
        ini.writeBytes(section, key, value);
    } catch (const std::exception &e) {
        fuzz::broken("the write failed:", QString::fromUtf8(e.what()));
    }

    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool written = names[i].first.toLower() == section.toLower() && names[i].second.toLower() == key.toLower();
        if (!written && ini.readBytes(names[i].first, names[i].second) != before[i])
            fuzz::broken("another key changed:", QString::fromLatin1(names[i].first + "/" + names[i].second));
    }
    if (ini.readBytes(section, key) != value)
        fuzz::broken("the key did not read back as written:", QString::fromLatin1(section + "/" + key + "=" + value));
    return 0;
}
