#include "platform/core/Failure.h"
#include "platform/ui/ApplicationSetup.h"
#include "platform/ui/FontConfigurationAhead.h"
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

    // The font configuration read ahead of the first window changes none of
    // its fonts; waited for twice, or ended without a wait, it ends cleanly.
    void fontConfigurationReadAhead()
    {
        {
            platform::FontConfigurationAhead unwaited;
        }
        platform::FontConfigurationAhead ahead;
        ahead.wait();
        ahead.wait();
        QFont font(QStringLiteral("宋体"));
        font.setPixelSize(12);
        QVERIFY2(QFontInfo(font).family().contains(QLatin1String("WenQuanYi"))
                     || QFontInfo(font).family().contains(QLatin1String("CJK")),
                 qPrintable(QFontInfo(font).family()));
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

    // The real boxes: each opens and returns at once, without an event loop
    // of its own; a box that comes due while one is open waits for it, and
    // each continuation runs once its box is closed, in order.
    void realBoxesOpenOneAtATime()
    {
        QWidget window;
        window.show();
        QStringList seen;
        platform::showInformationBox(&window, QStringLiteral("第一"), [&] { seen << QStringLiteral("first closed"); });
        platform::askChoice(&window, QStringLiteral("第二"), {platform::Choice::No, platform::Choice::Cancel},
                            [&](platform::Choice choice) { seen << QStringLiteral("second: %1").arg(int(choice)); });
        platform::askQuestion(&window, QStringLiteral("第三"), [&](bool yes) { seen << QStringLiteral("third: %1").arg(yes); });
        QVERIFY(platform::boxesPending());
        const auto openBoxes = [] {
            QList<QMessageBox *> open;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                    open << box;
            return open;
        };
        const auto pressOnTheOpenBox = [&](const QString &text, QMessageBox::StandardButton button) {
            const QList<QMessageBox *> open = openBoxes();
            QCOMPARE(open.size(), 1);
            QCOMPARE(open.first()->text(), text);
            QCOMPARE(open.first()->windowModality(), Qt::ApplicationModal);
            QVERIFY(open.first()->button(button));
            open.first()->button(button)->click();
        };
        pressOnTheOpenBox(QStringLiteral("第一"), QMessageBox::Ok);
        QCOMPARE(seen, QStringList{QStringLiteral("first closed")});
        // Only the buttons offered, 取消 among them.
        QVERIFY(!openBoxes().first()->button(QMessageBox::Yes));
        pressOnTheOpenBox(QStringLiteral("第二"), QMessageBox::No);
        pressOnTheOpenBox(QStringLiteral("第三"), QMessageBox::Yes);
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("first closed"), QStringLiteral("second: %1").arg(int(platform::Choice::No)),
                              QStringLiteral("third: 1")}));
        QVERIFY(!platform::boxesPending());
        QTRY_COMPARE(openBoxes().size(), 0);
    }

    // A box whose window is gone never answers, and the next box still
    // opens.
    void aBoxOfAWindowThatIsGone()
    {
        auto window = std::make_unique<QWidget>();
        bool answered = false;
        platform::showInformationBox(window.get(), QStringLiteral("窗口的"), [&] { answered = true; });
        platform::showInformationBox(nullptr, QStringLiteral("下一个"));
        window.reset();
        QVERIFY(!answered);
        QTRY_VERIFY(platform::boxesPending());
        QList<QMessageBox *> open;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                open << box;
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first()->text(), QStringLiteral("下一个"));
        open.first()->button(QMessageBox::Ok)->click();
        QVERIFY(!platform::boxesPending());
    }

    void classicWindowsLook() { QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows")); }
};

QTEST_MAIN(TestApplicationSetup)
#include "tst_applicationsetup.moc"
