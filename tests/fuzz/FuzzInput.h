#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The fuzzers' shared helpers.
namespace fuzz {

inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// A folder of this process's own, removed at exit.
inline const QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Writes the input into `name` inside the process's folder; the readers
// under test take paths.
inline QString inputFile(const QByteArray &data, const QString &name)
{
    const QString path = folder().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

// A broken promise of the code under test: reported, then a crash, so
// that libFuzzer keeps the input.
[[noreturn]] inline void broken(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "broken: %s %s\n", what, qPrintable(detail));
    std::abort();
}

} // namespace fuzz
