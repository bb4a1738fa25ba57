/*
 * Drives the settings window through its real controls and checks the edits, the previews, the
 * message boxes and the files left on disk. For each test, init() makes an empty program folder,
 * resets the global settings and installs dialogs that record boxes and answer file pickers from a
 * list. A test then lays out its files and calls open(), in that order, because the window reads
 * Init.ini and the pictures as it starts. Picture work ends later than the click that began it, so
 * click() and open() both wait until the window is no longer busy. A restart is played by dropping
 * the window and calling open() again.
 */
#include "platform/core/AnsiText.h"
#include "platform/core/ProgramFolder.h"
#include "platform/pictures/MetafileLoader.h"
#include "settings-tool/UntVindle.h"
#include "settings-tool/UntVindleControl.h"
#include "tests/support/AccessibleControls.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Unprivileged.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

namespace {

// These object names are also the keys in Init.ini. The saved file has its own order, with bjtp
// before qdtp, so this list says nothing about the order of writing.
const QStringList kEdits = {"SoftName", "CompanyName", "Tel", "QQ", "Addr", "Web", "qdtp", "bjtp"};
// The part before the colon is the kind of box; RecordingDialogs reports kind and text as one
// string.
const QString kSaved = QStringLiteral("information:设置成功!如果软件正在打开状态，请退出软件重新进入！");

} // namespace

class TestVindleWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_outer;
    // Lies inside m_outer and disappears with it; init() sets it anew for each test.
    QString m_folder; // the program folder
    std::unique_ptr<RecordingDialogs> m_dialogs;
    // Declared after m_dialogs, so that even without cleanup() the window is destroyed before the
    // dialogs.
    std::unique_ptr<TFomVindle> m_window;

    // Built on each call because m_folder changes from test to test.
    QString ini() const { return m_folder + QStringLiteral("/InitDir/Init.ini"); }
    // Finds a child at any depth by object name and type. The result is null when either does not
    // match, and most callers use it unchecked, so a renamed control has to be renamed here too.
    template<typename T = QWidget> T *control(const char *name) { return m_window->findChild<T *>(QLatin1String(name)); }
    QString edit(const char *name) { return control<QLineEdit>(name)->text(); }
    // Clicks and waits until the picture work it started has ended.
    void click(const char *name)
    {
        QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton);
        // The macro keeps the event loop running while it polls, so results from the picture work
        // can arrive. The limit is 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 30000);
    }
    // A label without a picture returns a null pixmap, which is how an absent preview is told from
    // a present one.
    bool hasPicture(const char *name)
    {
        const QPixmap pixmap = control<QLabel>(name)->pixmap();
        return !pixmap.isNull();
    }
    // Files the window should find at start must be in place before this call. A second call in
    // the same test acts as the next program start.
    void open()
    {
        m_window = std::make_unique<TFomVindle>();
        m_window->show();
        // The previews are read off the window's thread.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 30000);
    }
    // Kept out of init() because some tests need the folder to be absent.
    void makeInitDir() { QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/InitDir"))); }

    // Has a Python script write a metafile of the given kind at the path. The result is the path,
    // or an empty string if the script ended with an error, so callers check it before use.
    QString metafile(const QString &kind, const QString &path)
    {
        QProcess make;
        make.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MAKE_METAFILE), kind, path});
        make.waitForFinished();
        return make.exitCode() == 0 ? path : QString();
    }

private slots:
    // Runs once before the first test. The renderer's path is a macro supplied by the build.
    void initTestCase() { platform::pictures::setPictureRendererForTesting(QStringLiteral(PICTURE_RENDER)); }
    void init()
    {
        m_outer = std::make_unique<QTemporaryDir>();
        // The Chinese folder name takes every path in these tests through non-ASCII handling.
        m_folder = m_outer->filePath(QStringLiteral("程序"));
        QVERIFY(QDir().mkdir(m_folder));
        // Has to come before open(), since the window's settings and default pictures lie under
        // this folder.
        platform::setProgramFolderForTesting(m_folder);
        // The settings are a global object, so values loaded by one test would otherwise show up
        // in the next.
        SoftInfoSettings = TSoftInfoSettings();
        m_dialogs = std::make_unique<RecordingDialogs>();
    }
    // The window goes first, while the dialogs and the folder it works with still exist. The
    // temporary folder goes last, after its permissions allow its owner to delete from it.
    void cleanup()
    {
        m_window.reset();
        m_dialogs.reset();
        platform::setProgramFolderForTesting(QString());
        QFile::setPermissions(m_folder, QFile::Permissions(0x7700));
        m_outer.reset();
    }

    // Screen readers and black-box tools find every control by the caption
    // beside it; the two picture buttons by what they pick.
    void accessibleNames()
    {
        open();
        // The edit's name is the failure message, so a missing accessible name can be traced to
        // its control.
        for (const QString &name : kEdits)
            QVERIFY2(!accessibleText(control(name.toLatin1().constData()), QAccessible::Name).isEmpty(), qPrintable(name));
        QCOMPARE(accessibleText(control("SoftName"), QAccessible::Name), QStringLiteral("软件名称"));
        QCOMPARE(accessibleText(control("LbButton1"), QAccessible::Name), QStringLiteral("保存"));
        QCOMPARE(accessibleText(control("LbButton3"), QAccessible::Description), QStringLiteral("选择启动图片 (JPEG)"));
        QCOMPARE(accessibleText(control("LbButton2"), QAccessible::Description), QStringLiteral("选择背景图片 (JPEG)"));
        const QStringList missing = controlsWithoutAccessibleTexts(m_window.get(), {"Image1", "Image2"});
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    }

    void windowAndControls()
    {
        open();
        QCOMPARE(m_window->windowTitle(), QStringLiteral("软件信息设置"));
        QCOMPARE(m_window->size(), QSize(401, 519));
        QCOMPARE(m_window->minimumSize(), m_window->maximumSize()); // fixed size
        QVERIFY(!(m_window->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(control("Bevel1")->geometry(), QRect(23, 16, 353, 465));
        QCOMPARE(control("Image2")->geometry(), QRect(112, 256, 248, 81));
        QCOMPARE(control("Image1")->geometry(), QRect(113, 369, 248, 107));
        QCOMPARE(control("LbButton1")->geometry(), QRect(68, 490, 77, 23));
        QCOMPARE(control("Label9")->geometry(), QRect(37, 232, 65, 15));
        QVERIFY(control("Label9")->autoFillBackground());
        // The eight edits are the window's only line edits.
        QStringList names;
        for (const QLineEdit *e : m_window->findChildren<QLineEdit *>())
            names << e->objectName();
        // findChildren returns the edits in the order of the widget tree, so both lists are sorted
        // and only the set of names counts.
        names.sort();
        QStringList expected = kEdits;
        expected.sort();
        QCOMPARE(names, expected);
        // Real push buttons whose accessible name is their caption.
        for (const char *name : {"LbButton1", "LbButton2", "LbButton3", "LbButton4"}) {
            auto *button = control<QPushButton>(name);
            // The lookup asks for QPushButton, so another kind of button under the same name gives
            // null here.
            QVERIFY(button);
            QVERIFY(button->isFlat());
        }
        QCOMPARE(control<QPushButton>("LbButton1")->text(), QStringLiteral("保存"));
        QCOMPARE(control<QPushButton>("LbButton4")->text(), QStringLiteral("退出"));
        // The tab order of the form.
        QStringList chain;
        QWidget *w = control("SoftName");
        // Twelve stops: the eight edits and the four buttons. Each name is noted before moving on,
        // so the list begins with SoftName itself.
        for (int i = 0; i < 12; ++i) {
            chain << w->objectName();
            // The focus chain also holds labels, unnamed helpers and Qt's internal widgets, whose
            // names begin with qt_. These are stepped over, so the list has just the stops the Tab
            // key makes on the form's own controls.
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().isEmpty() || w->objectName().startsWith("qt_"));
        }
        QCOMPARE(chain,
                 (QStringList{"SoftName", "Tel", "QQ", "bjtp", "LbButton1", "Addr", "Web", "CompanyName", "LbButton2", "qdtp",
                              "LbButton3", "LbButton4"}));
    }

    // First start without InitDir: six empty edits, the default pictures,
    // nothing created, no message.
    void firstStartWithoutInitDir()
    {
        open();
        for (const char *name : {"SoftName", "CompanyName", "Tel", "QQ", "Addr", "Web"})
            QCOMPARE(edit(name), QString());
        // The default paths are shown although no such files exist.
        QCOMPARE(edit("qdtp"), platform::programFile(QStringLiteral("InitDir/qdtp.jpg")));
        QCOMPARE(edit("bjtp"), platform::programFile(QStringLiteral("InitDir/bjtp.jpg")));
        QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/InitDir")));
        QVERIFY(!hasPicture("Image1") && !hasPicture("Image2"));
        QCOMPARE(m_dialogs->texts(), QStringList());
    }

    void loadFillsTheEditsAndPreviews()
    {
        makeInitDir();
        // Only the background file is written. Image1 belongs to bjtp and Image2 to qdtp, so one
        // preview appears and the other stays empty.
        writeAll(m_folder + QStringLiteral("/InitDir/bjtp.jpg"), fixtures::jpeg(40, 20, false));
        // The section and key names differ in case from those the window writes, the web value has
        // blanks round it and the telephone number has quotes. All of them must read as the plain
        // values below.
        writeAll(ini(),
                 platform::ansi::fromUnicode(
                     QStringLiteral("[initparams]\r\nSOFTNAME=会员管理\r\nweb= http://shop.example \r\n"
                                    "qdtp=   \r\ntel=\"010-1234\"\r\nqq=123\r\naddr=北京\r\ncompanyname=小店\r\n")));
        open();
        QCOMPARE(edit("SoftName"), QStringLiteral("会员管理"));
        QCOMPARE(edit("Web"), QStringLiteral("http://shop.example"));
        QCOMPARE(edit("Tel"), QStringLiteral("010-1234"));
        QCOMPARE(edit("CompanyName"), QStringLiteral("小店"));
        // Blanks only read as empty: the default applies.
        QCOMPARE(edit("qdtp"), platform::programFile(QStringLiteral("InitDir/qdtp.jpg")));
        QVERIFY(hasPicture("Image1"));
        // The source is 40 by 20, so its proportions are not kept.
        QCOMPARE(control<QLabel>("Image1")->pixmap().size(), QSize(248, 107)); // stretched over the preview
        QVERIFY(!hasPicture("Image2"));                                        // its file is missing: no message
        QCOMPARE(m_dialogs->texts(), QStringList());
    }

    // Metafiles named in Init.ini preview at start, stretched as the others.
    void metafilesNamedInTheSettingsPreviewAtStart()
    {
        makeInitDir();
        const QString emf = metafile(QStringLiteral("emf"), m_folder + QStringLiteral("/InitDir/logo.emf"));
        const QString wmf = metafile(QStringLiteral("wmf-colours"), m_folder + QStringLiteral("/InitDir/ground.wmf"));
        // An empty path means that the script failed; checking here keeps that apart from a
        // preview that failed.
        QVERIFY(!emf.isEmpty() && !wmf.isEmpty());
        // Both paths go in with one arg() call, so a percent sign in the first cannot be taken for
        // the place of the second.
        writeAll(ini(), platform::ansi::fromUnicode(QStringLiteral("[InitParams]\r\nqdtp=%1\r\nbjtp=%2\r\n").arg(emf, wmf)));
        open();
        QVERIFY(hasPicture("Image2"));
        QVERIFY(hasPicture("Image1"));
        QCOMPARE(control<QLabel>("Image2")->pixmap().size(), QSize(248, 81));
        QCOMPARE(control<QLabel>("Image1")->pixmap().size(), QSize(248, 107));
        // The red square on the left of the startup picture.
        QCOMPARE(control<QLabel>("Image2")->pixmap().toImage().pixelColor(30, 20).red(), 255);
        // The background's dark blue left half as it was drawn, not the
        // nearest named colour (midnightblue).
        QCOMPARE(control<QLabel>("Image1")->pixmap().toImage().pixelColor(40, 15), QColor(30, 60, 150));
        QCOMPARE(m_dialogs->texts(), QStringList());
    }

    // A metafile picked by typing its name previews as it is: nothing is
    // converted beside it.
    void pickingAMetafilePreviewsIt()
    {
        QTemporaryDir pictures;
        const QString wmf = metafile(QStringLiteral("wmf"), pictures.filePath(QStringLiteral("标志.wmf")));
        QVERIFY(!wmf.isEmpty());
        open();
        // The answers are used up in order, one for each opening of a file picker.
        m_dialogs->fileAnswers = {wmf};
        click("LbButton3");
        QCOMPARE(edit("qdtp"), wmf);
        QVERIFY(hasPicture("Image2"));
        QCOMPARE(m_dialogs->texts(), QStringList());
        // The listing must be exactly the chosen file, so any converted copy beside it would fail
        // the test.
        QCOMPARE(QDir(pictures.path()).entryList(QDir::Files), QStringList{QStringLiteral("标志.wmf")});
    }

    // The blanks and the tab are removed in the file only. The whole file is compared as bytes,
    // which fixes the order of the keys, the line ends and the ANSI encoding together.
    void saveWritesEightTrimmedKeysInOrder()
    {
        makeInitDir();
        open();
        control<QLineEdit>("SoftName")->setText(QStringLiteral("  会员管理 "));
        control<QLineEdit>("Web")->setText(QStringLiteral("\thttp://shop.example"));
        // Longer than the reading limit on purpose: saving writes all 3000 characters, and only
        // the next start cuts them.
        control<QLineEdit>("Addr")->setText(QString(3000, QLatin1Char('a')));
        click("LbButton1");
        QCOMPARE(m_dialogs->texts(), QStringList{kSaved});
        const QString qdtp = platform::programFile(QStringLiteral("InitDir/qdtp.jpg"));
        const QString bjtp = platform::programFile(QStringLiteral("InitDir/bjtp.jpg"));
        QCOMPARE(readAll(ini()),
                 platform::ansi::fromUnicode(
                     QStringLiteral("[InitParams]\r\nSoftName=会员管理\r\nCompanyName=\r\nTel=\r\nQQ=\r\nAddr=")
                     + QString(3000, QLatin1Char('a'))
                     + QStringLiteral("\r\nWeb=http://shop.example\r\nbjtp=%1\r\nqdtp=%2\r\n").arg(bjtp, qdtp)));
        QCOMPARE(edit("SoftName"), QStringLiteral("  会员管理 ")); // the edit keeps its text
        // The next start reads the long value cut to 2047 bytes.
        m_window.reset();
        open();
        // Each a is one byte, so the limit of 2047 bytes leaves 2047 characters.
        QCOMPARE(edit("Addr"), QString(2047, QLatin1Char('a')));
    }

    void emptySaveBringsTheDefaultsBack()
    {
        makeInitDir();
        // Paths that differ from the defaults, so their replacement after the restart can be seen.
        writeAll(ini(), "[InitParams]\r\nqdtp=/x/a.jpg\r\nbjtp=/x/b.jpg\r\n");
        open();
        for (const QString &name : kEdits)
            control<QLineEdit>(name.toLatin1().constData())->clear();
        click("LbButton1");
        // The key is written with an empty value and not left out; the next start reads that as
        // unset and fills in the default.
        QVERIFY(readAll(ini()).contains("qdtp=\r\n"));
        m_window.reset();
        open();
        QCOMPARE(edit("qdtp"), platform::programFile(QStringLiteral("InitDir/qdtp.jpg")));
        QCOMPARE(edit("bjtp"), platform::programFile(QStringLiteral("InitDir/bjtp.jpg")));
    }

    // A save without InitDir fails at the first key: nothing is written, no
    // file is created, and the confirmation is not shown.
    void saveWithoutInitDirFails()
    {
        // makeInitDir() is left out here, so the folder for Init.ini does not exist.
        open();
        click("LbButton1");
        // The list has exactly one entry, so a confirmation after the error would fail the test as
        // well.
        QCOMPARE(
            m_dialogs->texts(),
            QStringList{
                QStringLiteral("error:Unable to write to %1.").arg(platform::programFile(QStringLiteral("InitDir/Init.ini")))});
        QVERIFY(!QFileInfo::exists(ini()));
    }

    // Init.ini that cannot take the save: the error box, and the file (or
    // folder) as it was, with nothing left beside it.
    void saveFaults_data()
    {
        // The value doubles as the switch that saveFaults() compares to set up the fault.
        QTest::addColumn<QString>("fault");
        QTest::newRow("full disk") << QStringLiteral("full disk");
        QTest::newRow("Init.ini is a folder") << QStringLiteral("folder");
    }
    void saveFaults()
    {
        QFETCH(QString, fault);
        makeInitDir();
        const QByteArray before = platform::ansi::fromUnicode(QStringLiteral(
            "[InitParams]\r\nSoftName=会员管理\r\nCompanyName=小店\r\nTel=1\r\nQQ=2\r\nAddr=3\r\nWeb=4\r\nbjtp=\r\nqdtp=\r\n"));
        if (fault == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(ini()));
        else
            writeAll(ini(), before);
        open();
        // Longer than the name in the file, so the new contents cannot fit within the old size.
        control<QLineEdit>("SoftName")->setText(QStringLiteral("一个长得多的新名称, 放不下了"));
        {
            // The limit holds for this block only. It is lifted before the checks, which must not
            // run under it.
            std::optional<FileSizeLimit> fullDisk;
            // Files may grow to exactly the old size: the old contents fit and the longer new ones
            // do not, as on a disk that fills up during the save.
            if (fault == QLatin1String("full disk"))
                fullDisk.emplace(static_cast<rlim_t>(before.size()));
            click("LbButton1");
        }
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("error:Unable to write to %1.").arg(ini())});
        if (fault == QLatin1String("folder"))
            QVERIFY(QFileInfo(ini()).isDir());
        else
            QCOMPARE(readAll(ini()), before);
        // Hidden entries are listed too, so a leftover temporary file with a leading dot would
        // show.
        QCOMPARE(QDir(m_folder + QStringLiteral("/InitDir")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Init.ini"});
        QVERIFY(m_window->isVisible());
    }

    // A JPEG in a folder the operator may not write to: the BMP cannot be
    // made, which the box says; the path is taken, nothing is left behind.
    void pickIntoReadOnlyFolder()
    {
        QTemporaryDir pictures;
        const QString jpg = pictures.filePath(QStringLiteral("Photo.jpg"));
        writeAll(jpg, fixtures::jpeg(30, 20, false));
        // The owner keeps full access while others may read and enter but not write, so the
        // refusal depends on the click running as another user.
        QVERIFY(QFile::setPermissions(pictures.path(), QFile::Permissions(0x7555)));
        open();
        m_dialogs->fileAnswers = {jpg};
        {
            // Covers the click and the wait inside it, so the picture work also ends under the
            // reduced rights. The window was opened before with full rights.
            Unprivileged asOperator;
            click("LbButton2");
        }
        // Restored before the checks, because a failing check leaves the function at once and the
        // folder must still be removable.
        QFile::setPermissions(pictures.path(), QFile::Permissions(0x7700));
        QCOMPARE(m_dialogs->texts().size(), 1);
        // The wording after the prefix is left open; only the path of the BMP has to appear in it.
        QVERIFY2(m_dialogs->texts().value(0).startsWith(QStringLiteral("error:")), qPrintable(m_dialogs->texts().value(0)));
        QVERIFY2(m_dialogs->texts().value(0).contains(pictures.filePath(QStringLiteral("Photo.bmp"))),
                 qPrintable(m_dialogs->texts().value(0)));
        QCOMPARE(QDir(pictures.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Photo.jpg"});
        QVERIFY(m_window->isVisible());
    }

    // A long text typed into an edit shows from its first character again
    // once the edit is left, and so does a long value loaded at start.
    void editsShowTheirStartWhenLeft_data()
    {
        // Each row names the edit that is typed into; the loaded value is in Addr for all of them.
        QTest::addColumn<QString>("name");
        QTest::newRow("地址") << "Addr";
        QTest::newRow("web地址") << "Web";
        QTest::newRow("启动图片") << "qdtp";
    }
    void editsShowTheirStartWhenLeft()
    {
        QFETCH(QString, name);
        makeInitDir();
        const QString loaded = QStringLiteral("上海市浦东新区世纪大道一千二百号国际金融中心二十八层二八零一室");
        writeAll(m_folder + QStringLiteral("/InitDir/Init.ini"),
                 platform::ansi::fromUnicode(QStringLiteral("[InitParams]\r\nAddr=%1\r\n").arg(loaded)));
        open();
        // Without an active window setFocus() gives no real focus change, and leaving the edit
        // would not be noticed.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QCOMPARE(control<QLineEdit>("Addr")->cursorPosition(), 0);

        auto *edit = control<QLineEdit>(name.toLatin1().constData());
        const QString typed = QStringLiteral("No. 1 Jianguomenwai Avenue, Chaoyang District, Beijing, China World Tower 3, 20F");
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, typed);
        // Typing leaves the cursor at the end, which shows that the 0 below comes from leaving the
        // edit.
        QCOMPARE(edit->cursorPosition(), int(typed.size()));
        // Any other edit would do; moving the focus there is what makes this one lose it.
        control<QLineEdit>("Tel")->setFocus();
        QTRY_VERIFY(!edit->hasFocus());
        QCOMPARE(edit->cursorPosition(), 0);
        // It looks as the same edit showing the text from its start.
        QLineEdit same(m_window.get());
        same.setGeometry(edit->geometry());
        same.setFont(edit->font());
        same.setText(typed);
        same.setCursorPosition(0);
        // A cursor at 0 does not prove what is visible, so the pixels are compared with an edit of
        // the same size and font set to its start.
        QCOMPARE(edit->grab().toImage(), same.grab().toImage());
    }

    void pickingAJpegConvertsAndPreviews()
    {
        QTemporaryDir pictures;
        // The capital extension must be recognised as JPEG, and .bmp takes its place in the name
        // of the copy.
        const QString jpg = pictures.filePath(QStringLiteral("Photo.JPG"));
        writeAll(jpg, fixtures::jpeg(30, 20, false));
        open();
        m_dialogs->fileAnswers = {jpg};
        click("LbButton2");
        QCOMPARE(m_dialogs->fileFilters, QStringList{QStringLiteral("jpg类型 (*.jpg)")});
        QCOMPARE(edit("bjtp"), jpg);
        QVERIFY(QFileInfo::exists(pictures.filePath(QStringLiteral("Photo.bmp"))));
        QVERIFY(hasPicture("Image1"));
        QCOMPARE(m_dialogs->texts(), QStringList());
        // The next opening of either picker starts at that file.
        m_dialogs->fileAnswers = {std::nullopt};
        // An answer without a value stands for a cancelled picker.
        click("LbButton3");
        // The start file is shared by the two buttons: empty at the first opening, then the
        // picture picked through LbButton2 although LbButton3 opens this one.
        QCOMPARE(m_dialogs->fileStarts, (QStringList{QString(), jpg}));
        // The first opening was in the folder of the picture the edit named.
        QCOMPARE(m_dialogs->fileFolders.first(),
                 QFileInfo(platform::programFile(QStringLiteral("InitDir/bjtp.jpg"))).absolutePath());
        // Cancelled: nothing changes.
        QCOMPARE(edit("qdtp"), platform::programFile(QStringLiteral("InitDir/qdtp.jpg")));
        QVERIFY(!hasPicture("Image2"));
    }

    // Every failure of a pick: its box, the edit holding the new path, the
    // preview as it was, no BMP.
    void pickFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // "<none>": no file
        QTest::addColumn<QString>("box");        // %1: the chosen path
        // The file is never written, so the failure is that of opening it.
        QTest::newRow("cannot open") << "gone.jpg" << QByteArray("<none>")
                                     << QStringLiteral("error:Cannot open file \"%1\". No such file or directory.");
        // The extension chooses how a file is read and the content then fails. The .png row stops
        // earlier, since no reader goes with that extension.
        QTest::newRow("not a JPEG") << "fake.jpg" << QByteArray("not a picture") << QStringLiteral("error:JPEG error #53.");
        QTest::newRow("damaged bitmap") << "bad.bmp" << QByteArray("BMxx") << QStringLiteral("error:Bitmap image is not valid.");
        QTest::newRow("unknown extension") << "p.png" << QByteArray("x")
                                           << QStringLiteral("error:Unknown picture file extension (.png)");
        QTest::newRow("damaged metafile") << "bad.emf" << QByteArray("\x01\0\0\0garbage")
                                          << QStringLiteral("error:Metafile is not valid.");
    }
    void pickFailures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, box);
        QTemporaryDir pictures;
        // Picked first, so that there is a preview which the failing pick must leave alone.
        const QString good = pictures.filePath(QStringLiteral("good.jpg"));
        writeAll(good, fixtures::jpeg(10, 10, false));
        const QString path = pictures.filePath(name);
        if (content != "<none>")
            writeAll(path, content);
        open();
        m_dialogs->fileAnswers = {good, path};
        click("LbButton3");
        const QPixmap before = control<QLabel>("Image2")->pixmap();
        QVERIFY(!before.isNull());
        // Drops whatever the first pick recorded, so the check below sees the second pick alone.
        m_dialogs->boxes.clear();
        click("LbButton3");
        // The path goes in where the row has %1; a row without it stays as written.
        QCOMPARE(m_dialogs->texts(), QStringList{box.arg(path)});
        QCOMPARE(edit("qdtp"), path);
        // Equal cache keys mean the label still holds the very same pixmap, which is stricter than
        // one that looks alike.
        QCOMPARE(control<QLabel>("Image2")->pixmap().cacheKey(), before.cacheKey());
        // good.bmp comes from the first pick. In the damaged bitmap row the chosen bad.bmp is
        // listed too, ahead of it because entries are sorted by name.
        const QStringList bitmaps =
            name.endsWith(QLatin1String(".bmp")) ? QStringList{name, "good.bmp"} : QStringList{"good.bmp"};
        QCOMPARE(QDir(pictures.path()).entryList({QStringLiteral("*.bmp")}, QDir::Files), bitmaps);
        QVERIFY(m_window->isVisible());
    }

    void exitClosesWithoutAQuestion()
    {
        open();
        click("LbButton4");
        // Closing only hides the window; m_window still owns the object, so it can be asked.
        QVERIFY(!m_window->isVisible());
        QCOMPARE(m_dialogs->texts(), QStringList());
    }
};

// Widgets need a full QApplication, unlike the tests that use the guiless main.
QTEST_MAIN(TestVindleWindow)
#include "tst_vindlewindow.moc"
