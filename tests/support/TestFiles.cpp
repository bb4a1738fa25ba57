#include "TestFiles.h"

#include "AnsiText.h"

QByteArray gbk(const char *utf8)
{
    return platform::ansi::fromUnicode(QString::fromUtf8(utf8));
}
