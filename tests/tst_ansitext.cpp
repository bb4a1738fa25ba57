#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "platform/core/TextConverter.h"

#include <QtTest>

using namespace platform;

class TestAnsiText : public QObject
{
    Q_OBJECT

private slots:
    // Without a converter nothing could be measured or written right: the
    // conversion fails with its reason rather than giving empty texts.
    void missingConverterFailsLoudly()
    {
        QString message;
        try {
            ansi::TextConverter converter("NO-SUCH-CODEPAGE", "UTF-8");
            message = QString::fromUtf8(converter.run("abc", "?", [](const char *, size_t) { return size_t(1); }));
        } catch (const Failure &failure) {
            message = failure.message();
        }
        QVERIFY2(message.startsWith(QStringLiteral("系统无法把文字从 UTF-8 转换为 NO-SUCH-CODEPAGE (")), qPrintable(message));
    }

    void byteLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << QStringLiteral("abc") << 3;
        QTest::newRow("one chinese character") << QStringLiteral("短") << 2;
        QTest::newRow("35 chinese characters") << QString(35, QChar(0x77ED)) << 70;
        QTest::newRow("line break counts two") << ansi::memoText(QStringLiteral("ab\ncd")) << 6;
        QTest::newRow("full-width comma") << QStringLiteral("，") << 2;
        QTest::newRow("euro is one byte") << QStringLiteral("€") << 1;
        QTest::newRow("no cp936 form becomes one ?") << QStringLiteral("😀") << 1;
    }
    void byteLength()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QCOMPARE(ansi::byteLength(text), bytes);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("Hello, 123");
        QTest::newRow("chinese") << QStringLiteral("短信群发器V1.0");
        QTest::newRow("mixed with punctuation") << QStringLiteral("发送完成,成功发送号码:2个;");
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        QCOMPARE(ansi::toUnicode(ansi::fromUnicode(text)), text);
    }

    void unmappableBecomesQuestionMark()
    {
        QCOMPARE(ansi::fromUnicode(QStringLiteral("a😀b한c")), QByteArray("a?b?c"));
        QCOMPARE(ansi::fromUnicode(QStringLiteral("短")), QByteArray("\xB6\xCC"));
    }

    void invalidBytesBecomeQuestionMarks()
    {
        QCOMPARE(ansi::toUnicode(QByteArray("a\xFF"
                                            "b")),
                 QStringLiteral("a?b"));
        QCOMPARE(ansi::toUnicode(QByteArray("ab\xB6")), QStringLiteral("ab?")); // cut double-byte character
        QCOMPARE(ansi::toUnicode(QByteArray("a\0b", 3)), QString::fromUtf8("a\0b", 3));
    }

    void trimmed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks") << QStringLiteral("  a b  ") << QStringLiteral("a b");
        QTest::newRow("controls and line breaks") << QStringLiteral("\t\r\n a\x01\r\n") << QStringLiteral("a");
        QTest::newRow("only blanks") << QStringLiteral(" \t ") << QString();
        QTest::newRow("full-width blank stays") << QStringLiteral("\u3000a\u3000") << QStringLiteral("\u3000a\u3000");
    }
    void trimmed()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ansi::trimmed(text), expected);
    }

    void memoTextJoinsLinesWithCrLf()
    {
        QCOMPARE(ansi::memoText(QStringLiteral("ab\ncd")), QStringLiteral("ab\r\ncd"));
        QCOMPARE(ansi::memoText(QStringLiteral("ab\n")), QStringLiteral("ab\r\n"));
        QCOMPARE(ansi::memoText(QString()), QString());
    }
};

QTEST_GUILESS_MAIN(TestAnsiText)
#include "tst_ansitext.moc"
