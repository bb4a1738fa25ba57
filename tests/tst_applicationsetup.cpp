#include "platform/ui/ApplicationSetup.h"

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

    void classicWindowsLook() { QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows")); }
};

QTEST_MAIN(TestApplicationSetup)
#include "tst_applicationsetup.moc"
