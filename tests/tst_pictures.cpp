#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "platform/pictures/JpegDecoder.h"
#include "platform/pictures/MetafileLoader.h"
#include "platform/pictures/PictureFiles.h"
#include "platform/pictures/PictureLoader.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <jpeglib.h>

#include <cstdio>
#include <jerror.h>

using namespace platform::pictures;

namespace {

QString code(int messageCode)
{
    return QStringLiteral("JPEG error #%1").arg(messageCode);
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() { setPictureRendererForTesting(QStringLiteral(PICTURE_RENDER)); }

    // Our BMP against djpeg's with the same settings (float IDCT; for
    // grayscale 236 levels, one pass, Floyd-Steinberg), over the kinds of
    // JPEG files there are.
    void pixelsEqualDjpeg_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("gray");
        QTest::addColumn<QStringList>("cjpeg");
        QTest::newRow("baseline 4:2:0") << 64 << 48 << false << QStringList{"-sample", "2x2"};
        QTest::newRow("4:2:2") << 64 << 48 << false << QStringList{"-sample", "2x1"};
        QTest::newRow("4:4:4") << 64 << 48 << false << QStringList{"-sample", "1x1"};
        QTest::newRow("progressive") << 80 << 60 << false << QStringList{"-progressive"};
        QTest::newRow("restart markers") << 64 << 64 << false << QStringList{"-restart", "1"};
        QTest::newRow("width 1") << 1 << 9 << false << QStringList{};
        QTest::newRow("width 2") << 2 << 3 << false << QStringList{};
        QTest::newRow("width 3") << 3 << 5 << false << QStringList{};
        QTest::newRow("width 5, odd height") << 5 << 7 << false << QStringList{};
        QTest::newRow("odd size 4:2:0") << 17 << 13 << false << QStringList{"-sample", "2x2"};
        QTest::newRow("grayscale") << 64 << 48 << true << QStringList{};
        QTest::newRow("grayscale, width 3") << 3 << 5 << true << QStringList{};
        QTest::newRow("grayscale, progressive") << 31 << 17 << true << QStringList{"-progressive"};
    }
    void pixelsEqualDjpeg()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, gray);
        QFETCH(QStringList, cjpeg);
        const QString jpg = file(QStringLiteral("in.jpg"));
        writeAll(jpg, fixtures::jpeg(width, height, gray, cjpeg));
        const QString bmp = file(QStringLiteral("out.bmp"));
        convertJpegToBmp(jpg, bmp);
        const QByteArray ours = readAll(bmp);

        // The file's layout.
        const int bytes = gray ? 1 : 3;
        const int stride = (width * bytes + 3) & ~3;
        const int offset = gray ? 54 + 4 * 236 : 54;
        QCOMPARE(ours.left(2), QByteArray("BM"));
        QCOMPARE(fixtures::u32(ours, 2), std::uint32_t(ours.size()));
        QCOMPARE(fixtures::u32(ours, 10), std::uint32_t(offset));
        QCOMPARE(fixtures::u32(ours, 14), 40u);
        QCOMPARE(int(fixtures::u32(ours, 18)), width);
        QCOMPARE(int(fixtures::u32(ours, 22)), height); // positive: bottom-up
        QCOMPARE(fixtures::u16(ours, 28), std::uint16_t(bytes * 8));
        QCOMPARE(fixtures::u32(ours, 30), 0u);
        QCOMPARE(ours.size(), offset + stride * height);
        if (gray) {
            const QVector<std::uint8_t> levels = grayLevels();
            for (int j = 0; j < 236; ++j) {
                QCOMPARE(std::uint8_t(ours[54 + 4 * j]), std::uint8_t((j * 255 + 117) / 235));
                QCOMPARE(ours.mid(54 + 4 * j, 4), QByteArray(3, char(levels[j])) + '\0');
            }
            for (const QByteArray &row : fixtures::bmpRows(ours)) {
                for (const char index : row)
                    QVERIFY(std::uint8_t(index) <= 235);
            }
        }
        QStringList djpegOptions{"-bmp", "-dct", "float"};
        if (gray)
            djpegOptions += QStringList{"-colors", "236", "-onepass", "-dither", "fs"};
        const QByteArray theirs = fixtures::run(QStringLiteral("djpeg"), djpegOptions + QStringList{jpg});
        QCOMPARE(fixtures::bmpRows(ours), fixtures::bmpRows(theirs));
    }

    // Four-component pictures in their true colours, Adobe's inverted CMYK
    // included (as ImageMagick writes it).
    void cmykInTrueColours()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/convert")))
            QSKIP("ImageMagick is not installed");
        const QString ppm = file(QStringLiteral("flat.ppm"));
        QByteArray flat = "P6\n8 8\n255\n";
        for (int i = 0; i < 64; ++i)
            flat += QByteArray("\xC8\x32\x1E", 3); // 200, 50, 30
        writeAll(ppm, flat);
        const QString jpg = file(QStringLiteral("cmyk.jpg"));
        fixtures::run(QStringLiteral("/usr/bin/convert"), {ppm, QStringLiteral("-colorspace"), QStringLiteral("CMYK"), jpg});
        const QString bmp = file(QStringLiteral("cmyk.bmp"));
        convertJpegToBmp(jpg, bmp);
        const QByteArray pixel = fixtures::bmpRows(readAll(bmp)).at(4).mid(12, 3); // blue, green, red
        QVERIFY2(
            qAbs(std::uint8_t(pixel[2]) - 200) <= 12 && qAbs(std::uint8_t(pixel[1]) - 50) <= 12
                && qAbs(std::uint8_t(pixel[0]) - 30) <= 12,
            qPrintable(
                QStringLiteral("%1,%2,%3").arg(std::uint8_t(pixel[2])).arg(std::uint8_t(pixel[1])).arg(std::uint8_t(pixel[0]))));
    }

    void bmpNames_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("bmp");
        QTest::newRow("upper case") << "/pics/Logo.JPG"
                                    << "/pics/Logo.bmp";
        QTest::newRow("name is the suffix") << "/pics/.jpg"
                                            << "/pics/.bmp";
        QTest::newRow("four bytes or fewer") << "/pics/a.jp"
                                             << "/pics/.bmp";
        QTest::newRow("chinese name") << "/图片/照片.jpg"
                                      << "/图片/照片.bmp";
        QTest::newRow("last four bytes, not characters") << "/p/图片甲"
                                                         << "/p/图.bmp";
        QTest::newRow("two dots") << "/p/a.b.jpg"
                                  << "/p/a.b.bmp";
        QTest::newRow("no folder") << "x.jpg"
                                   << "x.bmp";
    }
    void bmpNames()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, bmp);
        QCOMPARE(QDir::fromNativeSeparators(bmpPathFor(chosen)), bmp);
    }

    void suffixTest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("jpg");
        QTest::newRow("lower") << "a.jpg" << true;
        QTest::newRow("upper") << "A.JPG" << true;
        QTest::newRow("mixed") << "a.JpG" << true;
        QTest::newRow("jpeg is not jpg") << "a.jpeg" << false;
        QTest::newRow("shorter than the suffix") << "jpg" << false;
        QTest::newRow("just the suffix") << ".jpg" << true;
        QTest::newRow("after chinese") << "照片.jpg" << true;
        QTest::newRow("full-width dot is no dot") << "a．jpg" << false;
    }
    void suffixTest()
    {
        QFETCH(QString, text);
        QFETCH(bool, jpg);
        QCOMPARE(endsWithSuffix(text, ".jpg"), jpg);
    }

    // The lead-byte rule: a suffix that would begin at the second byte of a
    // double-byte character is no suffix.
    void suffixNeverStartsInsideACharacter()
    {
        // "乙" is 0xD2 0xD2 in code page 936; "乙乙" ends in the bytes of "乙"
        // at a character boundary, and in 0xD2 0xD2 0xD2 at none.
        QVERIFY(endsWithSuffix(QStringLiteral("乙乙"), "\xD2\xD2"));
        QVERIFY(!endsWithSuffix(QStringLiteral("乙乙"), "\xD2\xD2\xD2"));
    }

    // Bad input: the decoder's message code, and no BMP written; an old BMP
    // of that name stays as it was.
    void conversionFailures_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message"); // "" : the beginning "JPEG error #" only
        QTest::newRow("not a JPEG") << "text" << code(JERR_NO_SOI);
        QTest::newRow("empty file") << "empty" << code(JERR_INPUT_EMPTY);
        QTest::newRow("header cut short") << "header" << QString();
        QTest::newRow("image data cut short") << "data" << code(JWRN_JPEG_EOF);
        QTest::newRow("image data cut short, then the end marker") << "data then end" << code(JWRN_HIT_MARKER);
        QTest::newRow("absurd dimensions") << "huge" << code(JERR_IMAGE_TOO_BIG);
    }
    void conversionFailures()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        QByteArray data = fixtures::jpeg(64, 48, false, {"-progressive"});
        if (damage == QLatin1String("text"))
            data = "这不是图片";
        else if (damage == QLatin1String("empty"))
            data.clear();
        else if (damage == QLatin1String("header"))
            data.truncate(40);
        else if (damage == QLatin1String("data"))
            data.truncate(data.size() * 2 / 3);
        else if (damage == QLatin1String("data then end")) {
            data = fixtures::jpeg(64, 48, false);
            data.truncate(data.size() * 2 / 3);
            data += "\xFF\xD9";
        } else if (damage == QLatin1String("huge")) {
            // Frame header: 0xFFC2 (progressive), length, precision, height, width.
            const qsizetype sof = data.indexOf(QByteArray("\xFF\xC2", 2));
            QVERIFY(sof > 0);
            data[sof + 5] = char(0xFF), data[sof + 6] = char(0xF0); // height 65520
            data[sof + 7] = char(0xFF), data[sof + 8] = char(0xF0); // width 65520
        }
        QTemporaryDir folder;
        const QString jpg = folder.filePath(QStringLiteral("bad.jpg"));
        writeAll(jpg, data);
        const QString bmp = folder.filePath(QStringLiteral("bad.bmp"));
        writeAll(bmp, "old bitmap");
        QElapsedTimer timer;
        timer.start();
        const QString failure = failureOf([&] { convertJpegToBmp(jpg, bmp); });
        QVERIFY(timer.elapsed() < 5000);
        if (message.isEmpty())
            QVERIFY2(failure.startsWith(QStringLiteral("JPEG error #")), qPrintable(failure));
        else
            QCOMPARE(failure, message);
        QCOMPARE(readAll(bmp), QByteArray("old bitmap"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"bad.bmp", "bad.jpg"}));
        // The preview of the same file fails the same way.
        QCOMPARE(failureOf([&] { loadPicture(jpg); }), failure);
    }

    // Why the system cannot open a file, in its own words ("No such file or
    // directory" on Linux).
    static QString systemReason(const QString &path)
    {
        QFile missing(path);
        missing.open(QIODevice::ReadOnly);
        return missing.errorString();
    }

    void missingFile()
    {
        const QString jpg = file(QStringLiteral("gone.jpg"));
        const QString expected =
            QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(jpg), systemReason(jpg));
        QCOMPARE(failureOf([&] { convertJpegToBmp(jpg, file(QStringLiteral("gone.bmp"))); }), expected);
        QCOMPARE(failureOf([&] { loadPicture(jpg); }), expected);
    }

    void bmpCannotBeCreated()
    {
#if defined(Q_OS_WIN)
        QSKIP("needs a second user (a Linux facility)");
#endif
        QTemporaryDir readOnly;
        const QString jpg = readOnly.filePath(QStringLiteral("ok.jpg"));
        writeAll(jpg, fixtures::jpeg(8, 8, false));
        makeReadOnlyFolder(readOnly.path());
        const QString bmp = readOnly.filePath(QStringLiteral("ok.bmp"));
        Unprivileged asOperator;
        const QString failure = failureOf([&] { convertJpegToBmp(jpg, bmp); });
        QVERIFY2(failure.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(bmp)), qPrintable(failure));
        QVERIFY(!QFileInfo::exists(bmp));
    }

    // A bitmap that does not fit on the disk fails while it is set up; the
    // temporary file it had opened is closed and gone, not left open.
    void failedSetUpLeavesNothingOpen()
    {
#if defined(Q_OS_WIN)
        QSKIP("needs a file size limit (a Linux facility)");
#endif
        QTemporaryDir folder;
        const QString bmp = folder.filePath(QStringLiteral("big.bmp"));
        const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
        const qsizetype before = openFiles();
        QString failure;
        {
            FileSizeLimit fullDisk(1024);
            failure = failureOf([&] { BmpWriter writer(bmp, 200, 200, QByteArray()); });
        }
        QVERIFY2(failure.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(bmp)), qPrintable(failure));
        QCOMPARE(openFiles(), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void previewsByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // "<jpeg>": a JPEG, "<bmp>": a valid bitmap
        QTest::addColumn<QString>("failure");
        QTest::newRow("jpeg extension") << "a.jpeg" << QByteArray("<jpeg>") << QString();
        QTest::newRow("JPG in capitals") << "a.JPG" << QByteArray("<jpeg>") << QString();
        QTest::newRow("valid bitmap") << "a.bmp" << QByteArray("<bmp>") << QString();
        QTest::newRow("damaged bitmap") << "b.bmp" << QByteArray("BMgarbage") << QStringLiteral("Bitmap image is not valid");
        QTest::newRow("not a bitmap") << "c.BMP" << QByteArray("hello") << QStringLiteral("Bitmap image is not valid");
        QTest::newRow("damaged icon") << "d.ico" << QByteArray("xx") << QStringLiteral("Icon image is not valid");
        QTest::newRow("metafile") << "e.wmf" << QByteArray("xx") << QStringLiteral("Metafile is not valid");
        QTest::newRow("unknown extension") << "f.png" << QByteArray("<jpeg>")
                                           << QStringLiteral("Unknown picture file extension (.png)");
        QTest::newRow("no extension") << "noext" << QByteArray("x") << QStringLiteral("Unknown picture file extension (.)");
    }
    void previewsByExtension()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, failure);
        const QString path = file(name);
        if (content == "<jpeg>") {
            writeAll(path, fixtures::jpeg(16, 8, false));
        } else if (content == "<bmp>") {
            writeAll(file(QStringLiteral("src.jpg")), fixtures::jpeg(16, 8, false));
            convertJpegToBmp(file(QStringLiteral("src.jpg")), path);
        } else {
            writeAll(path, content);
        }
        QImage image;
        QCOMPARE(failureOf([&] { image = loadPicture(path); }), failure);
        if (failure.isEmpty())
            QCOMPARE(image.size(), QSize(16, 8));
    }
};

QTEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
