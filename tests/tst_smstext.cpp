/*
 * Checks the text helpers of the sms code: UTF-8 to UTF-16 and back, UTF-16 to code page 936, and
 * two small formatting functions. The conversions are table driven and compare whole results, so a
 * replacement character too many or too few fails the row. Malformed input is expected to convert
 * with replacements, not to be refused.
 */
#include "sms/AnsiCodec.h"
#include "sms/Text.h"

#include <QtTest>

// The modem library's own conversions between UTF-8 (its messages) and
// UTF-16 (the texts it encodes), checked against Qt's.
class TestSmsText : public QObject
{
    Q_OBJECT

private slots:
    void utf8ToUtf16_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("utf16");
        const QString replacement(QChar(0xFFFD));
        QTest::newRow("ascii") << QByteArray("AT+CMGS=23") << QStringLiteral("AT+CMGS=23");
        QTest::newRow("chinese") << QByteArray("调制解调器已断开") << QStringLiteral("调制解调器已断开");
        QTest::newRow("two-byte") << QByteArray("é£") << QStringLiteral("é£");
        QTest::newRow("outside the BMP, a surrogate pair")
            << QByteArray("\xF0\x9F\x98\x80") << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("stray continuation byte")
            << QByteArray("a\x80z") << (QStringLiteral("a") + replacement + QStringLiteral("z"));
        // Two octets of a three-octet sequence give one replacement, not one for each octet.
        QTest::newRow("cut short at the end") << QByteArray("a\xE8\xB0") << (QStringLiteral("a") + replacement);
        // C0 can start no valid sequence, so both octets are replaced separately, while the
        // complete but forbidden sequences in the next two rows give one replacement each.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << (replacement + replacement);
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << replacement;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << replacement;
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void utf8ToUtf16()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, utf16);
        QCOMPARE(QString::fromStdU16String(sms::utf16FromUtf8(utf8.toStdString())), utf16);
    }

    void utf16ToUtf8_data()
    {
        QTest::addColumn<QString>("utf16");
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("chinese") << QStringLiteral("发送到 10086 失败") << QByteArray("发送到 10086 失败");
        QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x98\x80") << QByteArray("\xF0\x9F\x98\x80");
        // Only the lone surrogate becomes U+FFFD, which is EF BF BD in UTF-8; the x after it must
        // survive.
        QTest::newRow("unpaired high surrogate") << QString(QChar(0xD800)) + QLatin1Char('x') << QByteArray("\xEF\xBF\xBDx");
        QTest::newRow("unpaired low surrogate") << QString(QChar(0xDC00)) << QByteArray("\xEF\xBF\xBD");
    }
    void utf16ToUtf8()
    {
        QFETCH(QString, utf16);
        QFETCH(QByteArray, utf8);
        QCOMPARE(QByteArray::fromStdString(sms::utf8FromUtf16(utf16.toStdU16String())), utf8);
    }

    // Every unit is converted as it is: a leading U+FEFF is a character of
    // the text, not a byte order mark to drop, and U+FFFE swaps nothing.
    void codePage936_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Each Chinese character becomes two bytes and ASCII stays as it is.
        QTest::newRow("chinese") << QStringLiteral("无法打开端口 COM3") << QByteArray("\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xB6\xCB\xBF\xDA COM3");
        QTest::newRow("empty") << QString() << QByteArray();
        // U+FFFE has no code here and becomes a question mark. Had it been taken for a swapped
        // byte order mark, the two characters after it would come out wrong.
        QTest::newRow("leading U+FFFE")
            << (QString(QChar(0xFFFE)) + QStringLiteral("端口")) << QByteArray("?\xB6\xCB\xBF\xDA");
    }
    void codePage936()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const std::string converted = sms::ansi::fromUnicode(text.toStdU16String());
        QCOMPARE(QByteArray::fromStdString(converted), bytes);
    }

    void trimmedAndSeconds()
    {
        // Blanks, tabs and line ends go from both ends only; the blank inside the text stays.
        QCOMPARE(sms::trimmed(" \t\r\n+CMGS: 12 \r\n"), std::string("+CMGS: 12"));
        QCOMPARE(sms::trimmed("\r\n"), std::string());
        // Milliseconds become seconds without trailing zeros in the fraction: 2050 gives 2.05, not
        // 2.050. Zeros of the whole part must stay, so 60000 gives 60.
        QCOMPARE(sms::secondsText(5000), std::string("5"));
        QCOMPARE(sms::secondsText(500), std::string("0.5"));
        QCOMPARE(sms::secondsText(2050), std::string("2.05"));
        QCOMPARE(sms::secondsText(1), std::string("0.001"));
        QCOMPARE(sms::secondsText(60000), std::string("60"));
    }
};

QTEST_GUILESS_MAIN(TestSmsText)
#include "tst_smstext.moc"
