#include "platform/core/AnsiText.h"
#include "platform/core/ProgramFolder.h"
#include "platform/secrets/SecretStore.h"
#include "platform/spreadsheet/Automation.h"
#include "sender/window/NumberListEdit.h"
#include "sender/channels/Service.h"
#include "sender/window/UntSms.h"
#include "sender/settings/UntSmsControl.h"
#include "tests/support/AccessibleControls.h"
#include "tests/support/AnyHour.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/ShowSequence.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ThrowAwayKeyring.h"
#include "tests/support/Unprivileged.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSemaphore>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QWindow>
#include <QtTest>

namespace {

template<typename T = QWidget> T *control(QWidget &window, const char *name)
{
    auto *w = window.findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("control %s not found", name);
    return w;
}

// A memo's text; the number list's as the program reads it, without the
// breaks it keeps after its commas.
QString memo(QWidget &window, const char *name)
{
    if (auto *numbers = qobject_cast<NumberListEdit *>(control<QWidget>(window, name)))
        return numbers->numbers();
    return control<QPlainTextEdit>(window, name)->toPlainText();
}

QString edit(QWidget &window, const char *name)
{
    return control<QLineEdit>(window, name)->text();
}

// What the balance query at show says when msm.ini names no endpoint.
const QString kNoEndpoint = QStringLiteral("error:No WSDL or URL property was set in the THTTPRIO component. "
                                           "You must set the WSDL or URL property before invoking the Web Service.");

// A spreadsheet application whose workbook opens when the test says so,
// with `members` member rows, every one marked.
class SlowWorkbook : public platform::spreadsheet::AutomationServers,
                     public platform::spreadsheet::Application,
                     public platform::spreadsheet::Workbooks,
                     public platform::spreadsheet::Workbook,
                     public platform::spreadsheet::Worksheet
{
public:
    explicit SlowWorkbook(int members) : m_members(members) {}
    QSemaphore mayOpen;

    static QString number(int row) { return QStringLiteral("139%1").arg(row, 8, 10, QLatin1Char('0')); }
    QString list() const
    {
        QStringList numbers;
        for (int row = 2; row <= m_members + 1; ++row)
            numbers << number(row);
        return numbers.join(QLatin1Char(','));
    }

    std::shared_ptr<Application> attach(const QString &) override { throw platform::Failure(QStringLiteral("none")); }
    std::shared_ptr<Application> start(const QString &) override
    {
        return std::shared_ptr<Application>(std::shared_ptr<void>(), this);
    }
    Workbooks &WorkBooks() override { return *this; }
    void Quit() override {}
    void Open(const QString &) override { mayOpen.acquire(); }
    int Count() override { return 1; }
    Workbook &Item(int) override { return *this; }
    Worksheet &WorkSheets(int) override { return *this; }
    void Close(bool) override {}
    void activate() override {}
    QString text(int row, int column) override
    {
        if (row > m_members + 1)
            return QString();
        return column == 1 ? number(row) : column == 2 ? QStringLiteral("会员") : column == 9 ? QStringLiteral("是") : QString();
    }
    platform::spreadsheet::CellValue value(int row, int column) override
    {
        return {platform::spreadsheet::CellValue::Kind::Text, text(row, column), 0};
    }

private:
    int m_members;
};

// Ostrel's window over a slow workbook of `members` rows, shown. Whatever
// the test does, the workbook opens before the window (which waits for its
// import) goes.
struct WindowOverSlowWorkbook
{
    explicit WindowOverSlowWorkbook(int members) : workbook(members)
    {
        platform::spreadsheet::setAutomationServersForTesting(&workbook);
        window.show();
    }
    ~WindowOverSlowWorkbook() { workbook.mayOpen.release(1000); }

    SlowWorkbook workbook;
    FakeSecretStore store;
    RecordingDialogs dialogs;
    Tsmsdp window{store, SmsLibrary{}};
};

} // namespace

class TestSmsdpWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_outer;
    QString m_folder; // the program folder of the window under test
    QString ini() const { return m_folder + QStringLiteral("/msm.ini"); }
    QString defaultWorkbook() const { return m_folder + QStringLiteral("/Xls/会员记录.xls"); }

private slots:
    void initTestCase()
    {
        RegisterService1Soap();
        sendAtAnyHour();
    }
    void init()
    {
        m_outer = std::make_unique<QTemporaryDir>();
        QFile::setPermissions(m_outer->path(), QFile::Permissions(0x7755));
        m_folder = m_outer->filePath(QStringLiteral("程序"));
        QVERIFY(QDir().mkdir(m_folder));
        platform::setProgramFolderForTesting(m_folder);
        SenderSettings = {};
    }
    void cleanup()
    {
        platform::setProgramFolderForTesting(QString());
        platform::spreadsheet::setAutomationServersForTesting(nullptr);
        QFile::setPermissions(m_folder, QFile::Permissions(0x7700));
        m_outer.reset();
    }

    // --- the window as laid out -------------------------------------------

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text"); // null: a control without text
        auto row = [](const char *name, const char *parent, int x, int y, int w, int h, const char16_t *text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << QRect(x, y, w, h)
                                << (text ? QString::fromUtf16(text) : QString());
        };
        row("Label1", "Panel1", 8, 24, 48, 12, u"端口号：");
        row("MsmPort", "Panel1", 63, 21, 41, 20, u"");
        row("Label2", "Panel1", 112, 24, 192, 12, u"注：0为红外接口，1,2,3,...为串口");
        row("GroupBox1", "Panel1", 8, 48, 305, 89, u"连接GSM MODEM");
        row("Label3", "GroupBox1", 8, 16, 257, 33, u"");
        row("Button1", "GroupBox1", 64, 56, 75, 20, u"连接");
        row("Button2", "GroupBox1", 160, 56, 75, 20, u"断开");
        row("GroupBox2", "Panel1", 8, 144, 305, 189, u"发送短信");
        row("Label4", "GroupBox2", 8, 16, 120, 12, u"短信内容 最大60-70字");
        row("Memo1", "GroupBox2", 8, 32, 281, 65, nullptr);
        row("Label5", "GroupBox2", 10, 115, 60, 12, u"手机号码：");
        row("Edit3", "GroupBox2", 72, 112, 217, 21, u"");
        row("Label19", "GroupBox2", 10, 145, 185, 13, u"");
        row("Button3", "GroupBox2", 200, 139, 89, 25, u"发送");
        row("Label17", "GroupBox2", 7, 165, 217, 20, u"");
        row("GroupBox3", "Panel2", 4, 3, 321, 63, u"账号");
        row("Label6", "GroupBox3", 16, 22, 31, 13, u"账号:");
        row("euid", "GroupBox3", 51, 18, 73, 21, u"");
        row("Label7", "GroupBox3", 128, 22, 33, 13, u"密码:   ");
        row("epwd", "GroupBox3", 166, 18, 85, 21, u"");
        row("Label8", "GroupBox3", 16, 44, 265, 13, u"");
        row("GroupBox4", "Panel2", 4, 72, 319, 222, u"发短信");
        row("Label9", "GroupBox4", 8, 14, 201, 13, u"手机号码（多个号用 , 逗号分隔）");
        row("emobno", "GroupBox4", 8, 32, 304, 65, nullptr);
        row("Label10", "GroupBox4", 8, 100, 153, 13, u"短信内容 最大60-70字");
        row("econtent", "GroupBox4", 8, 120, 304, 57, nullptr);
        row("Label16", "GroupBox4", 10, 184, 185, 13, u"");
        row("Button6", "GroupBox4", 200, 190, 113, 24, u"发送短信");
        row("service_url", "Panel2", 137, 401, 208, 21, u"");
        row("Bevel1", "Panel3", 1, 3, 324, 205, nullptr);
        row("Label12", "Panel3", 9, 24, 57, 14, u"端口号：");
        row("portEdit", "Panel3", 61, 21, 218, 21, u"");
        row("Label13", "Panel3", 21, 66, 41, 14, u"账号:");
        row("accountEdit", "Panel3", 62, 64, 218, 21, u"");
        row("Label14", "Panel3", 22, 116, 57, 14, u"密码:   ");
        row("PswEdit", "Panel3", 61, 112, 217, 21, u"");
        row("Label15", "Panel3", 18, 145, 92, 15, u"Excel 路径: ");
        row("LbButton3", "Panel3", 106, 141, 55, 23, u"选择");
        row("xlsfilePath", "Panel3", 21, 173, 257, 21, u"");
        row("LbButton2", "Panel3", 268, 216, 55, 22, u"保存");
        row("WebServiceEdit", "Panel3", 32, 416, 259, 21, u"");
        row("Button4", "smsdp", 248, 368, 75, 25, u"退出");
        row("Panel1", "TabSheet1", 0, 0, 325, 335, nullptr);
        row("Panel2", "TabSheet2", 0, 0, 325, 335, nullptr);
        row("Panel3", "TabSheet3", 0, 0, 325, 335, nullptr);
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        window.setObjectName(QStringLiteral("smsdp"));
        auto *w = window.findChild<QWidget *>(name);
        QVERIFY2(w, "no control of that name");
        QCOMPARE(w->parentWidget()->objectName(), parent);
        auto *label = qobject_cast<QLabel *>(w);
        if (label && label->property("autoSize").toBool()) {
            // Sizes itself to its text: placed as designed, never clipped.
            QCOMPARE(w->pos(), geometry.topLeft());
            QVERIFY(w->width() >= label->sizeHint().width());
            QVERIFY(w->height() >= label->sizeHint().height());
        } else {
            QCOMPARE(w->geometry(), geometry);
        }
        QString shown;
        if (label)
            shown = label->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            shown = b->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            shown = g->title();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            shown = e->text();
        else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
            shown = m->toPlainText();
        if (!text.isNull())
            QCOMPARE(shown, text);
    }

    // Screen readers and black-box tools find every control by the caption
    // the operator reads beside it.
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("modem numbers") << "Edit3" << QStringLiteral("手机号码");
        QTest::newRow("modem text") << "Memo1" << QStringLiteral("短信内容");
        QTest::newRow("modem send") << "Button3" << QStringLiteral("发送");
        QTest::newRow("web numbers") << "emobno" << QStringLiteral("手机号码");
        QTest::newRow("web text") << "econtent" << QStringLiteral("短信内容");
        QTest::newRow("web send") << "Button6" << QStringLiteral("发送短信");
        QTest::newRow("workbook path") << "xlsfilePath" << QStringLiteral("Excel 路径");
    }
    void accessibleNames()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        QCOMPARE(accessibleText(window.findChild<QWidget *>(control), QAccessible::Name), name);
    }
    // A label whose text changes (the connection result, the balance, the
    // counts, the progress) is heard by what it shows: its text is its
    // name, and its role is in its description. (That each change is
    // announced is checked over AT-SPI, where a screen reader hears it.)
    void liveLabelsSpeakWhatTheyShow_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("description");
        QTest::newRow("connection result") << "Label3" << QStringLiteral("连接GSM MODEM的结果");
        QTest::newRow("balance") << "Label8" << QStringLiteral("短信网关账户的余额");
        QTest::newRow("web count") << "Label16" << QStringLiteral("网站群发短信内容的字符数");
        QTest::newRow("modem progress") << "Label17" << QStringLiteral("短信猫发送的进度");
        QTest::newRow("modem count") << "Label19" << QStringLiteral("短信猫短信内容的字符数");
    }
    void liveLabelsSpeakWhatTheyShow()
    {
        QFETCH(QString, control);
        QFETCH(QString, description);
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        auto *label = window.findChild<QLabel *>(control);
        QCOMPARE(accessibleText(label, QAccessible::Name), QString()); // empty: nothing to hear
        label->setText(QStringLiteral("当前余额:12.50元"));
        QCOMPARE(accessibleText(label, QAccessible::Name), QStringLiteral("当前余额:12.50元"));
        QCOMPARE(accessibleText(label, QAccessible::Description), description);
    }

    void countsAreHeardAsTheOperatorTypes()
    {
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        QTest::keyClicks(window.findChild<QPlainTextEdit *>(QStringLiteral("Memo1")), QStringLiteral("ab"));
        QTest::keyClicks(window.findChild<QPlainTextEdit *>(QStringLiteral("econtent")), QStringLiteral("abc"));
        QCOMPARE(accessibleText(window.findChild<QLabel *>(QStringLiteral("Label19")), QAccessible::Name),
                 QStringLiteral("字符数:2"));
        QCOMPARE(accessibleText(window.findChild<QLabel *>(QStringLiteral("Label16")), QAccessible::Name),
                 QStringLiteral("字符数:3"));
    }

    void everyControlHasAnAccessibleNameAndDescription()
    {
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        // The live labels are heard by their text, empty or not: see
        // liveLabelsSpeakWhatTheyShow.
        const QStringList missing = controlsWithoutAccessibleTexts(&window, {});
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    }

    void windowAndTabs()
    {
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QCOMPARE(window.windowTitle(), QStringLiteral("短信群发"));
        QCOMPARE(window.pos(), QPoint(314, 118));
        QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        auto *tabs = control<QTabWidget>(window, "PageControl1");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("短信猫"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("网站群发"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("系统设置"));
        QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("TabSheet1"));
        QCOMPARE(tabs->geometry(), QRect(0, 0, 333, 363));

        QVERIFY(showAndWait(window));
        QCOMPARE(tabs->currentIndex(), 1);
        window.resize(500, 400);
        QCOMPARE(tabs->geometry(), QRect(0, 0, 500, 363));
    }

    void appearance()
    {
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QCOMPARE(window.font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(window.font().pointSize(), 8);
        for (const char *name :
             {"Label1", "MsmPort", "Label2", "Label3", "Button1", "Button2", "Label4", "Memo1", "Label5", "Button3", "Label8"}) {
            QCOMPARE(control(window, name)->font().family(), QStringLiteral("宋体"));
            QCOMPARE(control(window, name)->font().pointSize(), 9); // 12 pixels
        }
        QVERIFY(control(window, "Label8")->font().bold());
        QVERIFY(control<QLineEdit>(window, "euid")->isReadOnly());
        QVERIFY(control<QLineEdit>(window, "epwd")->isReadOnly());
        QCOMPARE(control<QLineEdit>(window, "epwd")->echoMode(), QLineEdit::Password);
        QCOMPARE(control<QLineEdit>(window, "PswEdit")->echoMode(), QLineEdit::Password);
        QCOMPARE(control<QLineEdit>(window, "portEdit")->echoMode(), QLineEdit::Normal);
        QVERIFY(control(window, "Label12")->styleSheet().contains(QLatin1String("14px")));
        QVERIFY(control(window, "Label17")->styleSheet().contains(QLatin1String("bold 19px")));
    }

    // The keyboard cycle as the operator meets it with the Tab key: the tab
    // control, "退出", then the active tab's own order, and round again;
    // Shift+Tab goes the same way back.
    void keyboardCycle_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("cycle");
        QTest::addColumn<bool>("tabsLater"); // the hidden tabs built after the show, as the program does
        const QStringList window = {"PageControl1", "Button4"};
        for (const bool later : {false, true}) {
            const char *const suffix = later ? ", tabs built after the show" : "";
            QTest::addRow("modem tab%s", suffix)
                << 0 << window + QStringList{"MsmPort", "Button1", "Button2", "Edit3", "Button3", "Memo1"} << later;
            QTest::addRow("web tab%s", suffix)
                << 1 << window + QStringList{"euid", "epwd", "emobno", "econtent", "Button6"} << later;
            QTest::addRow("settings tab%s", suffix)
                << 2 << window + QStringList{"portEdit", "accountEdit", "PswEdit", "LbButton2", "xlsfilePath", "LbButton3"}
                << later;
        }
    }
    void keyboardCycle()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, cycle);
        QFETCH(bool, tabsLater);
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{}, nullptr,
                      tabsLater ? Tsmsdp::HiddenTabs::BuiltAfterTheShow : Tsmsdp::HiddenTabs::BuiltWithTheWindow);
        QVERIFY(showAndWait(window));
        QTRY_VERIFY(window.hiddenTabsBuilt());
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *pages = control<QTabWidget>(window, "PageControl1");
        pages->setCurrentIndex(tab);
        pages->setFocus(Qt::TabFocusReason);
        // The name of the control that has the focus; the tab control's own
        // tab bar counts as the tab control.
        const auto focused = [&]() -> QString {
            QWidget *w = QApplication::focusWidget();
            if (!w)
                return QStringLiteral("<none>");
            if (qobject_cast<QTabBar *>(w) && w->parentWidget() == pages)
                return QStringLiteral("PageControl1");
            return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        };
        QStringList forward;
        for (int i = 0; i <= cycle.size(); ++i) {
            forward << focused();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(forward, cycle + QStringList{cycle.first()});
        pages->setFocus(Qt::BacktabFocusReason);
        QStringList backward;
        for (int i = 0; i <= cycle.size(); ++i) {
            backward << focused();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        }
        QStringList reversed{cycle.first()};
        for (qsizetype i = cycle.size() - 1; i >= 0; --i)
            reversed << cycle.at(i);
        QCOMPARE(backward, reversed);
        QCOMPARE(control(window, "service_url")->focusPolicy(), Qt::NoFocus);
        QCOMPARE(control(window, "WebServiceEdit")->focusPolicy(), Qt::NoFocus);
    }

    // The program builds the two tabs that are not shown at first after the
    // show: once built, they are what the window built with them has, down
    // to the last property an operator or a screen reader meets, filled by
    // the same show sequence; the lists' import and the password's lookup
    // that come while they are not yet built reach them too.
    void hiddenTabsBuiltAfterTheShowAreAsBuiltWithTheWindow_data()
    {
        QTest::addColumn<bool>("membersFirst"); // the import answers before the tabs are built
        QTest::newRow("tabs built, then the members") << false;
        QTest::newRow("members, then the tabs built") << true;
    }
    void hiddenTabsBuiltAfterTheShowAreAsBuiltWithTheWindow()
    {
        QFETCH(bool, membersFirst);
        QDir().mkpath(QFileInfo(defaultWorkbook()).path());
        QVERIFY(QFile::copy(QStringLiteral(OFFICE_FIXTURES "/members.xls"), defaultWorkbook()));
        const QByteArray settings =
            "[InitParams]\r\nMsmPor=2\r\naccount=demo\r\npsw=plain\r\nwsdl=http://127.0.0.1:1/s\r\nxlsfilePath=\r\n";
        writeAll(ini(), settings);
        const auto described = [](Tsmsdp &window) {
            QMap<QString, QString> out;
            for (QWidget *w : window.findChildren<QWidget *>()) {
                if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                    continue;
                const QRect g = w->geometry();
                const QFont f = w->font();
                QStringList d{QString::fromLatin1(w->metaObject()->className()),
                              w->parentWidget() ? w->parentWidget()->objectName() : QString(),
                              QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()),
                              f.family(),
                              QString::number(f.pointSize()),
                              QString::number(f.pixelSize()),
                              QString::number(f.bold()),
                              accessibleText(w, QAccessible::Name),
                              accessibleText(w, QAccessible::Description),
                              w->toolTip(),
                              w->styleSheet(),
                              QString::number(w->isEnabled()),
                              QString::number(w->isVisibleTo(w->window())),
                              QString::number(w->focusPolicy())};
                if (auto *label = qobject_cast<QLabel *>(w))
                    d << label->text();
                if (auto *button = qobject_cast<QAbstractButton *>(w))
                    d << button->text();
                if (auto *line = qobject_cast<QLineEdit *>(w))
                    d << line->text() << line->placeholderText() << QString::number(line->isReadOnly())
                      << QString::number(line->echoMode()) << QString::number(line->maxLength());
                if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
                    d << memo->toPlainText() << memo->placeholderText() << QString::number(memo->isReadOnly());
                out.insert(w->objectName(), d.join(QLatin1String(" | ")));
            }
            return out;
        };
        QMap<QString, QString> withTheWindow;
        {
            FakeSecretStore store;
            RecordingDialogs dialogs;
            Tsmsdp window(store, SmsLibrary{});
            QVERIFY(window.hiddenTabsBuilt());
            QVERIFY(showAndWait(window));
            withTheWindow = described(window);
        }
        writeAll(ini(), settings); // as before the first show's fallback
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{}, nullptr, Tsmsdp::HiddenTabs::BuiltAfterTheShow);
        QVERIFY(!window.hiddenTabsBuilt());
        QVERIFY(!window.findChild<QWidget *>(QStringLiteral("MsmPort")));
        window.show();
        if (membersFirst)
            QTRY_VERIFY(!control<QPlainTextEdit>(window, "emobno")->isReadOnly());
        QVERIFY(QTest::qWaitFor([&] { return !window.showSequenceRunning(); }, 30000));
        QTRY_VERIFY(window.hiddenTabsBuilt());
        QCOMPARE(described(window), withTheWindow);
        QCOMPARE(edit(window, "Edit3"), QStringLiteral("13800000001,13800000004,13800000005"));
        QCOMPARE(edit(window, "MsmPort"), QStringLiteral("2"));
        QCOMPARE(edit(window, "xlsfilePath"), QString()); // as read, before the fallback
        QCOMPARE(window.findChildren<QFrame *>(QStringLiteral("Panel1")).size(), 1);
    }

    // A switch to a tab not yet built builds it at once, filled as far as
    // the show sequence came; what comes later (the member list) reaches it.
    void switchingToAHiddenTabBuildsIt()
    {
        QDir().mkpath(QFileInfo(defaultWorkbook()).path());
        QVERIFY(QFile::copy(QStringLiteral(OFFICE_FIXTURES "/members.xls"), defaultWorkbook()));
        writeAll(ini(), "[InitParams]\r\nMsmPor=3\r\naccount=demo\r\npsw=plain\r\n");
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{}, nullptr, Tsmsdp::HiddenTabs::BuiltAfterTheShow);
        window.show(); // the show sequence has run; nothing else has yet
        QVERIFY(!window.hiddenTabsBuilt());
        control<QTabWidget>(window, "PageControl1")->setCurrentIndex(0);
        QVERIFY(window.hiddenTabsBuilt());
        QCOMPARE(edit(window, "MsmPort"), QStringLiteral("3"));
        QCOMPARE(edit(window, "accountEdit"), QStringLiteral("demo"));
        QCOMPARE(edit(window, "PswEdit"), QStringLiteral("plain"));
        QVERIFY(control<QLineEdit>(window, "Edit3")->isReadOnly()); // the members are being read
        QCOMPARE(control<QLineEdit>(window, "Edit3")->placeholderText(), QStringLiteral("正在导入会员记录…"));
        QVERIFY(QTest::qWaitFor([&] { return !window.showSequenceRunning(); }, 30000));
        QCOMPARE(edit(window, "Edit3"), QStringLiteral("13800000001,13800000004,13800000005"));
        QVERIFY(!control<QLineEdit>(window, "Edit3")->isReadOnly());
        QTest::qWait(20); // the build asked for at the show finds them built
        QCOMPARE(window.findChildren<QFrame *>(QStringLiteral("Panel1")).size(), 1);
        QCOMPARE(window.findChildren<QFrame *>(QStringLiteral("Panel3")).size(), 1);
    }

    void endpointHoldersAreNeverSeen()
    {
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        for (const char *name : {"service_url", "WebServiceEdit"}) {
            QWidget *w = control(window, name);
            QVERIFY(w->y() >= w->parentWidget()->height());
        }
    }

    // --- show sequence ------------------------------------------------------

    void firstStartWithoutSettingsFile()
    {
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        for (const char *name : {"portEdit", "MsmPort", "accountEdit", "euid", "PswEdit", "epwd", "WebServiceEdit", "service_url",
                                 "xlsfilePath", "Edit3"})
            QCOMPARE(edit(window, name), QString());
        QCOMPARE(memo(window, "emobno"), QString());
        QCOMPARE(readAll(ini()), gbk("[InitParams]\r\nxlsfilePath=") + platform::ansi::fromUnicode(defaultWorkbook()) + "\r\n");
        QCOMPARE(SenderSettings.xlsfilePath, defaultWorkbook());
        QVERIFY(!window.modemConnected());
        QVERIFY(!window.Sending());
        // The balance query has no endpoint; its box follows the import.
        QCOMPARE(dialogs.texts(), QStringList{kNoEndpoint});
    }

    void settingsFillEveryTab()
    {
        const QString book = m_folder + QStringLiteral("/members.xls");
        writeAll(book, "x");
        writeAll(
            ini(),
            platform::ansi::fromUnicode(
                QStringLiteral(
                    "[InitParams]\r\nMsmPor=2\r\naccount=demo\r\npsw=plain\r\nwsdl=http://127.0.0.1:1/s\r\nxlsfilePath=%1\r\n")
                    .arg(book)));
        const QByteArray before = readAll(ini());
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        QCOMPARE(edit(window, "portEdit"), QStringLiteral("2"));
        QCOMPARE(edit(window, "MsmPort"), QStringLiteral("2"));
        QCOMPARE(edit(window, "accountEdit"), QStringLiteral("demo"));
        QCOMPARE(edit(window, "euid"), QStringLiteral("demo"));
        QCOMPARE(edit(window, "PswEdit"), QStringLiteral("plain"));
        QCOMPARE(edit(window, "epwd"), QStringLiteral("plain"));
        QCOMPARE(edit(window, "WebServiceEdit"), QStringLiteral("http://127.0.0.1:1/s"));
        QCOMPARE(edit(window, "service_url"), QStringLiteral("http://127.0.0.1:1/s"));
        QCOMPARE(edit(window, "xlsfilePath"), book);
        QCOMPARE(readAll(ini()), before); // an existing workbook: nothing written
    }

    void workbookFallback_data()
    {
        QTest::addColumn<QString>("named"); // relative to the program folder; "" for empty
        QTest::addColumn<bool>("makeFolder");
        QTest::newRow("missing file") << QStringLiteral("gone.xls") << false;
        QTest::newRow("folder instead of file") << QStringLiteral("adir.xls") << true;
        QTest::newRow("empty path") << QString() << false;
    }
    void workbookFallback()
    {
        QFETCH(QString, named);
        QFETCH(bool, makeFolder);
        const QString path = named.isEmpty() ? QString() : m_folder + QLatin1Char('/') + named;
        if (makeFolder)
            QVERIFY(QDir().mkdir(path));
        writeAll(ini(), "[InitParams]\r\naccount=a\r\nxlsfilePath=" + platform::ansi::fromUnicode(path) + "\r\n");
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        QCOMPARE(edit(window, "xlsfilePath"), path); // still the value read from the file
        QCOMPARE(SenderSettings.xlsfilePath, defaultWorkbook());
        QCOMPARE(readAll(ini()),
                 QByteArray("[InitParams]\r\naccount=a\r\nxlsfilePath=") + platform::ansi::fromUnicode(defaultWorkbook())
                     + "\r\n");
        QCOMPARE(edit(window, "Edit3"), QString());
        QCOMPARE(memo(window, "emobno"), QString());
        QCOMPARE(dialogs.texts(), QStringList{kNoEndpoint});
    }

    // The show sequence fills both number lists with the marked members of
    // the workbook, the default one or the one msm.ini names.
    void membersFillBothNumberLists_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("named"); // msm.ini names it; else it is the default workbook
        QTest::newRow("default workbook (.xls)") << "members.xls" << false;
        QTest::newRow("named .xlsx") << "members.xlsx" << true;
    }
    void membersFillBothNumberLists()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, named);
        const QString book = named ? m_folder + QStringLiteral("/名单.") + QFileInfo(fixture).suffix() : defaultWorkbook();
        QDir().mkpath(QFileInfo(book).path());
        QVERIFY(QFile::copy(QStringLiteral(OFFICE_FIXTURES "/") + fixture, book));
        writeAll(ini(),
                 "[InitParams]\r\naccount=a\r\nxlsfilePath=" + (named ? platform::ansi::fromUnicode(book) : QByteArray())
                     + "\r\n");
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        const QString members = QStringLiteral("13800000001,13800000004,13800000005");
        QCOMPARE(edit(window, "Edit3"), members);
        QCOMPARE(memo(window, "emobno"), members);
        QCOMPARE(dialogs.texts(), QStringList{kNoEndpoint}); // the import shows nothing
        QCOMPARE(control<QWidget>(window, "Edit3")->toolTip(), QString());
    }

    // A workbook that cannot be read leaves both lists empty without a box;
    // their tooltip says why.
    void failedImportSaysWhyInTheListsTooltip_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason"); // %1: the workbook
        QTest::newRow("cut in half") << "truncated" << QStringLiteral("工作簿 %1 已损坏或不是 Excel 97-2003 工作簿");
        QTest::newRow("text, not a workbook") << "text" << QStringLiteral("工作簿 %1 已损坏或不是 Excel 97-2003 工作簿");
    }
    void failedImportSaysWhyInTheListsTooltip()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        QDir().mkpath(QFileInfo(defaultWorkbook()).path());
        QByteArray data = readAll(QStringLiteral(OFFICE_FIXTURES "/members.xls"));
        if (damage == QLatin1String("truncated"))
            data.truncate(data.size() / 2);
        else
            data = "手机号码,姓名\n13800000001,张三\n";
        writeAll(defaultWorkbook(), data);
        writeAll(ini(), "[InitParams]\r\naccount=a\r\n");
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        QCOMPARE(edit(window, "Edit3"), QString());
        QCOMPARE(memo(window, "emobno"), QString());
        QCOMPARE(dialogs.texts(), QStringList{kNoEndpoint}); // no box of the import's own
        const QString why = QStringLiteral("会员记录没有导入: ") + reason.arg(defaultWorkbook());
        QVERIFY2(control<QWidget>(window, "Edit3")->toolTip().startsWith(why),
                 qPrintable(control<QWidget>(window, "Edit3")->toolTip()));
        QCOMPARE(control<QWidget>(window, "emobno")->toolTip(), control<QWidget>(window, "Edit3")->toolTip());
    }

    // The window shows at once and answers while the members are read; the
    // lists wait, read-only, and say why they are empty; a send meanwhile is
    // refused with a box, never made to half a list; the balance comes after
    // the lists.
    void showsAtOnceWhileMembersAreRead()
    {
        WindowOverSlowWorkbook shown(3);
        auto &[workbook, store, dialogs, window] = shown;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.showSequenceRunning());
        for (const char *name : {"Edit3", "emobno"}) {
            QWidget *list = control(window, name);
            QVERIFY(list->property("readOnly").toBool());
            QCOMPARE(list->property("placeholderText").toString(), QStringLiteral("正在导入会员记录…"));
            // What a screen reader hears, which reads no placeholder.
            QCOMPARE(list->accessibleDescription(), QStringLiteral("正在导入会员记录…"));
        }
        control<QAbstractButton>(window, "Button3")->click();
        control<QAbstractButton>(window, "Button6")->click();
        const QString refused = QStringLiteral("information:正在导入会员记录, 请导入完成后再发送!");
        QCOMPARE(dialogs.texts(), (QStringList{refused, refused}));

        workbook.mayOpen.release();
        QTRY_VERIFY_WITH_TIMEOUT(!window.showSequenceRunning(), 10000);
        QCOMPARE(edit(window, "Edit3"), workbook.list());
        QCOMPARE(memo(window, "emobno"), workbook.list());
        for (const char *name : {"Edit3", "emobno"}) {
            QVERIFY(!control(window, name)->property("readOnly").toBool());
            QCOMPARE(control(window, name)->property("placeholderText").toString(), QString());
        }
        QCOMPARE(control(window, "Edit3")->accessibleDescription(), QStringLiteral("用短信猫发送的手机号码, 多个号用逗号分隔"));
        QCOMPARE(control(window, "emobno")->accessibleDescription(), QStringLiteral("网站群发的手机号码, 多个号用逗号分隔"));
        QCOMPARE(dialogs.texts(), (QStringList{refused, refused, kNoEndpoint}));
    }

    // Closed while the members are read: the import ends on its own, and a
    // closed window asks no balance.
    void closedWhileMembersAreRead()
    {
        WindowOverSlowWorkbook shown(3);
        auto &[workbook, store, dialogs, window] = shown;
        QVERIFY(window.close());
        workbook.mayOpen.release();
        QTRY_VERIFY_WITH_TIMEOUT(!window.showSequenceRunning(), 10000);
        QCOMPARE(dialogs.texts(), QStringList());
    }

    // A shop's list, 21,667 numbers in one line of 260 KB: whole in both
    // lists (a line edit cuts at 32767 characters unless told otherwise),
    // laid out in one pass, and a key press changes only what it typed.
    // (How fast that is, beside a plain memo, bench/number-list measures.)
    void wholeShopListInBothLists()
    {
        WindowOverSlowWorkbook shown(21667);
        auto &[workbook, store, dialogs, window] = shown;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        control<QTabWidget>(window, "PageControl1")->setCurrentIndex(1);
        workbook.mayOpen.release();
        QTRY_VERIFY_WITH_TIMEOUT(!window.showSequenceRunning(), 20000);
        window.grab(); // lays out and paints the web tab, the memo with it
        control(window, "Edit3")->grab();
        QCOMPARE(edit(window, "Edit3").size(), workbook.list().size());
        QCOMPARE(edit(window, "Edit3"), workbook.list());
        QCOMPARE(memo(window, "emobno"), workbook.list());
        auto *memoList = control<QPlainTextEdit>(window, "emobno");
        // One line, one block: laid out in one pass, breaking at the breaks
        // after the commas or anywhere, never by words (which took seconds).
        QCOMPARE(memoList->document()->blockCount(), 1);
        QCOMPARE(memoList->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        memoList->setFocus();
        QTest::keyClick(memoList, Qt::Key_End, Qt::ControlModifier);
        // Each key changes the characters it typed (a comma with its
        // break), not the list around them.
        struct Change
        {
            int removed;
            int added;
        };
        QList<Change> changes;
        const auto watch = connect(memoList->document(), &QTextDocument::contentsChange, [&changes](int, int removed, int added) {
            changes << Change{removed, added};
        });
        for (const QChar key : QStringLiteral(",13900000000")) {
            changes.clear();
            QTest::keyClick(memoList, key.toLatin1());
            QCoreApplication::processEvents(); // the breaks are kept after the edit
            memoList->grab();
            QVERIFY2(!changes.isEmpty() && changes.size() <= 2, qPrintable(QString::number(changes.size())));
            for (const Change &change : changes)
                QVERIFY2(change.removed <= 2 && change.added <= 2,
                         qPrintable(QStringLiteral("%1 removed, %2 added").arg(change.removed).arg(change.added)));
            QCOMPARE(memoList->document()->blockCount(), 1);
        }
        disconnect(watch);
        // The list breaks after its commas, never inside a number.
        QCoreApplication::processEvents();
        const QTextBlock block = memoList->document()->firstBlock();
        const QTextLayout *layout = block.layout();
        QVERIFY(layout->lineCount() > 1000);
        for (int i = 1; i < layout->lineCount(); ++i) {
            const int start = layout->lineAt(i).textStart();
            QVERIFY2(block.text().at(start - 1) == NumberListEdit::kBreak,
                     qPrintable(QStringLiteral("line %1 starts at %2").arg(i).arg(block.text().mid(start - 4, 8))));
        }
        auto *lineList = control<QLineEdit>(window, "Edit3");
        control<QTabWidget>(window, "PageControl1")->setCurrentIndex(0);
        lineList->setFocus();
        QTest::keyClick(lineList, Qt::Key_End);
        QTest::keyClicks(lineList, QStringLiteral(",13900000000"));
        lineList->grab();
        QCOMPARE(memo(window, "emobno"), workbook.list() + QStringLiteral(",13900000000"));
        QCOMPARE(edit(window, "Edit3"), workbook.list() + QStringLiteral(",13900000000"));
    }

    void unwritableFolderShowsErrorBeforeWindow()
    {
        makeReadOnlyFolder(m_folder);
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        bool mappedAtBox = true;
        {
            Unprivileged asOperator;
            dialogs.onBox = [&] { mappedAtBox = window.windowHandle() && window.windowHandle()->isVisible(); };
            QVERIFY(showAndWait(window));
        }
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("error:Unable to write to %1.").arg(ini())});
        QVERIFY(!mappedAtBox);
        QVERIFY(window.isVisible()); // the window still comes up
        QVERIFY(!QFile::exists(ini()));
        QCOMPARE(edit(window, "Edit3"), QString());
        QCOMPARE(memo(window, "emobno"), QString());
    }

    void passwordFromStoreOrPlainValue()
    {
        writeAll(ini(), "[InitParams]\r\npsw=plain\r\n");
        {
            FakeSecretStore store;
            RecordingDialogs dialogs;
            Tsmsdp window(store, SmsLibrary{});
            QVERIFY(showAndWait(window));
            QCOMPARE(edit(window, "epwd"), QStringLiteral("plain"));
        }
        {
            FakeSecretStore store;
            store.entries[kPasswordEntry] = QStringLiteral("kept");
            RecordingDialogs dialogs;
            Tsmsdp window(store, SmsLibrary{});
            QVERIFY(showAndWait(window));
            QCOMPARE(edit(window, "PswEdit"), QStringLiteral("kept"));
            QCOMPARE(edit(window, "epwd"), QStringLiteral("kept"));
        }
    }

    void lockedStoreIsReportedAndShowGoesOn()
    {
        writeAll(ini(), "[InitParams]\r\naccount=a\r\npsw=plain\r\n");
        FakeSecretStore store;
        store.readFailure = QStringLiteral("无法读取密码存储: The name org.freedesktop.secrets was not provided");
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        QCOMPARE(dialogs.texts(),
                 (QStringList{QStringLiteral("error:无法读取密码存储: The name org.freedesktop.secrets was not provided."),
                              kNoEndpoint}));
        QCOMPARE(edit(window, "epwd"), QStringLiteral("plain"));
        QCOMPARE(edit(window, "euid"), QStringLiteral("a"));
    }

    // A secret store that takes its time (a keyring behind a prompt, a hung
    // service): the window is up and its lists filled meanwhile; the
    // balance waits for the password, what the operator typed on the
    // settings tab stays, and the store's answer comes into the web tab.
    void windowDoesNotWaitForTheSecretStore()
    {
        writeAll(ini(), "[InitParams]\r\naccount=a\r\n");
        LateSecretStore store;
        store.entries[kPasswordEntry] = QStringLiteral("kept");
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!control(window, "Edit3")->property("readOnly").toBool()); // the lists are in
        QTest::qWait(50);
        QVERIFY(window.showSequenceRunning());
        QCOMPARE(dialogs.texts(), QStringList()); // no balance asked without the password
        QCOMPARE(edit(window, "epwd"), QString());
        QTest::keyClicks(control<QLineEdit>(window, "PswEdit"), QStringLiteral("typed"));

        store.answer();
        QTRY_VERIFY_WITH_TIMEOUT(!window.showSequenceRunning(), 10000);
        QCOMPARE(edit(window, "epwd"), QStringLiteral("kept"));
        QCOMPARE(edit(window, "PswEdit"), QStringLiteral("typed"));
        QCOMPARE(SenderSettings.psw, QStringLiteral("kept"));
        QCOMPARE(dialogs.texts(), QStringList{kNoEndpoint});
    }

    void badSettingsFilesReadWithoutCrash_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray garbage(64 * 1024, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 7919 + 13) % 256);
        QTest::newRow("binary garbage") << garbage;
        QTest::newRow("3000-byte value") << "[InitParams]\r\naccount=" + QByteArray(3000, 'a') + "\r\n";
        QTest::newRow("huge file") << "[InitParams]\r\naccount=big\r\n" + QByteArray(40 * 1024 * 1024, ';');
    }
    void badSettingsFilesReadWithoutCrash()
    {
        QFETCH(QByteArray, content);
        writeAll(ini(), content);
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        if (content.startsWith("[InitParams]\r\naccount=a"))
            QCOMPARE(edit(window, "euid"), QString(2047, QLatin1Char('a')));
        if (content.startsWith("[InitParams]\r\naccount=big")) {
            QCOMPARE(edit(window, "euid"), QStringLiteral("big"));
            // too large to rewrite: the fallback write is refused, nothing is lost
            QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("error:Unable to write to %1.").arg(ini())});
            QCOMPARE(QFileInfo(ini()).size(), qint64(content.size()));
        }
        QVERIFY(window.isVisible());
    }

    // --- settings tab -------------------------------------------------------

    void saveWritesFiveTrimmedKeysAndPasswordToSecretService()
    {
        writeAll(ini(), "[InitParams]\r\nMsmPor=1\r\naccount=old\r\npsw=plain\r\nwsdl= http://127.0.0.1:9/s \r\n");
        REQUIRE_THROWAWAY_KEYRING();
        platform::KeychainSecretStore store(QStringLiteral("OstrelWindowTest-%1").arg(QCoreApplication::applicationPid()));
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        QCOMPARE(edit(window, "PswEdit"), QStringLiteral("plain"));
        control<QLineEdit>(window, "portEdit")->setText(QStringLiteral("  3 "));
        control<QLineEdit>(window, "accountEdit")->setText(QStringLiteral("\tnew account "));
        control<QLineEdit>(window, "PswEdit")->setText(QStringLiteral(" 新密码 "));
        control<QLineEdit>(window, "xlsfilePath")->setText(QStringLiteral(" /data/会员.xls "));
        dialogs.boxes.clear();
        QTest::mouseClick(control<QAbstractButton>(window, "LbButton2"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(), QStringList{QStringLiteral("information:设置成功!")}, 40000);
        QCOMPARE(readAll(ini()),
                 gbk("[InitParams]\r\nMsmPor=3\r\naccount=new account\r\npsw=\r\nwsdl= http://127.0.0.1:9/s \r\n"
                     "xlsfilePath=/data/会员.xls\r\n"));
        QCOMPARE(store.read(kPasswordEntry), std::optional<QString>(QStringLiteral("新密码")));
        // The running window keeps what it loaded.
        QCOMPARE(edit(window, "euid"), QStringLiteral("old"));
        QCOMPARE(edit(window, "epwd"), QStringLiteral("plain"));
        QCOMPARE(SenderSettings.account, QStringLiteral("old"));

        // The next start takes the password from the store.
        Tsmsdp next(store, SmsLibrary{});
        QVERIFY(showAndWait(next));
        QCOMPARE(edit(next, "epwd"), QStringLiteral("新密码"));
        QCOMPARE(edit(next, "euid"), QStringLiteral("new account"));
    }

    void saveWithAllEditsEmpty()
    {
        writeAll(m_folder + QStringLiteral("/book.xls"), "x");
        writeAll(ini(),
                 "[InitParams]\r\nMsmPor=1\r\nxlsfilePath=" + platform::ansi::fromUnicode(m_folder + QStringLiteral("/book.xls"))
                     + "\r\n");
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        dialogs.boxes.clear();
        for (const char *name : {"portEdit", "accountEdit", "PswEdit", "xlsfilePath"})
            control<QLineEdit>(window, name)->clear();
        QTest::mouseClick(control<QAbstractButton>(window, "LbButton2"), Qt::LeftButton);
        QTRY_COMPARE(dialogs.texts(), QStringList{QStringLiteral("information:设置成功!")});
        QCOMPARE(readAll(ini()), QByteArray("[InitParams]\r\nMsmPor=\r\nxlsfilePath=\r\naccount=\r\npsw=\r\nwsdl=\r\n"));
        QCOMPARE(store.entries.value(kPasswordEntry), QString());
        QCOMPARE(edit(window, "MsmPort"), QStringLiteral("1"));
    }

    void failedStoreWriteStopsTheSave()
    {
        writeAll(ini(), "[InitParams]\r\nMsmPor=1\r\naccount=a\r\npsw=plain\r\nwsdl=http://a/\r\nxlsfilePath=/x.xls\r\n");
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        const QByteArray afterShow = readAll(ini());
        store.writeFailure = QStringLiteral("无法保存密码到密码存储: denied");
        control<QLineEdit>(window, "portEdit")->setText(QStringLiteral("5"));
        control<QLineEdit>(window, "xlsfilePath")->setText(QStringLiteral("/y.xls"));
        dialogs.boxes.clear();
        QTest::mouseClick(control<QAbstractButton>(window, "LbButton2"), Qt::LeftButton);
        QTRY_COMPARE(dialogs.texts(), QStringList{QStringLiteral("error:无法保存密码到密码存储: denied.")});
        QByteArray expected = afterShow;
        expected.replace("MsmPor=1", "MsmPor=5");
        QCOMPARE(readAll(ini()), expected); // port written; psw and later keys not
        QVERIFY(window.isVisible());
    }

    // A secret store that takes its time (locked, behind a prompt) never
    // holds the window up: 保存 returns at once, and the keys after the
    // password and the box follow once the store has it.
    void saveDoesNotWaitForTheSecretStore()
    {
        writeAll(ini(), "[InitParams]\r\nMsmPor=1\r\naccount=a\r\npsw=plain\r\nwsdl=http://a/\r\nxlsfilePath=/x.xls\r\n");
        LateSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        window.show();
        store.answer();
        QTRY_VERIFY(!window.showSequenceRunning());
        dialogs.boxes.clear();
        control<QLineEdit>(window, "portEdit")->setText(QStringLiteral("5"));
        control<QLineEdit>(window, "PswEdit")->setText(QStringLiteral("新密码"));
        control<QLineEdit>(window, "xlsfilePath")->setText(QStringLiteral("/y.xls"));
        QTest::mouseClick(control<QAbstractButton>(window, "LbButton2"), Qt::LeftButton);
        QCOMPARE(store.writesWaiting(), std::size_t(1));
        QCOMPARE(dialogs.texts(), QStringList());
        QVERIFY(!control(window, "LbButton2")->isEnabled()); // one save at a time
        QVERIFY(control(window, "Button6")->isEnabled());    // the window goes on meanwhile
        // What the operator changes now is not part of this save.
        control<QLineEdit>(window, "xlsfilePath")->setText(QStringLiteral("/z.xls"));
        QVERIFY(readAll(ini()).contains("MsmPor=5\r\n"));
        QVERIFY(readAll(ini()).contains("psw=plain\r\n")); // not before the store has it

        store.answerWrites();
        QTRY_COMPARE(dialogs.texts(), QStringList{QStringLiteral("information:设置成功!")});
        QCOMPARE(readAll(ini()),
                 QByteArray("[InitParams]\r\nMsmPor=5\r\naccount=a\r\npsw=\r\nwsdl=http://a/\r\nxlsfilePath=/y.xls\r\n"));
        QCOMPARE(store.entries.value(kPasswordEntry), QStringLiteral("新密码"));
        QVERIFY(control(window, "LbButton2")->isEnabled());
    }

    void refusedWriteStopsTheSave()
    {
        writeAll(m_folder + QStringLiteral("/book.xls"), "x");
        writeAll(ini(),
                 "[InitParams]\r\nMsmPor=1\r\nxlsfilePath=" + platform::ansi::fromUnicode(m_folder + QStringLiteral("/book.xls"))
                     + "\r\n");
        const QByteArray before = readAll(ini());
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        dialogs.boxes.clear();
        control<QLineEdit>(window, "portEdit")->setText(QStringLiteral("5"));
        makeReadOnlyFolder(m_folder);
        {
            Unprivileged asOperator;
            QTest::mouseClick(control<QAbstractButton>(window, "LbButton2"), Qt::LeftButton);
        }
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("error:Unable to write to %1.").arg(ini())});
        QCOMPARE(readAll(ini()), before);
        QVERIFY(store.entries.isEmpty());
    }

    // msm.ini that cannot take the save: each ends in the error box, with
    // the file (or folder) as it was and nothing left beside it.
    void settingsFileFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("full disk") << QStringLiteral("full disk");
        QTest::newRow("msm.ini is a folder") << QStringLiteral("folder");
        QTest::newRow("msm.ini unreadable") << QStringLiteral("unreadable");
    }
    void settingsFileFaults()
    {
        QFETCH(QString, fault);
        const QByteArray before = "[InitParams]\r\nMsmPor=1\r\naccount=shop\r\npsw=\r\nwsdl=\r\nxlsfilePath=/nowhere.xls\r\n";
        if (fault == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(ini()));
        } else {
            writeAll(ini(), before);
        }
        if (fault == QLatin1String("unreadable")) {
            QVERIFY(QFile::setPermissions(ini(), QFile::Permissions()));
            QVERIFY(QFile::setPermissions(m_folder, QFile::Permissions(0x7777))); // others may replace it
        }
        FakeSecretStore store;
        RecordingDialogs dialogs;
        QByteArray atShow; // with the workbook path the show puts in
        {
            std::optional<Unprivileged> asOperator;
            if (fault == QLatin1String("unreadable"))
                asOperator.emplace();
            Tsmsdp window(store, SmsLibrary{});
            QVERIFY(showAndWait(window));
            QVERIFY(window.isVisible());
            if (fault == QLatin1String("full disk"))
                atShow = readAll(ini());
            dialogs.boxes.clear();
            control<QLineEdit>(window, "portEdit")->setText(QStringLiteral("5"));
            control<QLineEdit>(window, "accountEdit")->setText(QStringLiteral("a much longer account name than before"));
            std::optional<FileSizeLimit> fullDisk;
            if (fault == QLatin1String("full disk"))
                fullDisk.emplace(static_cast<rlim_t>(atShow.size() - 1));
            QTest::mouseClick(control<QAbstractButton>(window, "LbButton2"), Qt::LeftButton);
            fullDisk.reset();
            QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("error:Unable to write to %1.").arg(ini())});
            QVERIFY(window.isVisible());
        }
        QFile::setPermissions(ini(), QFile::ReadOwner | QFile::WriteOwner);
        if (fault == QLatin1String("folder"))
            QVERIFY(QFileInfo(ini()).isDir());
        else
            QCOMPARE(readAll(ini()), fault == QLatin1String("full disk") ? atShow : before);
        QCOMPARE(QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"msm.ini"});
        QVERIFY(store.entries.isEmpty());
    }

    void pickerConfirmAndCancel()
    {
        writeAll(ini(), "[InitParams]\r\nxlsfilePath=/old.xls\r\n");
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        const QByteArray afterShow = readAll(ini());
        dialogs.boxes.clear();

        dialogs.fileAnswers.push_back(QStringLiteral("/data/新会员.xls"));
        QTest::mouseClick(control<QAbstractButton>(window, "LbButton3"), Qt::LeftButton);
        QCOMPARE(edit(window, "xlsfilePath"), QStringLiteral("/data/新会员.xls"));

        dialogs.fileAnswers.push_back(std::nullopt);
        QTest::mouseClick(control<QAbstractButton>(window, "LbButton3"), Qt::LeftButton);
        QCOMPARE(edit(window, "xlsfilePath"), QStringLiteral("/data/新会员.xls"));

        QCOMPARE(dialogs.fileFilters.size(), 2);
        // One entry, for every kind of workbook the import reads.
        QVERIFY2(dialogs.fileFilters.first().endsWith(QLatin1String("(*.xls *.xlsx *.ods)")),
                 qPrintable(dialogs.fileFilters.first()));
        QVERIFY(!dialogs.fileFilters.first().contains(QLatin1String(";;")));
        QCOMPARE(readAll(ini()), afterShow); // nothing saved
        QCOMPARE(dialogs.texts(), QStringList());
    }

    // Ostrel's edits, too, show their text from the first character once
    // left.
    void editsShowTheirStartWhenLeft()
    {
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        QVERIFY(QTest::qWaitForWindowActive(&window));
        control<QTabWidget>(window, "PageControl1")->setCurrentIndex(2);
        auto *path = control<QLineEdit>(window, "xlsfilePath");
        path->setFocus();
        QTest::keyClicks(path, QStringLiteral("/home/operator/Documents/members/2026/december/the-whole-shop-list.xlsx"));
        control<QLineEdit>(window, "portEdit")->setFocus();
        QTRY_VERIFY(!path->hasFocus());
        QCOMPARE(path->cursorPosition(), 0);
    }

    // The workbook picker opens in the folder of the workbook the settings
    // name, where that folder exists; else in the data folder's Xls.
    void pickerStartsWhereTheWorkbookIs_data()
    {
        QTest::addColumn<QString>("path");   // in the edit; "<Xls>" stands for the data folder's Xls
        QTest::addColumn<QString>("folder"); // where the dialog opens
        QTest::newRow("a workbook of the data folder") << "<Xls>/会员记录.xls"
                                                       << "<Xls>";
        QTest::newRow("one elsewhere") << "/tmp/名单.xlsx"
                                       << "/tmp";
        QTest::newRow("in a folder that is gone") << "/no/such/folder/a.xls"
                                                  << "<Xls>";
        QTest::newRow("none named") << ""
                                    << "<Xls>";
    }
    void pickerStartsWhereTheWorkbookIs()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        const QString xls = platform::dataFile(QStringLiteral("Xls"));
        QDir().mkpath(xls);
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        control<QLineEdit>(window, "xlsfilePath")->setText(QString(path).replace(QStringLiteral("<Xls>"), xls));
        dialogs.fileAnswers.push_back(std::nullopt);
        QTest::mouseClick(control<QAbstractButton>(window, "LbButton3"), Qt::LeftButton);
        QCOMPARE(dialogs.fileFolders, QStringList{QString(folder).replace(QStringLiteral("<Xls>"), xls)});
        QCOMPARE(dialogs.fileStarts, QStringList{QString()});
    }

    void exitClosesTheWindow()
    {
        FakeSecretStore store;
        RecordingDialogs dialogs;
        Tsmsdp window(store, SmsLibrary{});
        QVERIFY(showAndWait(window));
        QVERIFY(window.isVisible());
        QTest::mouseClick(control<QAbstractButton>(window, "Button4"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    void errorBoxFullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Unable to write to /x") << QStringLiteral("Unable to write to /x.");
        QTest::newRow("ends in full stop") << QStringLiteral("done.") << QStringLiteral("done.");
        QTest::newRow("ends in !") << QStringLiteral("设置成功!") << QStringLiteral("设置成功!");
        QTest::newRow("ends in chinese") << QStringLiteral("失败") << QStringLiteral("失败.");
        QTest::newRow("ends in -") << QStringLiteral("a-") << QStringLiteral("a-");
        QTest::newRow("ends in /") << QStringLiteral("a/") << QStringLiteral("a/.");
        QTest::newRow("empty") << QString() << QString();
    }
    void errorBoxFullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(platform::errorBoxText(message), shown);
    }
};

QTEST_MAIN(TestSmsdpWindow)
#include "tst_smsdpwindow.moc"
