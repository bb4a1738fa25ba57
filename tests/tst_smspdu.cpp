/*
 * Checks the normalising of phone numbers, the encoding of outgoing messages and the decoding of
 * received ones against fixed hex strings. Most checks are table driven: Qt Test runs a slot
 * ending in _data first, then calls the slot it is named after once for each row. Texts go from
 * QString to standard strings on the way in and back again for comparison, since the sms functions
 * called here take and return those. No state is kept between rows, so any of them can be run
 * alone.
 */
#include "sms/SmsPdu.h"

#include <QtTest>

using sms::encodeSubmit;

class TestSmsPdu : public QObject
{
    Q_OBJECT

private slots:
    // Up to 20 digits pass, with one optional leading plus, and blanks around them are dropped. A
    // dash, a star or a second plus refuses the whole number instead of being filtered out, so
    // 138-0013 does not turn into 1380013.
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
        // Refusal is marked by a null QString, not merely an empty one, so refused rows must use
        // QString().
        QCOMPARE(n.has_value(), !normalised.isNull());
        if (n)
            QCOMPARE(QString::fromStdU16String(*n), normalised);
    }

    // The address field holds the digit count, a type octet (91 with a plus, 81 without) and the
    // digits swapped in pairs. +8613800138000 has 13 digits, the plus not counted, which gives 0D
    // 91 68 31 08 10 83 00 F0, where F fills the odd place.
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
        // The UDL counts octets in UCS2, so two characters give 04, but septets in GSM 7-bit:
        // hellohello has 0A, although its 70 bits pack into nine octets.
        QTest::newRow("ucs2") << QStringLiteral("10086") << QStringLiteral("你好")
                              << QByteArray("00110005810180F60008AA044F60597D") << 15;
        // The euro sign is the escape 1B followed by 65. Packing puts the lowest bit of 65 on top
        // of 1B, giving 9B, and the rest of 65, shifted right once, is 32.
        QTest::newRow("extension character takes two septets")
            << QStringLiteral("1") << QStringLiteral("€") << QByteArray("0011000181F10000AA029B32") << 11;
        QTest::newRow("empty text") << QStringLiteral("1") << QString() << QByteArray("0011000181F10000AA00") << 9;
        // U+FFFF is in neither GSM table, whatever stands for the escape.
        QTest::newRow("U+FFFF goes as UCS2")
            << QStringLiteral("1") << QString(QChar(0xFFFF)) << QByteArray("0011000181F10008AA02FFFF") << 11;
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
        // The two hex digits left out are the service centre octet 00, which is part of the hex
        // but not of the length: 50 digits give 24.
        QCOMPARE(pdu->tpduLength, static_cast<int>(pdu->hex.size() - 2) / 2);
    }

    // One message carries 140 octets, which is 160 septets or 70 UCS2 characters. An extension
    // character costs two septets, so 80 braces fill it and 81 would need 162. Longer text is
    // refused as a whole, not cut or split.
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

    // What a modem receives, decoded: PDUs as the modem simulator writes
    // them (which gammu's decoder reads the same, tests/peers), and broken
    // ones, which are unreadable, never a crash.
    void received_data()
    {
        QTest::addColumn<QString>("pdu");
        QTest::addColumn<QString>(
            "decoded"); // "report MR recipient ST time", "message sender text part/parts ref", or "unreadable"
        // 06 marks a report and FF is the reference. The time 62 21 91 01 00 50 23 swaps to
        // 26-12-19 10:00:05 with a zone of 32 quarter hours, which is +08:00. The last octet, 43,
        // is the status 67 in decimal.
        QTest::newRow("report, not obtainable, reference 255")
            << "0891683108100005F006FF0D91683108000000F1622191010050236221910100502343"
            << "report 255 +8613800000001 67 2026-12-19T10:00:05+08:00";
        QTest::newRow("report, delivered, national number")
            << "0891683108100005F006070B813108000000F2622191010050236221910100502300"
            << "report 7 13800000002 0 2026-12-19T10:00:05+08:00";
        // A message without a concatenation header counts as part 1 of 1 and has the reference -1.
        QTest::newRow("reply in UCS2") << "0891683108100005F0040D91683108000000F20008622191010050230490008BA2"
                                       << QStringLiteral("message +8613800000002 退订 1/1 -1");
        QTest::newRow("reply in GSM 7-bit") << "0891683108100005F0040D91683108000000F2000062219101005023025422"
                                            << "message +8613800000002 TD 1/1 -1";
        // Five characters take seven septets, since each brace needs an escape.
        QTest::newRow("GSM 7-bit with the extension table")
            << "0891683108100005F0040D91683108000000F20000622191010050230761F10635DEA400"
            << "message +8613800000002 ab{c} 1/1 -1";
        // The first octet 44 is 04 plus the 40 bit, which says that the user data begins with a
        // header. The UDL 20 is 32 octets: six of header, 05 00 03 2A 02 02, for reference 42 and
        // part 2 of 2, then 26 of text.
        QTest::newRow("second of two parts, UCS2") << "0891683108100005F0440B813108000000F3000862219101005023200500032A02024F1A4F"
                                                      "1A4F1A4F1A4F1A4F1A4F1A4F1A4F1A4F1A4F1A4F1A4F1A"
                                                   << QStringLiteral("message 13800000003 会会会会会会会会会会会会会 2/2 42");
        // The six header octets are 48 bits, and the text starts at the next septet boundary, one
        // fill bit later. The header thus uses 7 of the 24 septets (hex 18), leaving 17 letters,
        // and the first 61 appears shifted left as C2.
        QTest::newRow("second of two parts, GSM 7-bit after its header")
            << "0891683108100005F0440B813108000000F3000062219101005023180500032B0202C2E170381C0E87C3E170381C0E87C3"
            << "message 13800000003 aaaaaaaaaaaaaaaaa 2/2 43";
        QTest::newRow("cut short") << "0891683108100005F006FF0D9168310800"
                                   << "unreadable";
        QTest::newRow("not hexadecimal") << "08916831081000G5F0"
                                         << "unreadable";
        QTest::newRow("odd length") << "0891683108100005F"
                                    << "unreadable";
        QTest::newRow("a submit, not received") << "0011000B813108000000F20000AA0154"
                                                << "unreadable";
        // The UDL 99 claims 153 octets where four follow.
        QTest::newRow("user data longer than it is") << "0891683108100005F0040D91683108000000F200086221910100502399900080A2"
                                                     << "unreadable";
        QTest::newRow("a part 3 of 2") << "0891683108100005F0440B813108000000F300086221910100502308050003"
                                          "2A02034F1A"
                                       << "unreadable";
        QTest::newRow("a month 13") << "0891683108100005F0040D91683108000000F20008623191010050230490008BA2"
                                    << "unreadable";
        // A semi-octet above 9 is no digit (found by fuzz_received: it read
        // as the year 2116).
        QTest::newRow("a time with a digit that is none")
            << "0891683108100005F006070D91683108000000F16B2191010050236221910100502300"
            << "unreadable";
        QTest::newRow("over 200 octets") << QString(402, QLatin1Char('0')) << "unreadable";
        QTest::newRow("empty") << ""
                               << "unreadable";
    }
    void received()
    {
        QFETCH(QString, pdu);
        QFETCH(QString, decoded);
        const sms::Received r = sms::decodeReceived(pdu.toStdString());
        QString got;
        // Each kind is flattened into one string, so a row can name any outcome and a wrong kind
        // shows up as a readable difference.
        switch (r.kind) {
        case sms::Received::Kind::StatusReport:
            got = QStringLiteral("report %1 %2 %3 %4")
                      .arg(r.report.reference)
                      .arg(QString::fromStdU16String(r.report.recipient))
                      .arg(r.report.status)
                      .arg(QString::fromStdString(r.report.discharged.iso()));
            break;
        case sms::Received::Kind::Deliver:
            got = QStringLiteral("message %1 %2 %3/%4 %5")
                      .arg(QString::fromStdU16String(r.deliver.sender), QString::fromStdU16String(r.deliver.text))
                      .arg(r.deliver.part)
                      .arg(r.deliver.parts)
                      .arg(r.deliver.concatReference);
            break;
        case sms::Received::Kind::Unreadable:
            got = QStringLiteral("unreadable");
            QVERIFY(!r.why.empty());
            break;
        }
        QCOMPARE(got, decoded);
    }

    // A submit asks for a status report with TP-SRR, and only then.
    void statusReportRequest()
    {
        const auto with = encodeSubmit(u"10086", u"hi", true);
        const auto without = encodeSubmit(u"10086", u"hi", false);
        QVERIFY(with && without);
        // The substring skips the service centre octet. 31 is 11 with the 20 bit added.
        QCOMPARE(QString::fromStdString(with->hex.substr(2, 2)), QStringLiteral("31"));
        QCOMPARE(QString::fromStdString(without->hex.substr(2, 2)), QStringLiteral("11"));
    }
};

QTEST_GUILESS_MAIN(TestSmsPdu)
#include "tst_smspdu.moc"
