#include "sms/SmsPdu.h"

#include <QtTest>

using sms::encodeSubmit;

class TestSmsPdu : public QObject
{
    Q_OBJECT

private slots:
    void numbers_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("normalised"); // null: refused
        QTest::newRow("national") << QStringLiteral("13800138000") << QStringLiteral("13800138000");
        QTest::newRow("international") << QStringLiteral("+8613800138000") << QStringLiteral("+8613800138000");
        QTest::newRow("blanks around") << QStringLiteral("  10086\t") << QStringLiteral("10086");
        QTest::newRow("20 digits") << QString(20, QLatin1Char('9')) << QString(20, QLatin1Char('9'));
        QTest::newRow("21 digits") << QString(21, QLatin1Char('9')) << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plus only") << QStringLiteral("+") << QString();
        QTest::newRow("two plus") << QStringLiteral("++1") << QString();
        QTest::newRow("dash") << QStringLiteral("138-0013") << QString();
        QTest::newRow("star and hash") << QStringLiteral("*100#") << QString();
    }
    void numbers()
    {
        QFETCH(QString, number);
        QFETCH(QString, normalised);
        const auto n = sms::normalisedNumber(number.toStdU16String());
        QCOMPARE(n.has_value(), !normalised.isNull());
        if (n)
            QCOMPARE(QString::fromStdU16String(*n), normalised);
    }

    void wholePdu_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<int>("tpduLength");
        // 00 SCA | 11 SUBMIT+VP | 00 MR | DA | 00 PID | DCS | AA VP | UDL | UD
        QTest::newRow("gsm7 hellohello") << QStringLiteral("+8613800138000") << QStringLiteral("hellohello")
                                         << QByteArray("0011000D91683108108300F00000AA0AE8329BFD4697D9EC37") << 24;
        QTest::newRow("odd national number")
            << QStringLiteral("10086") << QStringLiteral("A") << QByteArray("00110005810180F60000AA0141") << 12;
        QTest::newRow("ucs2") << QStringLiteral("10086") << QStringLiteral("你好")
                              << QByteArray("00110005810180F60008AA044F60597D") << 15;
        QTest::newRow("extension character takes two septets")
            << QStringLiteral("1") << QStringLiteral("€") << QByteArray("0011000181F10000AA029B32") << 11;
        QTest::newRow("empty text") << QStringLiteral("1") << QString() << QByteArray("0011000181F10000AA00") << 9;
        // U+FFFF is in neither GSM table, whatever stands for the escape.
        QTest::newRow("U+FFFF goes as UCS2") << QStringLiteral("1") << QString(QChar(0xFFFF))
                                             << QByteArray("0011000181F10008AA02FFFF") << 11;
    }
    void wholePdu()
    {
        QFETCH(QString, number);
        QFETCH(QString, text);
        QFETCH(QByteArray, hex);
        QFETCH(int, tpduLength);
        const auto pdu = encodeSubmit(number.toStdU16String(), text.toStdU16String());
        QVERIFY(pdu);
        QCOMPARE(QByteArray::fromStdString(pdu->hex), hex);
        QCOMPARE(pdu->tpduLength, tpduLength);
        QCOMPARE(pdu->tpduLength, static_cast<int>(pdu->hex.size() - 2) / 2);
    }

    void limits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        QTest::newRow("160 septets") << QString(160, QLatin1Char('a')) << true;
        QTest::newRow("161 septets") << QString(161, QLatin1Char('a')) << false;
        QTest::newRow("80 extension characters") << QString(80, QLatin1Char('{')) << true;
        QTest::newRow("81 extension characters") << QString(81, QLatin1Char('{')) << false;
        QTest::newRow("70 ucs2 characters") << QString(70, QChar(0x77ED)) << true;
        QTest::newRow("71 ucs2 characters") << QString(71, QChar(0x77ED)) << false;
    }
    void limits()
    {
        QFETCH(QString, text);
        QFETCH(bool, fits);
        QCOMPARE(encodeSubmit(u"10086", text.toStdU16String()).has_value(), fits);
    }
};

QTEST_GUILESS_MAIN(TestSmsPdu)
#include "tst_smspdu.moc"
