/*
 * Pins down which texts convert to a 32-bit integer and which are refused, with the exact message
 * of the refusal. A table gives each text, whether it is valid and its value; one test function
 * either compares the value or expects a Failure.
 */
#include "platform/core/Failure.h"
#include "platform/core/StrToInt.h"

#include <QtTest>

class TestStrToInt : public QObject
{
    Q_OBJECT

private slots:
    // In the invalid rows the value column is a filler that conversion() never compares.
    void conversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("digit") << QStringLiteral("1") << true << 1;
        QTest::newRow("zero") << QStringLiteral("0") << true << 0;
        // Blanks are accepted in front only; the rows below refuse one behind the number, and a
        // tab in front.
        QTest::newRow("leading blanks") << QStringLiteral("   3") << true << 3;
        QTest::newRow("plus sign") << QStringLiteral("+7") << true << 7;
        QTest::newRow("minus sign") << QStringLiteral("-7") << true << -7;
        // Hex digits count in either case: 1F is 1 * 16 + 15 = 31.
        QTest::newRow("dollar hex") << QStringLiteral("$1F") << true << 31;
        QTest::newRow("x hex") << QStringLiteral("x1f") << true << 31;
        QTest::newRow("X hex") << QStringLiteral("X10") << true << 16;
        QTest::newRow("0x hex") << QStringLiteral("0x10") << true << 16;
        QTest::newRow("0X hex") << QStringLiteral("0XfF") << true << 255;
        QTest::newRow("negative hex") << QStringLiteral("-$10") << true << -16;
        QTest::newRow("max") << QStringLiteral("2147483647") << true << 2147483647;
        // 2147483648 does not fit an int, so the literal is a long long that is negated first and
        // narrowed afterwards.
        QTest::newRow("min") << QStringLiteral("-2147483648") << true << int(-2147483648LL);
        QTest::newRow("leading zeros") << QStringLiteral("007") << true << 7;
        QTest::newRow("empty") << QString() << false << 0;
        QTest::newRow("blank only") << QStringLiteral(" ") << false << 0;
        QTest::newRow("trailing blank") << QStringLiteral("1 ") << false << 0;
        QTest::newRow("letters") << QStringLiteral("COM1") << false << 0;
        // One past the largest int is refused, not wrapped round to a negative number.
        QTest::newRow("over max") << QStringLiteral("2147483648") << false << 0;
        QTest::newRow("under min") << QStringLiteral("-2147483649") << false << 0;
        QTest::newRow("sign only") << QStringLiteral("-") << false << 0;
        QTest::newRow("dollar only") << QStringLiteral("$") << false << 0;
        QTest::newRow("0x only") << QStringLiteral("0x") << false << 0;
        QTest::newRow("hex digits without prefix") << QStringLiteral("1F") << false << 0;
        QTest::newRow("decimal point") << QStringLiteral("1.0") << false << 0;
        QTest::newRow("tab before") << QStringLiteral("\t1") << false << 0;
        QTest::newRow("full-width digit") << QStringLiteral("１") << false << 0;
    }
    void conversion()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        if (valid) {
            QCOMPARE(platform::StrToInt(text), value);
            return;
        }
        try {
            platform::StrToInt(text);
            // Reached only if the call returned without throwing.
            QFAIL("accepted");
        } catch (const platform::Failure &f) {
            // The message quotes the text untrimmed, so "1 " appears with its blank inside the
            // quotes.
            QCOMPARE(f.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestStrToInt)
#include "tst_strtoint.moc"
