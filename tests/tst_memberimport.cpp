#include "platform/core/Failure.h"
#include "platform/spreadsheet/Automation.h"
#include "platform/spreadsheet/WorkbookData.h"
#include "sender/settings/MemberListImport.h"
#include "sender/settings/UntSmsControl.h"
#include "tests/support/HostCommand.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace platform::spreadsheet;

namespace {

// A member row: number, name and mark in columns 1, 2 and 9.
QJsonArray member(const QJsonValue &number, const QJsonValue &name, const QJsonValue &mark = QJsonValue())
{
    QJsonArray row{number, name};
    for (int i = 0; i < 6; ++i)
        row.append(QJsonValue());
    row.append(mark);
    return row;
}
QJsonArray header()
{
    return member(QStringLiteral("手机号码"), QStringLiteral("姓名"), QStringLiteral("标记"));
}
QJsonObject number(double n)
{
    return QJsonObject{{"n", n}};
}

// Outcome of an import as one text: the list, or "fail:" and the message.
QString importOutcome(bool headerRow, const QString &path, const QString &before = QStringLiteral("<before>"))
{
    QString numbers = before;
    try {
        LoadMemberNumbers(headerRow, path, numbers);
        return numbers;
    } catch (const platform::Failure &failure) {
        if (numbers != before)
            return QStringLiteral("changed on failure: ") + numbers;
        return QStringLiteral("fail:") + failure.message();
    }
}

// An application that records every call made to it, in order, and can be
// told to refuse one.
class RecordingApplication : public Application, public Workbooks, public Workbook, public Worksheet
{
public:
    QStringList calls;
    QString refuse;                       // a call that fails
    int alreadyOpen = 0;                  // workbooks the operator has open
    QMap<QPair<int, int>, QString> texts; // what cells display
    QMap<QPair<int, int>, CellValue> values;

    Workbooks &WorkBooks() override { return *this; }
    void Quit() override { call(QStringLiteral("Quit")); }
    void Open(const QString &path) override
    {
        call(QStringLiteral("Open(%1)").arg(path));
        ++m_opened;
    }
    int Count() override
    {
        call(QStringLiteral("Count"));
        return alreadyOpen + m_opened;
    }
    Workbook &Item(int index) override
    {
        call(QStringLiteral("Item(%1)").arg(index));
        return *this;
    }
    Worksheet &WorkSheets(int index) override
    {
        call(QStringLiteral("WorkSheets(%1)").arg(index));
        return *this;
    }
    void Close(bool save) override { call(QStringLiteral("Close(%1)").arg(save ? "true" : "false")); }
    void activate() override { call(QStringLiteral("activate")); }
    QString text(int row, int column) override
    {
        call(QStringLiteral("text(%1,%2)").arg(row).arg(column));
        return texts.value({row, column});
    }
    CellValue value(int row, int column) override
    {
        call(QStringLiteral("value(%1,%2)").arg(row).arg(column));
        return values.value({row, column});
    }

private:
    void call(const QString &name)
    {
        calls << name;
        if (name.startsWith(refuse) && !refuse.isEmpty())
            throw platform::Failure(QStringLiteral("refused: ") + name);
    }
    int m_opened = 0;
};

class RecordingServers : public AutomationServers
{
public:
    std::shared_ptr<RecordingApplication> app = std::make_shared<RecordingApplication>();
    bool running = false; // an instance the operator started
    bool canStart = true;
    QStringList calls;

    std::shared_ptr<Application> attach(const QString &id) override
    {
        calls << QStringLiteral("attach(%1)").arg(id);
        if (!running)
            throw platform::Failure(QStringLiteral("none running"));
        return app;
    }
    std::shared_ptr<Application> start(const QString &id) override
    {
        calls << QStringLiteral("start(%1)").arg(id);
        if (!canStart)
            throw platform::Failure(QStringLiteral("cannot start"));
        return app;
    }
};

} // namespace

class TestMemberImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString workbook(const QJsonArray &sheets)
    {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("book%1.xls").arg(++n));
        const HostCommandRun make =
            runHostCommand(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MAKE_WORKBOOK), path, QStringLiteral("-")},
                           QJsonDocument(QJsonObject{{"sheets", sheets}}).toJson());
        if (!make.succeeded())
            qFatal("make-workbook failed: %s", make.err.constData());
        return path;
    }
    QString workbook(const QJsonArray &rows, int) { return workbook(QJsonArray{QJsonObject{{"name", "会员"}, {"rows", rows}}}); }

    // The member workbook template the package ships, made as the build
    // makes it; with the members of `members` (JSON) when given.
    QString makeMemberTemplate(const QByteArray &members = QByteArray())
    {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("template%1.xls").arg(++n));
        QStringList arguments{QStringLiteral(MAKE_MEMBER_TEMPLATE), path};
        if (!members.isEmpty()) {
            const QString json = m_dir.filePath(QStringLiteral("members%1.json").arg(n));
            writeAll(json, members);
            arguments << json;
        }
        const HostCommandRun make = runHostCommand(QStringLiteral("/usr/bin/python3"), arguments);
        if (!make.succeeded())
            qFatal("make-member-template failed: %s", make.err.constData());
        return path;
    }

private slots:
    // The template: no members, so the first start imports nothing and
    // says nothing; filled in as the guide shows, it gives the marked
    // members. A reference reader (xlrd) sees the header's texts.
    void memberTemplate_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("numbers");
        QTest::newRow("as shipped") << QByteArray() << QString();
        QTest::newRow("three members, one marked")
            << QByteArray(R"({"members": [["13800000001", "张三", "男", "1985-03-12", 1200, "金卡", "2020-01-05", "", null],
                                          ["13800000002", "李四", "女", null, 300, "普通", null, "", "是"],
                                          ["13800000003", "王五", null, null, null, null, null, null, null]]})")
            << QStringLiteral("13800000002");
    }
    void memberTemplate()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, numbers);
        const QString path = makeMemberTemplate(members);
        QCOMPARE(importOutcome(true, path), numbers);
        const HostCommandRun xlrd =
            runHostCommand(QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral("-c"),
                            QStringLiteral("import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
                                           "print('|'.join(s.cell_value(0, c) for c in range(9)))"),
                            path});
        QVERIFY(xlrd.started);
        QCOMPARE(QString::fromUtf8(xlrd.out).trimmed(),
                 QStringLiteral("手机号码|姓名|性别|生日|积分|等级|入会日期|备注|发送标记(填任意字即发送)"));
    }

    // A member list an Excel 5.0/95 user keeps: GBK names in LABEL cells, a
    // mark that is a single blank, a number typed as a number in a row
    // nobody marked.
    void excel95MemberList()
    {
        QVERIFY(runHostCommand(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MAKE_BIFF5), m_dir.path()}).succeeded());
        QCOMPARE(importOutcome(true, m_dir.filePath(QStringLiteral("gbk-members.xls"))),
                 QStringLiteral("13800000001,13800000003"));
    }

    // The rules of the import over typed .xls workbooks (written by xlwt).
    void rules_data()
    {
        QTest::addColumn<QJsonArray>("sheets");
        QTest::addColumn<bool>("headerRow");
        QTest::addColumn<QString>("expected"); // the list, or "fail:" and the message

        const auto one = [](const QJsonArray &rows) { return QJsonArray{QJsonObject{{"name", "会员"}, {"rows", rows}}}; };
        const QString m1 = QStringLiteral("13800000001"), m2 = QStringLiteral("13800000002"), m3 = QStringLiteral("13800000003");
        QTest::newRow("empty column 1 ends the rows")
            << one({header(), member(QJsonValue(), "无号码", "1"), member(m2, "李四", "1")}) << true << QString();
        QTest::newRow("empty column 2 ends the rows")
            << one({header(), member(m1, QJsonValue(), "1"), member(m2, "李四", "1")}) << true << QString();
        QTest::newRow("one marked of three")
            << one({header(), member(m1, "张三"), member(m2, "李四", "是"), member(m3, "王五")}) << true << m2;
        QTest::newRow("first and third marked")
            << one({header(), member(m1, "张三", "1"), member(m2, "李四"), member(m3, "王五", "1")}) << true << m1 + "," + m3;
        QTest::newRow("any mark counts, a blank too")
            << one({header(), member(m1, "张三", "7"), member(m2, "李四", "x"), member(m3, "王五", " ")}) << true
            << m1 + "," + m2 + "," + m3;
        QTest::newRow("values kept as stored")
            << one({header(), member(" 138 0001 ", "张三", "1"), member("138,0002", "李四", "1")}) << true
            << QStringLiteral(" 138 0001 ,138,0002");
        QTest::newRow("no marks") << one({header(), member(m1, "张三"), member(m2, "李四")}) << true << QString();
        QTest::newRow("number typed as number fails the import")
            << one({header(), member(m1, "张三", "1"), member(number(13800000002), "李四", "1")}) << true
            << QStringLiteral("fail:会员记录第 3 行的手机号码不是文本 (是数字)");
        QTest::newRow("number in an unmarked row does no harm")
            << one({header(), member(number(13800000001), "张三"), member(m2, "李四", "1")}) << true << m2;
        QTest::newRow("date fails") << one({header(), member(QJsonObject{{"d", "2024-01-02"}}, "张三", "1")}) << true
                                    << QStringLiteral("fail:会员记录第 2 行的手机号码不是文本 (是日期)");
        QTest::newRow("truth value fails") << one({header(), member(QJsonObject{{"b", true}}, "张三", "1")}) << true
                                           << QStringLiteral("fail:会员记录第 2 行的手机号码不是文本 (是逻辑值)");
        QTest::newRow("error value fails") << one({header(), member(QJsonObject{{"e", "#N/A"}}, "张三", "1")}) << true
                                           << QStringLiteral("fail:会员记录第 2 行的手机号码不是文本 (是错误值)");
        QTest::newRow("without header row 1 is a member")
            << one({member(m1, "张三", "1"), member(m2, "李四", "1")}) << false << m1 + "," + m2;
        QTest::newRow("second worksheet ignored")
            << QJsonArray{QJsonObject{{"name", "会员"}, {"rows", QJsonArray{header(), member(m1, "张三", "1")}}},
                          QJsonObject{{"name", "其他"}, {"rows", QJsonArray{header(), member(m2, "李四", "1")}}}}
            << true << m1;
        QTest::newRow("chinese text, and what code page 936 cannot hold")
            << one({header(), member(QStringLiteral("１３８０００"), "张三", "是"), member(QStringLiteral("138😀"), "李四", "是")})
            << true << QStringLiteral("１３８０００,138?");
        QTest::newRow("a mark hidden by its format is no mark")
            << one({header(), member(m1, "张三", QJsonObject{{"hidden", 5}}), member(m2, "李四", "1")}) << true << m2;
        QTest::newRow("formatting alone is no mark")
            << one({header(), member(m1, "张三", QJsonObject{{"blank", true}}), member(m2, "李四", "1")}) << true << m2;
        QTest::newRow("a number shown in column 1 keeps the rows going")
            << one({header(), member(number(1), "张三"), member(m2, "李四", "1")}) << true << m2;
    }
    // What a date-formatted cell shows; numbers no date can stand for show
    // "#" as in the spreadsheet, and never reach the date arithmetic.
    void dateTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("text");
        QTest::newRow("a day") << 45293.0 << false << QStringLiteral("2024-01-02");
        QTest::newRow("the last day") << 2958465.0 << false << QStringLiteral("9999-12-31");
        QTest::newRow("after the last day") << 2958466.0 << false << QStringLiteral("########");
        QTest::newRow("before the epoch") << -1.0 << false << QStringLiteral("########");
        QTest::newRow("huge") << 1e300 << false << QStringLiteral("########");
        QTest::newRow("huge negative") << -8.1e298 << false << QStringLiteral("########");
        QTest::newRow("not a number") << std::nan("") << false << QStringLiteral("########");
        QTest::newRow("1904: the first day") << 0.0 << true << QStringLiteral("1904-01-01");
        QTest::newRow("1904: after the last day") << 2957004.0 << true << QStringLiteral("########");
    }
    void dateTexts()
    {
        QFETCH(double, value);
        QFETCH(bool, date1904);
        QFETCH(QString, text);
        QCOMPARE(displayNumber(value, classifyFormat(QStringLiteral("yyyy-mm-dd")), date1904), text);
    }

    void rules()
    {
        QFETCH(QJsonArray, sheets);
        QFETCH(bool, headerRow);
        QFETCH(QString, expected);
        const QString outcome = importOutcome(headerRow, workbook(sheets));
        QCOMPARE(outcome, expected);
    }

    // Workbooks saved by an office suite (LibreOffice Calc): numbers and
    // marks from formulas, a formula whose result is "" (no mark), rich
    // text, shared strings over CONTINUE records; the same in .xlsx and .ods.
    void officeWorkbooks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        const QString members = QStringLiteral("13800000001,13800000004,13800000005");
        QTest::newRow(".xls") << "members.xls" << members;
        QTest::newRow(".xlsx") << "members.xlsx" << members;
        QTest::newRow(".ods") << "members.ods" << members;
        QStringList many;
        for (int i = 0; i < 600; i += 3)
            many << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
        QTest::newRow("shared strings over CONTINUE records") << "many-strings.xls" << many.join(QLatin1Char(','));
    }
    void officeWorkbooks()
    {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QCOMPARE(importOutcome(true, QStringLiteral(OFFICE_FIXTURES "/") + file), expected);
    }

    // Files that are no workbook, or a damaged one: a clear failure, never a
    // crash or a hang.
    void hostileFiles_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message"); // how the failure begins; %1: the file
        QTest::newRow("missing") << "missing" << QStringLiteral("工作簿 %1 不存在");
        QTest::newRow("empty file") << "empty" << QStringLiteral("工作簿 %1 已损坏或不是 Excel 97-2003 工作簿");
        QTest::newRow("text named .xls") << "text" << QStringLiteral("工作簿 %1 已损坏或不是 Excel 97-2003 工作簿");
        QTest::newRow("cut in half") << "truncated" << QStringLiteral("工作簿 %1 已损坏或不是 Excel 97-2003 工作簿");
        QTest::newRow("shared string count beyond the data")
            << "sst-count" << QStringLiteral("工作簿 %1 已损坏或不是 Excel 97-2003 工作簿");
        QTest::newRow("shared string index beyond the table")
            << "sst-index" << QStringLiteral("工作簿 %1 已损坏或不是 Excel 97-2003 工作簿");
        QTest::newRow("sheet offset past the end")
            << "sheet-offset" << QStringLiteral("工作簿 %1 已损坏或不是 Excel 97-2003 工作簿");
        QTest::newRow("record length past the end")
            << "record-length" << QStringLiteral("工作簿 %1 已损坏或不是 Excel 97-2003 工作簿");
        QTest::newRow("huge row count") << "dimensions" << QString();
        QTest::newRow("encrypted") << "encrypted" << QStringLiteral("工作簿 %1 已加密, 无法读取");
        QTest::newRow("beyond the memory budget") << "huge" << QStringLiteral("工作簿 %1 太大");
    }
    void hostileFiles()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        const QString path =
            workbook(QJsonArray{header(), member("13800000001", "张三", "1"), member("13800000002", "李四", "1")}, 0);
        QByteArray data = readAll(path);
        // The records of the workbook stream, which lies in one piece in
        // these small files: type and length, from the first BOF on.
        const qsizetype start = data.indexOf(QByteArray("\x09\x08\x10\x00\x00\x06", 6));
        QVERIFY(start > 0);
        const auto patch = [&](quint16 type, const std::function<void(qsizetype body, quint16 length)> &edit) {
            for (qsizetype at = start; at + 4 <= data.size();) {
                const quint16 t = quint8(data[at]) | quint8(data[at + 1]) << 8;
                const quint16 length = quint8(data[at + 2]) | quint8(data[at + 3]) << 8;
                if (t == type) {
                    edit(at + 4, length);
                    return;
                }
                at += 4 + length;
            }
            QFAIL("record not found");
        };
        const auto put32 = [&](qsizetype at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                data[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        if (damage == QLatin1String("missing"))
            QFile::remove(path);
        else if (damage == QLatin1String("empty"))
            data.clear();
        else if (damage == QLatin1String("text"))
            data = "手机号码,姓名\n13800000001,张三\n";
        else if (damage == QLatin1String("truncated"))
            data.truncate(data.size() / 2);
        else if (damage == QLatin1String("sst-count"))
            patch(0x00FC, [&](qsizetype body, quint16) { put32(body + 4, 0x7FFFFFFF); });
        else if (damage == QLatin1String("sst-index"))
            patch(0x00FD, [&](qsizetype body, quint16) { put32(body + 6, 0x00FFFFFF); });
        else if (damage == QLatin1String("sheet-offset"))
            patch(0x0085, [&](qsizetype body, quint16) { put32(body, 0x7FFFFFF0); });
        else if (damage == QLatin1String("record-length"))
            patch(0x00FC, [&](qsizetype body, quint16) { data[body - 2] = char(0xFF), data[body - 1] = char(0xFF); });
        else if (damage == QLatin1String("dimensions"))
            patch(0x0200, [&](qsizetype body, quint16) { put32(body + 4, 0xFFFFFFFF); });
        else if (damage == QLatin1String("encrypted"))
            patch(0x0042, [&](qsizetype body, quint16) { data[body - 4] = 0x2F, data[body - 3] = 0x00; });
        if (damage == QLatin1String("huge")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(platform::spreadsheet::kMaxWorkbookBytes + 1));
        } else if (damage != QLatin1String("missing")) {
            writeAll(path, data);
        }
        QElapsedTimer timer;
        timer.start();
        const QString outcome = importOutcome(true, path);
        QVERIFY2(timer.elapsed() < 5000, "a hostile file must fail at once");
        if (message.isEmpty())
            QCOMPARE(outcome, QStringLiteral("13800000001,13800000002")); // the count is not trusted
        else
            QVERIFY2(outcome.startsWith(QStringLiteral("fail:") + message.arg(path)), qPrintable(outcome));
    }

    // The order of calls, and the end step on success and on every failure.
    void callsAndEndStep_data()
    {
        QTest::addColumn<bool>("running");   // the operator already runs the application
        QTest::addColumn<QString>("refuse"); // a call that fails
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("outcome");

        const QStringList cells = {"text(2,1)", "text(2,2)", "text(2,9)", "value(2,1)", "text(3,1)"};
        const QStringList body = QStringList{"Open(m.xls)", "Count"};
        QTest::newRow("started here, success") << false << QString()
                                               << QStringList{"attach", "start"} + body
                + QStringList{"Item(1)", "WorkSheets(1)", "activate"} + cells + QStringList{"Quit"}
                                               << QStringLiteral("13800000001");
        QTest::newRow("attached, success: only our workbook is closed") << true << QString()
                                                                        << QStringList{"attach"} + body
                + QStringList{"Item(2)", "WorkSheets(1)", "activate"} + cells + QStringList{"Close(false)"}
                                                                        << QStringLiteral("13800000001");
        QTest::newRow("open refused: quit all the same")
            << false << QStringLiteral("Open") << QStringList{"attach", "start", "Open(m.xls)", "Quit"}
            << QStringLiteral("fail:refused: Open(m.xls)");
        QTest::newRow("cell read refused") << false << QStringLiteral("text(2,9)")
                                           << QStringList{"attach", "start"} + body
                + QStringList{"Item(1)", "WorkSheets(1)", "activate", "text(2,1)", "text(2,2)", "text(2,9)", "Quit"}
                                           << QStringLiteral("fail:refused: text(2,9)");
        QTest::newRow("attached, refused: the operator's application stays")
            << true << QStringLiteral("WorkSheets")
            << QStringList{"attach"} + body + QStringList{"Item(2)", "WorkSheets(1)", "Close(false)"}
            << QStringLiteral("fail:refused: WorkSheets(1)");
        QTest::newRow("quit refused after success") << false << QStringLiteral("Quit")
                                                    << QStringList{"attach", "start"} + body
                + QStringList{"Item(1)", "WorkSheets(1)", "activate"} + cells + QStringList{"Quit"}
                                                    << QStringLiteral("fail:refused: Quit");
    }
    void callsAndEndStep()
    {
        QFETCH(bool, running);
        QFETCH(QString, refuse);
        QFETCH(QStringList, calls);
        QFETCH(QString, outcome);
        RecordingServers servers;
        servers.running = running;
        servers.app->alreadyOpen = running ? 1 : 0;
        servers.app->refuse = refuse;
        servers.app->texts[{2, 1}] = QStringLiteral("13800000001");
        servers.app->texts[{2, 2}] = QStringLiteral("张三");
        servers.app->texts[{2, 9}] = QStringLiteral("1");
        servers.app->values[{2, 1}] = CellValue{CellValue::Kind::Text, QStringLiteral("13800000001"), 0};
        setAutomationServersForTesting(&servers);
        const QString result = importOutcome(true, QStringLiteral("m.xls"));
        setAutomationServersForTesting(nullptr);
        QStringList seen;
        for (const QString &c : servers.calls)
            seen << c.section(QLatin1Char('('), 0, 0);
        seen += servers.app->calls;
        QCOMPARE(seen, calls);
        QCOMPARE(result, outcome);
    }

    void noApplicationAtAll()
    {
        RecordingServers servers;
        servers.canStart = false;
        setAutomationServersForTesting(&servers);
        const QString result = importOutcome(true, QStringLiteral("m.xls"));
        setAutomationServersForTesting(nullptr);
        QCOMPARE(result, QStringLiteral("fail:cannot start"));
    }

    // The show sequence starts its import while the network library loads
    // on another thread, and a thread created during such a load waits for
    // its end: the import's thread is made beforehand, with the window.
    void importThreadStartsWithTheObject()
    {
#ifndef Q_OS_LINUX
        QSKIP("threads are counted through /proc");
#endif
        const auto threads = [] {
            return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        };
        const qsizetype before = threads();
        MemberListImport import;
        QCOMPARE(threads(), before + 1);

        QTemporaryDir dir;
        QStringList outcomes;
        for (const QString &name : {QStringLiteral("first.xls"), QStringLiteral("second.xls")}) {
            import.start(dir.filePath(name), [&outcomes, name](const MemberListImport::Outcome &outcome) {
                outcomes << name + QStringLiteral(": ") + (outcome.problem.isEmpty() ? outcome.numbers : QStringLiteral("failed"));
        });
    }
    QCOMPARE(threads(), before + 1);
    QVERIFY(import.running());
    // One after the other, each reported on this thread.
    QTRY_COMPARE(outcomes, (QStringList{QStringLiteral("first.xls: failed"), QStringLiteral("second.xls: failed")}));
    QVERIFY(!import.running());
}
}
;

QTEST_GUILESS_MAIN(TestMemberImport)
#include "tst_memberimport.moc"
