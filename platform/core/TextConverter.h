#pragma once

#include <QByteArray>

namespace platform::ansi {

// Converts byte strings between two encodings that iconv knows, for the
// code page 936 text of AnsiText.h. A converter the system does not have
// fails at once with the reason, instead of turning every text empty.
class TextConverter
{
public:
    // How many input bytes to drop where a sequence cannot be converted.
    using Skip = size_t (*)(const char *in, size_t left);

    // Throws Failure when the system cannot convert from `from` to `to`.
    TextConverter(const char *to, const char *from);
    ~TextConverter();
    TextConverter(const TextConverter &) = delete;
    TextConverter &operator=(const TextConverter &) = delete;

    // Converts the whole input; where a sequence cannot be converted, `skip`
    // tells how many input bytes to drop and `replacement` goes in their place.
    QByteArray run(const QByteArray &input, const QByteArray &replacement, Skip skip);

private:
    void *m_cd;
};

} // namespace platform::ansi
