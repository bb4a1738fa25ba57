#include "platform/core/Failure.h"
#include "platform/ui/ApplicationSetup.h"
#include "tests/support/RecordingDialogs.h"

#include <QApplication>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

class TestApplicationSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { platform::setUpApplication(*qApp, QStringLiteral("短信群发器V1.0")); }

    void titleCaptionsTheBoxes() { QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("短信群发器V1.0")); }

    void qtTextsAreChinese()
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    void designFontsDrawChinese_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("宋体") << QStringLiteral("宋体");
        QTest::newRow("MS Sans Serif") << QStringLiteral("MS Sans Serif");
    }
    void designFontsDrawChinese()
    {
        QFETCH(QString, family);
        QFont font(family);
        font.setPixelSize(12);
        const QFontInfo info(font);
        QVERIFY2(info.family().contains(QLatin1String("WenQuanYi")) || info.family().contains(QLatin1String("CJK")),
                 qPrintable(info.family()));
        QCOMPARE(info.pixelSize(), 12);
        QVERIFY(QFontMetrics(font).inFont(QChar(0x77ED))); // 短
    }

    // Every failure a handler throws reaches the error box the same way: a
    // Failure by its message, any other exception's text read as UTF-8.
    void failuresReachTheErrorBox_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("failure") << "failure" << QStringList{QStringLiteral("error:网关不可用.")};
        QTest::newRow("other exception in Chinese") << "other" << QStringList{QStringLiteral("error:库内部故障.")};
        QTest::newRow("silent abort") << "silent" << QStringList();
    }
    void failuresReachTheErrorBox()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, boxes);
        RecordingDialogs dialogs;
        platform::runGuarded(nullptr, [&] {
            if (kind == QLatin1String("failure"))
                throw platform::Failure(QStringLiteral("网关不可用"));
            if (kind == QLatin1String("other"))
                throw std::runtime_error("库内部故障");
            throw platform::SilentAbort();
        });
        QCOMPARE(dialogs.texts(), boxes);
    }

    void classicWindowsLook() { QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows")); }
};

QTEST_MAIN(TestApplicationSetup)
#include "tst_applicationsetup.moc"
