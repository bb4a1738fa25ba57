#include "platform/core/Failure.h"
#include "platform/core/IniFile.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Unprivileged.h"

#include <QtTest>

#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

using platform::IniFile;

class TestIniFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name = QStringLiteral("test.ini")) const { return m_dir.filePath(name); }

private slots:
    void init() { QFile::remove(path()); }

    void read_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray s = "[InitParams]\r\n";
        QTest::newRow("plain key") << s + "MsmPor=3\r\n" << QByteArray("InitParams") << QByteArray("MsmPor") << QByteArray("3");
        QTest::newRow("MsmPort is another key") << s + "MsmPort=3\r\n"
                                                << QByteArray("InitParams") << QByteArray("MsmPor") << QByteArray();
        QTest::newRow("names in other case") << QByteArray("[initparams]\r\nACCOUNT=abc\r\n") << QByteArray("InitParams")
                                             << QByteArray("account") << QByteArray("abc");
        QTest::newRow("double quotes dropped")
            << s + "xlsfilePath=\"C:\\a b\\x.xls\"\r\n"
            << QByteArray("InitParams") << QByteArray("xlsfilePath") << QByteArray("C:\\a b\\x.xls");
        QTest::newRow("single quotes dropped") << s + "k='v'\r\n"
                                               << QByteArray("InitParams") << QByteArray("k") << QByteArray("v");
        QTest::newRow("blanks inside quotes kept") << s + "k=\" v \"\r\n"
                                                   << QByteArray("InitParams") << QByteArray("k") << QByteArray(" v ");
        QTest::newRow("unmatched quotes kept") << s + "k=\"v'\r\n"
                                               << QByteArray("InitParams") << QByteArray("k") << QByteArray("\"v'");
        QTest::newRow("lone quote kept") << s + "k=\"\r\n" << QByteArray("InitParams") << QByteArray("k") << QByteArray("\"");
        QTest::newRow("only one pair dropped") << s + "k=\"\"v\"\"\r\n"
                                               << QByteArray("InitParams") << QByteArray("k") << QByteArray("\"v\"");
        QTest::newRow("blanks around key and value") << s + "  k \t=  v w \t\r\n"
                                                     << QByteArray("InitParams") << QByteArray("k") << QByteArray("v w");
        QTest::newRow("value with =") << s + "k=a=b\r\n" << QByteArray("InitParams") << QByteArray("k") << QByteArray("a=b");
        QTest::newRow("empty value") << s + "k=\r\n" << QByteArray("InitParams") << QByteArray("k") << QByteArray();
        QTest::newRow("missing key") << s + "a=1\r\n" << QByteArray("InitParams") << QByteArray("k") << QByteArray();
        QTest::newRow("missing section") << QByteArray("[Other]\r\nk=1\r\n") << QByteArray("InitParams") << QByteArray("k")
                                         << QByteArray();
        QTest::newRow("comment line") << s + ";k=1\r\nk=2\r\n" << QByteArray("InitParams") << QByteArray("k") << QByteArray("2");
        QTest::newRow("hash is no comment") << s + "#k=1\r\n" << QByteArray("InitParams") << QByteArray("#k") << QByteArray("1");
        QTest::newRow("no inline comments") << s + "k=abc ;note\r\n"
                                            << QByteArray("InitParams") << QByteArray("k") << QByteArray("abc ;note");
        QTest::newRow("first of duplicate keys") << s + "k=1\r\nk=2\r\n"
                                                 << QByteArray("InitParams") << QByteArray("k") << QByteArray("1");
        QTest::newRow("first of duplicate sections only")
            << QByteArray("[A]\r\nk=1\r\n[B]\r\n[A]\r\nk=2\r\nj=3\r\n") << QByteArray("A") << QByteArray("j") << QByteArray();
        QTest::newRow("duplicate sections, first wins")
            << QByteArray("[A]\r\nk=1\r\n[A]\r\nk=2\r\n") << QByteArray("A") << QByteArray("k") << QByteArray("1");
        QTest::newRow("line without =") << s + "junk\r\nk=1\r\n"
                                        << QByteArray("InitParams") << QByteArray("k") << QByteArray("1");
        QTest::newRow("lines before first section")
            << QByteArray("k=0\r\n[A]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k") << QByteArray("1");
        QTest::newRow("LF line ends") << QByteArray("[A]\nj=0\nk=1\n") << QByteArray("A") << QByteArray("k") << QByteArray("1");
        QTest::newRow("CR line ends") << QByteArray("[A]\rj=0\rk=1\r") << QByteArray("A") << QByteArray("k") << QByteArray("1");
        QTest::newRow("last line without break")
            << QByteArray("[A]\r\nk=1") << QByteArray("A") << QByteArray("k") << QByteArray("1");
        QTest::newRow("blanks inside brackets")
            << QByteArray("[ A \t]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k") << QByteArray("1");
        QTest::newRow("indented header") << QByteArray("  [A]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k")
                                         << QByteArray("1");
        QTest::newRow("header without ] starts no section")
            << QByteArray("[A\r\nk=1\r\n") << QByteArray("A") << QByteArray("k") << QByteArray();
        QTest::newRow("header without ] keeps previous section")
            << QByteArray("[B]\r\n[A\r\nk=1\r\n") << QByteArray("B") << QByteArray("k") << QByteArray("1");
        QTest::newRow("trail byte 0x5D is no bracket")
            << QByteArray("[a\x81]\r\nk=1\r\n") << QByteArray("a\x81]") << QByteArray("k") << QByteArray();
        QTest::newRow("chinese section and key") << gbk("[设置]\r\n账号=张三\r\n") << gbk("设置") << gbk("账号") << gbk("张三");
        QTest::newRow("trail bytes compare exactly")
            << QByteArray("[A]\r\n\x81\x41=1\r\n") << QByteArray("A") << QByteArray("\x81\x61") << QByteArray();
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x81\r\n=\x00\x01\x02\n\r\n", 14) << QByteArray("InitParams")
                                        << QByteArray("k") << QByteArray();
        QTest::newRow("3000-byte value cut to 2047") << s + "k=" + QByteArray(3000, 'x') + "\r\n"
                                                     << QByteArray("InitParams") << QByteArray("k") << QByteArray(2047, 'x');
        QByteArray han;
        for (int i = 0; i < 1500; ++i)
            han += "\xB6\xCC";
        QTest::newRow("cut never splits a character") << s + "k=" + han + "\r\n"
                                                      << QByteArray("InitParams") << QByteArray("k") << han.left(2046);
        QTest::newRow("cut after a single byte")
            << s + "k=a" + han + "\r\n"
            << QByteArray("InitParams") << QByteArray("k") << QByteArray("a") + han.left(2046);
    }

    void read()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        writeAll(path(), file);
        QCOMPARE(IniFile(path()).readBytes(section, key), expected);
    }

    void readOfMissingFileCreatesNothing()
    {
        const IniFile ini(path(QStringLiteral("absent.ini")));
        QCOMPARE(ini.readString(QStringLiteral("InitParams"), QStringLiteral("MsmPor")), QString());
        QVERIFY(!QFile::exists(path(QStringLiteral("absent.ini"))));
    }

    void readSeesCurrentContent()
    {
        const IniFile ini(path());
        writeAll(path(), "[A]\r\nk=1\r\n");
        QCOMPARE(ini.readBytes("A", "k"), QByteArray("1"));
        writeAll(path(), "[A]\r\nk=2\r\n");
        QCOMPARE(ini.readBytes("A", "k"), QByteArray("2"));
    }

    void readOfHugeFile()
    {
        QByteArray data = "[A]\r\nk=1\r\n";
        data += QByteArray(IniFile::kMaxFileBytes, 'x');
        data += "\r\n[B]\r\nk=2\r\n";
        writeAll(path(), data);
        const IniFile ini(path());
        QCOMPARE(ini.readBytes("A", "k"), QByteArray("1"));
        QCOMPARE(ini.readBytes("B", "k"), QByteArray()); // beyond what is read
        QCOMPARE(failureOf([&] { ini.writeBytes("A", "k", "3"); }),
                 QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path())));
        QCOMPARE(QFileInfo(path()).size(), qint64(data.size()));
    }

    void write_data()
    {
        QTest::addColumn<QByteArray>("before"); // "<missing>": no file
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("new file") << QByteArray("<missing>") << QByteArray("InitParams") << QByteArray("xlsfilePath")
                                  << QByteArray("/p/Xls/x.xls") << QByteArray("[InitParams]\r\nxlsfilePath=/p/Xls/x.xls\r\n");
        QTest::newRow("empty file") << QByteArray() << QByteArray("A") << QByteArray("k") << QByteArray("v")
                                    << QByteArray("[A]\r\nk=v\r\n");
        QTest::newRow("replace keeps other keys and order")
            << QByteArray("[InitParams]\r\nMsmPor=1\r\naccount=x\r\npsw=y\r\n") << QByteArray("InitParams")
            << QByteArray("account") << QByteArray("z") << QByteArray("[InitParams]\r\nMsmPor=1\r\naccount=z\r\npsw=y\r\n");
        QTest::newRow("replace keeps file spelling of the key")
            << QByteArray("[initparams]\r\n  ACCOUNT = x\r\n") << QByteArray("InitParams") << QByteArray("account")
            << QByteArray("y") << QByteArray("[initparams]\r\nACCOUNT=y\r\n");
        QTest::newRow("new key at end of its section")
            << QByteArray("[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n") << QByteArray("A") << QByteArray("c") << QByteArray("3")
            << QByteArray("[A]\r\na=1\r\nc=3\r\n\r\n[B]\r\nb=2\r\n");
        QTest::newRow("new key after trailing comment")
            << QByteArray("[A]\r\na=1\r\n;note\r\n[B]\r\n") << QByteArray("A") << QByteArray("c") << QByteArray("3")
            << QByteArray("[A]\r\na=1\r\n;note\r\nc=3\r\n[B]\r\n");
        QTest::newRow("new key in empty section") << QByteArray("[A]\r\n[B]\r\n") << QByteArray("A") << QByteArray("c")
                                                  << QByteArray("3") << QByteArray("[A]\r\nc=3\r\n[B]\r\n");
        QTest::newRow("new key after last line without break") << QByteArray("[A]\r\na=1") << QByteArray("A") << QByteArray("c")
                                                               << QByteArray("3") << QByteArray("[A]\r\na=1\r\nc=3\r\n");
        QTest::newRow("new section at end") << QByteArray("[A]\r\na=1\r\n") << QByteArray("B") << QByteArray("b")
                                            << QByteArray("2") << QByteArray("[A]\r\na=1\r\n[B]\r\nb=2\r\n");
        QTest::newRow("new section after last line without break")
            << QByteArray("[A]\r\na=1") << QByteArray("B") << QByteArray("b") << QByteArray("2")
            << QByteArray("[A]\r\na=1\r\n[B]\r\nb=2\r\n");
        QTest::newRow("LF file keeps LF") << QByteArray("[A]\na=1\n") << QByteArray("A") << QByteArray("c") << QByteArray("3")
                                          << QByteArray("[A]\na=1\nc=3\n");
        QTest::newRow("first of duplicate sections")
            << QByteArray("[A]\r\nk=1\r\n[A]\r\nk=2\r\n") << QByteArray("A") << QByteArray("k") << QByteArray("3")
            << QByteArray("[A]\r\nk=3\r\n[A]\r\nk=2\r\n");
        QTest::newRow("first of duplicate keys") << QByteArray("[A]\r\nk=1\r\nk=2\r\n") << QByteArray("A") << QByteArray("k")
                                                 << QByteArray("3") << QByteArray("[A]\r\nk=3\r\nk=2\r\n");
        QTest::newRow("value loses leading blanks only") << QByteArray("[A]\r\n") << QByteArray("A") << QByteArray("k")
                                                         << QByteArray("  v w ") << QByteArray("[A]\r\nk=v w \r\n");
        QTest::newRow("value written unquoted") << QByteArray("[A]\r\n") << QByteArray("A") << QByteArray("k")
                                                << QByteArray("\"q\";x") << QByteArray("[A]\r\nk=\"q\";x\r\n");
        QTest::newRow("empty value") << QByteArray("[A]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k") << QByteArray()
                                     << QByteArray("[A]\r\nk=\r\n");
        QTest::newRow("same value leaves file untouched")
            << QByteArray("[A]\r\n  k = v \r\n") << QByteArray("A") << QByteArray("k") << QByteArray("v")
            << QByteArray("[A]\r\n  k = v \r\n");
        QTest::newRow("other lines byte for byte")
            << QByteArray("lead\r\n[A]\n ; c \r x = 1 ;c\r\n#h\r\n[B]\r\nk=1") << QByteArray("B") << QByteArray("k")
            << QByteArray("2") << QByteArray("lead\r\n[A]\n ; c \r x = 1 ;c\r\n#h\r\n[B]\r\nk=2");
        QTest::newRow("key line without =") << QByteArray("[A]\r\nk\r\n") << QByteArray("A") << QByteArray("k") << QByteArray("1")
                                            << QByteArray("[A]\r\nk=1\r\n");
        QTest::newRow("header with blanks") << QByteArray("[ A ]\r\n") << QByteArray("A") << QByteArray("k") << QByteArray("1")
                                            << QByteArray("[ A ]\r\nk=1\r\n");
        QTest::newRow("chinese value") << QByteArray("[InitParams]\r\n") << QByteArray("InitParams") << QByteArray("xlsfilePath")
                                       << gbk("/p/Xls/会员记录.xls")
                                       << QByteArray("[InitParams]\r\n") + gbk("xlsfilePath=/p/Xls/会员记录.xls\r\n");
    }

    void write()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        if (before != "<missing>")
            writeAll(path(), before);
        IniFile(path()).writeBytes(section, key, value);
        QCOMPARE(readAll(path()), after);
    }

    void writeIntoMissingFolderFails()
    {
        const QString target = m_dir.filePath(QStringLiteral("nofolder/msm.ini"));
        QCOMPARE(failureOf([&] { IniFile(target).writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")); }),
                 QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(target)));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("nofolder"))));
    }

    void writeIntoReadOnlyFolderFails()
    {
#if defined(Q_OS_WIN)
        QSKIP("needs a second user (a Linux facility)");
#endif
        QTemporaryDir outer;
        QFile::setPermissions(outer.path(), QFile::Permissions(0x7755));
        const QString folder = outer.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(folder));
        makeReadOnlyFolder(folder);
        const QString target = folder + QStringLiteral("/msm.ini");
        QString message;
        {
            Unprivileged asOperator;
            message =
                failureOf([&] { IniFile(target).writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")); });
        }
        QCOMPARE(message, QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(target)));
        QVERIFY(!QFile::exists(target));
    }

    void writeInPlaceWhereOnlyTheFileIsWritable()
    {
#if defined(Q_OS_WIN)
        QSKIP("needs a second user (a Linux facility)");
#endif
        QTemporaryDir outer;
        QFile::setPermissions(outer.path(), QFile::Permissions(0x7755));
        const QString folder = outer.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(folder));
        const QString target = folder + QStringLiteral("/msm.ini");
        writeAll(target, "[A]\r\nk=1\r\n");
        QFile::setPermissions(target, QFile::Permissions(0x6666));
        makeReadOnlyFolder(folder);
        {
            Unprivileged asOperator;
            IniFile(target).writeBytes("A", "k", "2");
        }
        QCOMPARE(readAll(target), QByteArray("[A]\r\nk=2\r\n"));
    }

    // Written in place, a short write (a full disk, here a file size limit)
    // puts the old bytes back: the file is never left cut.
    void inPlaceShortWriteKeepsTheOldFile()
    {
#if defined(Q_OS_WIN)
        QSKIP("needs a second user and a file size limit (a Linux facility)");
#endif
        QTemporaryDir outer;
        QFile::setPermissions(outer.path(), QFile::Permissions(0x7755));
        const QString folder = outer.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(folder));
        const QString target = folder + QStringLiteral("/msm.ini");
        const QByteArray before = "[A]\r\nk=1\r\nother=kept\r\n";
        writeAll(target, before);
        QFile::setPermissions(target, QFile::Permissions(0x6666));
        makeReadOnlyFolder(folder);
        QString message;
        {
            Unprivileged asOperator;
            FileSizeLimit fullDisk(64);
            message = failureOf([&] { IniFile(target).writeBytes("A", "k", QByteArray(4096, 'v')); });
        }
        QCOMPARE(message, QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(target)));
        QCOMPARE(readAll(target), before);
    }

    void folderInPlaceOfFileFails()
    {
        const QString target = m_dir.filePath(QStringLiteral("adir.ini"));
        QVERIFY(QDir().mkpath(target));
        QCOMPARE(failureOf([&] { IniFile(target).writeBytes("A", "k", "v"); }),
                 QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(target)));
    }

    void lineBreakInValueIsRefused_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("LF") << QByteArray("x\nMsmPor=9");
        QTest::newRow("CR") << QByteArray("x\r[Evil]");
        QTest::newRow("CR LF") << QByteArray("x\r\ny=1");
    }
    void lineBreakInValueIsRefused()
    {
        QFETCH(QByteArray, value);
        writeAll(path(), "[A]\r\nk=1\r\n");
        const QString message = failureOf([&] { IniFile(path()).writeBytes("A", "account", value); });
        QVERIFY2(message.contains(QLatin1String("'account'")), qPrintable(message));
        QCOMPARE(readAll(path()), QByteArray("[A]\r\nk=1\r\n"));
    }

    void interruptedWriteKeepsOldFile()
    {
#if defined(Q_OS_WIN)
        QSKIP("needs a file size limit (a Linux facility)");
#endif
        const QByteArray before = "[A]\r\nk=1\r\n";
        writeAll(path(), before);
        // The system refuses to let the new content grow past 64 bytes, as a
        // full disk would.
        QString message;
        {
            FileSizeLimit fullDisk(64);
            message = failureOf([&] { IniFile(path()).writeBytes("A", "k", QByteArray(4096, 'v')); });
        }
        QCOMPARE(message, QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path())));
        QCOMPARE(readAll(path()), before);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("test.ini")});
    }

    // The replacement keeps the mode of the file it replaces; a read-only
    // file can only be replaced by root, and comes back read-only.
    void writeKeepsPermissions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0600") << 0600;
        QTest::newRow("0640") << 0640;
        QTest::newRow("0604") << 0604;
        QTest::newRow("0664") << 0664;
#if !defined(Q_OS_WIN)
        if (geteuid() == 0) {
            QTest::newRow("0444 (root)") << 0444;
            QTest::newRow("0400 (root)") << 0400;
        }
#endif
    }
    void writeKeepsPermissions()
    {
#if defined(Q_OS_WIN)
        QSKIP("needs POSIX file modes (a Linux facility)");
#else
        QFETCH(int, mode);
        writeAll(path(), "[A]\r\nk=1\r\n");
        QCOMPARE(::chmod(QFile::encodeName(path()).constData(), static_cast<mode_t>(mode)), 0);
        IniFile(path()).writeBytes("A", "k", "2");
        QCOMPARE(readAll(path()), QByteArray("[A]\r\nk=2\r\n"));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
#endif
    }

    // Run as root (an administrator editing an operator's file), the file
    // stays the operator's.
    void writeKeepsOwner()
    {
#if defined(Q_OS_WIN)
        QSKIP("needs POSIX owners (a Linux facility)");
#else
        if (geteuid() != 0)
            QSKIP("only root can give a file to another user");
        writeAll(path(), "[A]\r\nk=1\r\n");
        QCOMPARE(::chown(QFile::encodeName(path()).constData(), 65534, 65534), 0);
        IniFile(path()).writeBytes("A", "k", "2");
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
#endif
    }

    // One read of a large file of short lines costs about the file's size in
    // memory, not a multiple of it per line.
    void readOfLargeFileIsLinear()
    {
        // Written piece by piece, so that the test itself holds little.
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[A]\r\n");
        QByteArray piece;
        for (int i = 0; i < 16384; ++i)
            piece += "k" + QByteArray::number(i % 10) + "=v\n";
        while (file.size() + piece.size() < IniFile::kMaxFileBytes - 64)
            file.write(piece);
        file.write("last=found\n");
        const qint64 size = file.size();
        file.close();

        const bool measured = resetPeakMemory();
        const long before = peakMemoryKiB();
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(IniFile(path()).readBytes("A", "last"), QByteArray("found"));
        const qint64 elapsed = timer.elapsed();
        const long grown = peakMemoryKiB() - before;
        qInfo("read of %lld bytes: %lld ms, peak memory grew by %ld KiB", qlonglong(size), qlonglong(elapsed), grown);
        if (measured)
            QVERIFY2(grown * 1024 < 2 * size, "a read must not need more than about the file's size");
        QVERIFY2(elapsed < 10000, "a read must be linear in the file's size");
    }

    void stringsAreConvertedToCodePage936()
    {
        IniFile(path()).writeString(QStringLiteral("设置"), QStringLiteral("路径"), QStringLiteral("会员记录.xls"));
        QCOMPARE(readAll(path()), gbk("[设置]\r\n路径=会员记录.xls\r\n"));
        QCOMPARE(IniFile(path()).readString(QStringLiteral("设置"), QStringLiteral("路径")), QStringLiteral("会员记录.xls"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
