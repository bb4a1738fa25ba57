/*
 * Builds a throwaway tree with a program folder and a path for the operator's folder, and checks
 * which one is chosen, what is copied between them and how the operator's path follows the
 * environment. QtTest calls init before every test function and every data row, so each starts
 * from the same defaults and no operator's folder. The choice rests on real file permissions, so
 * that test changes them and its own rights for a while and must open the folder again afterwards.
 */
#include "platform/core/ProgramFolder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Unprivileged.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Where the programs keep their files: the program folder where the
// operator may write it, else a folder of the operator's own, filled once
// from the program folder's defaults.
class TestDataFolder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Both paths are set by init. The second is only a name at first: nothing exists there until
    // fillDataFolder makes it.
    QString m_program;
    QString m_own;

    // The form dataFolderFor is expected to return: native separators and one at the end, so /a/b
    // becomes /a/b/ on Linux.
    static QString slashed(const QString &folder) { return QDir::toNativeSeparators(folder) + QDir::separator(); }

private slots:
    void init()
    {
        m_program = m_root.filePath(QStringLiteral("opt/ostrel-suite"));
        m_own = m_root.filePath(QStringLiteral("home/.local/share/ostrel-suite"));
        // This removes the root as well; mkpath below makes it again along with the missing
        // parents.
        QDir(m_root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_program + QStringLiteral("/Xls")));
        QVERIFY(QDir().mkpath(m_program + QStringLiteral("/InitDir")));
        writeAll(m_program + QStringLiteral("/Xls/会员记录.xls"), "members");
        writeAll(m_program + QStringLiteral("/InitDir/qdtp.jpg"), "startup");
        writeAll(m_program + QStringLiteral("/InitDir/bjtp.jpg"), "background");
        // Present in each test so that the filling can be seen to pass it over.
        writeAll(m_program + QStringLiteral("/sms.ini"), "[Ports]\r\n");
    }

    // A writable program folder wins even when an own folder is known. An own folder that is not
    // known is passed as an empty string, and the program folder is then the answer though it
    // cannot be written.
    void theFolderChosen_data()
    {
        QTest::addColumn<bool>("programFolderWritable");
        QTest::addColumn<bool>("ownFolderKnown");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("operator may write the program folder") << true << true << "program";
        QTest::newRow("program folder is root's") << false << true << "own";
        QTest::newRow("no folder of one's own (Windows)") << false << false << "program";
    }
    void theFolderChosen()
    {
        QFETCH(bool, programFolderWritable);
        QFETCH(bool, ownFolderKnown);
        QFETCH(QString, chosen);
        QString found;
        if (programFolderWritable) {
            found = platform::detail::dataFolderFor(m_program, ownFolderKnown ? m_own : QString());
        } else {
            // Read-only permissions do not stop root, so the folder is closed and the call is then
            // made while asOperator is alive, up to the end of this block.
            makeReadOnlyFolder(m_program);
            Unprivileged asOperator;
            found = platform::detail::dataFolderFor(m_program, ownFolderKnown ? m_own : QString());
        }
        // Qt's permission flags are hexadecimal digits for owner, user, group and others, here rwx
        // for the first two and r-x for the rest. This comes before the comparison because a
        // failing QCOMPARE returns at once, and a folder left closed could keep the next init from
        // clearing it.
        QFile::setPermissions(m_program, QFile::Permissions(0x7755));
        QCOMPARE(found, slashed(chosen == QLatin1String("program") ? m_program : m_own));
    }

    // The first start fills the operator's folder: the defaults, and the
    // settings an earlier version left beside the programs. Later starts
    // replace nothing the operator has.
    void filledOnceFromTheProgramFolder()
    {
        writeAll(m_program + QStringLiteral("/msm.ini"), "[InitParams]\r\naccount=shop\r\n");
        writeAll(m_program + QStringLiteral("/InitDir/Init.ini"), "[InitParams]\r\nSoftName=old\r\n");
        // A plain copy would carry the read-only mode along, and the operator could then not save
        // settings; the check for WriteOwner below guards against that.
        QFile::setPermissions(m_program + QStringLiteral("/msm.ini"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        platform::detail::fillDataFolder(m_program, m_own);
        QCOMPARE(readAll(m_own + QStringLiteral("/msm.ini")), QByteArray("[InitParams]\r\naccount=shop\r\n"));
        QCOMPARE(readAll(m_own + QStringLiteral("/InitDir/Init.ini")), QByteArray("[InitParams]\r\nSoftName=old\r\n"));
        QCOMPARE(readAll(m_own + QStringLiteral("/Xls/会员记录.xls")), QByteArray("members"));
        QCOMPARE(readAll(m_own + QStringLiteral("/InitDir/qdtp.jpg")), QByteArray("startup"));
        QVERIFY(QFileInfo(m_own + QStringLiteral("/msm.ini")).permissions() & QFile::WriteOwner);
        // The port map is the administrator's: it stays beside the library.
        QVERIFY(!QFileInfo::exists(m_own + QStringLiteral("/sms.ini")));

        // Three cases for the second filling: a file the operator changed, one the operator
        // removed, and one changed in the program folder. Existing files stay and missing ones are
        // copied, so the decision is made file by file and not once for the folder.
        writeAll(m_own + QStringLiteral("/msm.ini"), "[InitParams]\r\naccount=mine\r\n");
        QFile::remove(m_own + QStringLiteral("/InitDir/bjtp.jpg"));
        writeAll(m_program + QStringLiteral("/Xls/会员记录.xls"), "changed by another");
        platform::detail::fillDataFolder(m_program, m_own);
        QCOMPARE(readAll(m_own + QStringLiteral("/msm.ini")), QByteArray("[InitParams]\r\naccount=mine\r\n"));
        QCOMPARE(readAll(m_own + QStringLiteral("/Xls/会员记录.xls")), QByteArray("members"));
        QCOMPARE(readAll(m_own + QStringLiteral("/InitDir/bjtp.jpg")), QByteArray("background")); // a missing default returns
    }

    void ownFolderFollowsXdg_data()
    {
        QTest::addColumn<QString>("xdgDataHome");
        QTest::addColumn<QString>("own");
        QTest::newRow("set") << "/srv/shop/data"
                             << "/srv/shop/data/ostrel-suite";
        QTest::newRow("unset") << "" << QDir::homePath() + QStringLiteral("/.local/share/ostrel-suite");
        QTest::newRow("relative, so ignored") << "data" << QDir::homePath() + QStringLiteral("/.local/share/ostrel-suite");
    }
    // The rows change one variable within a single process, so ownDataFolder has to read it at
    // each call: a path kept from the first row would fail the second.
    void ownFolderFollowsXdg()
    {
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, own);
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", xdgDataHome.toUtf8());
        const QString found = platform::detail::ownDataFolder();
        qputenv("XDG_DATA_HOME", old);
        QCOMPARE(found, own);
    }
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
