#include "tests/support/TestFiles.h"

#include "platform/core/AnsiText.h"

QByteArray gbk(const char *utf8)
{
    return platform::ansi::fromUnicode(QString::fromUtf8(utf8));
}
