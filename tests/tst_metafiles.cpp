#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "platform/pictures/MetafileLoader.h"
#include "platform/pictures/MetafileText.h"
#include "platform/pictures/PictureLoader.h"
#include "platform/pictures/RenderedImage.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostCommand.h"
#include "tests/support/TestFiles.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace platform::pictures;

namespace {

QByteArray le32(quint32 v)
{
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

} // namespace

// Metafile previews: pictures the office programs drew, through the
// picture-render helper; fixtures written record by record
// (tests/fixtures/make-metafile.py: a red square on the left, a blue
// circle on the right, the text 会员, on white).
class TestMetafiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QString fixture(const QString &kind, const QString &name)
    {
        if (kind.startsWith(QLatin1String("office:")))
            return QStringLiteral(METAFILE_FIXTURES "/") + kind.mid(7);
        const QString path = file(name);
        return runHostCommand(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MAKE_METAFILE), kind, path}).succeeded()
            ? path
            : QString();
    }

private slots:
    void initTestCase() { setPictureRendererForTesting(QStringLiteral(PICTURE_RENDER)); }

    // Drawn over the picture's own size, as the other kinds; what each part
    // shows is where it was drawn (colours within a tolerance).
    void metafilesPreview_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("ratio"); // width to height
        const QString member = QStringLiteral("会员");
        QTest::newRow("enhanced, UTF-16 text") << "emf"
                                               << "logo.emf" << member << 2.0;
        QTest::newRow("enhanced, code page 936 text") << "emf-ansi-text"
                                                      << "logo2.EMF" << member << 2.0;
        QTest::newRow("Windows, placeable") << "wmf"
                                            << "logo.wmf" << member << 2.0;
        QTest::newRow("Windows, without placeable header") << "wmf-bare"
                                                           << "logo2.wmf" << member << 2.0;
        // Written by LibreOffice Draw from tests/fixtures/metafiles/logo.svg,
        // cropped to what is drawn.
        const QString management = QStringLiteral("会员管理");
        QTest::newRow("LibreOffice enhanced") << "office:logo-libreoffice.emf"
                                              << "logo-libreoffice.emf" << management << 2.14;
        QTest::newRow("LibreOffice Windows") << "office:logo-libreoffice.wmf"
                                             << "logo-libreoffice.wmf" << management << 2.14;
    }
    void metafilesPreview()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(double, ratio);
        const QString path = fixture(kind, name);
        QVERIFY(!path.isEmpty());
        QImage image;
        QCOMPARE(failureOf([&] { image = loadPicture(path); }), QString());
        QVERIFY(image.width() >= 100 && image.height() >= 50);
        QVERIFY2(qAbs(double(image.width()) / image.height() - ratio) < 0.05, "its proportions, as drawn");
        const auto near = [&](double x, double y, QColor expected) {
            const QColor c = image.pixelColor(int(x * image.width()), int(y * image.height()));
            return qAbs(c.red() - expected.red()) < 40 && qAbs(c.green() - expected.green()) < 40
                && qAbs(c.blue() - expected.blue()) < 40;
        };
        QVERIFY2(near(0.2, 0.35, Qt::red), "the square is red");
        QVERIFY2(near(0.77, 0.45, Qt::blue), "the circle is blue");
        QVERIFY2(near(0.5, 0.03, Qt::white), "the ground is white");
#if defined(Q_OS_WIN)
        // The system draws the text itself: code page 936 text shows the
        // very picture its UTF-16 twin does.
        Q_UNUSED(text);
        if (kind == QLatin1String("emf-ansi-text")) {
            const QString twin = fixture(QStringLiteral("emf"), QStringLiteral("twin.emf"));
            QImage expected;
            QCOMPARE(failureOf([&] { expected = loadPicture(twin); }), QString());
            QVERIFY2(image == expected, "the same picture as with UTF-16 text");
        }
#else
        // The text, as the characters it holds.
        const QString svg = QString::fromUtf8(metafileSvg(path, name.endsWith(QLatin1String("emf"), Qt::CaseInsensitive)));
        QVERIFY2(svg.contains(text), qPrintable(svg.right(400)));
#endif
    }

    // Drawn in colours that have no SVG name: each part shows the colour it
    // was drawn in, not the nearest named one (midnightblue for a dark blue
    // (30,60,150), chocolate for an orange (200,120,40)). Too close for that:
    // a few steps per channel. Outlines and text are too thin to sample;
    // their colours are read from the drawing.
    void metafilesKeepTheirColours_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<QPointF>>("places"); // as parts of the width and height
        QTest::addColumn<QList<QColor>>("colours");
        QTest::addColumn<QStringList>("drawn"); // colours of outlines and text
        const QColor darkBlue(30, 60, 150);
        const QColor orange(200, 120, 40);
        const QColor teal(20, 140, 130);
        QTest::newRow("Windows, brushes and a pen")
            << "wmf-colours"
            << "colours.wmf" << QList<QPointF>{{0.25, 0.2}, {0.75, 0.8}, {0.5, 0.5}} << QList<QColor>{darkBlue, orange, teal}
            << QStringList{QStringLiteral("stroke:#961e5a")};
        // logo-colours.svg as LibreOffice Draw wrote it.
        QTest::newRow("LibreOffice Windows") << "office:logo-colours.wmf"
                                             << "logo-colours.wmf" << QList<QPointF>{{0.25, 0.5}, {0.75, 0.5}}
                                             << QList<QColor>{darkBlue, orange} << QStringList{QStringLiteral("fill:#148c82")};
        QTest::newRow("LibreOffice enhanced")
            << "office:logo-colours.emf"
            << "logo-colours.emf" << QList<QPointF>{{0.25, 0.5}, {0.75, 0.5}} << QList<QColor>{darkBlue, orange}
            << QStringList{QStringLiteral("fill=\"#148C82\"")};
    }
    void metafilesKeepTheirColours()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QList<QPointF>, places);
        QFETCH(QList<QColor>, colours);
        QFETCH(QStringList, drawn);
        const QString path = fixture(kind, name);
        QVERIFY(!path.isEmpty());
        QImage image;
        QCOMPARE(failureOf([&] { image = loadPicture(path); }), QString());
        for (qsizetype i = 0; i < places.size(); ++i) {
            const QColor c = image.pixelColor(int(places[i].x() * image.width()), int(places[i].y() * image.height()));
            const QColor &expected = colours[i];
            const int off =
                qMax(qMax(qAbs(c.red() - expected.red()), qAbs(c.green() - expected.green())), qAbs(c.blue() - expected.blue()));
            QVERIFY2(off <= 3,
                     qPrintable(QStringLiteral("at %1,%2: %3, drawn as %4")
                                    .arg(places[i].x())
                                    .arg(places[i].y())
                                    .arg(c.name(), expected.name())));
        }
#if defined(Q_OS_WIN)
        Q_UNUSED(drawn); // the system draws; there is no SVG to read the outlines' colours from
#else
        const QByteArray svg = metafileSvg(path, name.endsWith(QLatin1String("emf"), Qt::CaseInsensitive));
        for (const QString &colour : drawn)
            QVERIFY2(svg.contains(colour.toUtf8()), qPrintable(colour));
#endif
    }

    // Damaged, cut or hostile metafiles fail as the preview says, within
    // bounded time, whatever their records claim.
    void badMetafilesFail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // "<cut:N>": the first N bytes of a sound one;
                                                 // "<records:N>": a sound one whose header claims N records
        const QByteArray header = le32(1) + le32(88);
        QTest::newRow("empty") << "a.emf" << QByteArray();
        QTest::newRow("not a metafile") << "b.emf" << QByteArray("hello, this is text");
        QTest::newRow("cut enhanced") << "c.emf" << QByteArray("<cut:200>");
        QTest::newRow("cut Windows") << "c.wmf" << QByteArray("<cut:100>");
        QTest::newRow("record claiming 4 GiB") << "d.emf" << header + QByteArray(80, '\0') + le32(42) + le32(0xFFFFFFF0u);
        QTest::newRow("record of size 0") << "e.emf" << header + QByteArray(80, '\0') + le32(42) + le32(0);
        QTest::newRow("header only") << "f.emf" << header + QByteArray(80, '\0');
        // The sound one holds 16 records in 516 bytes: 64 would fit.
        QTest::newRow("enhanced header claiming 2^31 records") << "i.emf" << QByteArray("<records:2147483648>");
        QTest::newRow("enhanced header claiming one record too many") << "j.emf" << QByteArray("<records:65>");
        QTest::newRow("Windows header claiming 2^31 words")
            << "g.wmf" << QByteArray::fromHex("01000900000300000080000000000000") + QByteArray(64, '\xff');
        QTest::newRow("garbage Windows") << "h.wmf" << QByteArray(4096, '\x7f');
    }
    void badMetafilesFail()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = file(name);
        if (content.startsWith("<cut:")) {
            const int keep = content.mid(5, content.size() - 6).toInt();
            const QString sound = fixture(name.endsWith(QLatin1String("emf")) ? QStringLiteral("emf") : QStringLiteral("wmf"),
                                          QStringLiteral("sound-") + name);
            writeAll(path, readAll(sound).left(keep));
        } else if (content.startsWith("<records:")) {
            QByteArray sound = readAll(fixture(QStringLiteral("emf"), QStringLiteral("sound-") + name));
            QCOMPARE(qFromLittleEndian<quint32>(sound.constData() + 48), quint32(sound.size()));
            qToLittleEndian(content.mid(9, content.size() - 10).toUInt(), sound.data() + 52);
            writeAll(path, sound);
        } else {
            writeAll(path, content);
        }
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(failureOf([&] { loadPicture(path); }), QStringLiteral("Metafile is not valid"));
        QVERIFY2(timer.elapsed() < kMetafileSeconds * 1000, qPrintable(QString::number(timer.elapsed())));
    }

    // The libraries themselves on many damaged variants of sound metafiles
    // (bytes changed, 32-bit fields set to extremes, pieces cut out, cut
    // short), through the helper as Vindle runs it: each is a picture or
    // "Metafile is not valid", each within the bounds, whatever the library
    // did meanwhile (a crash of the helper is that same failure).
    void mutatedMetafilesEndInBounds()
    {
        QRandomGenerator random(20261215);
        const QStringList sources{fixture(QStringLiteral("emf"), QStringLiteral("m1.emf")),
                                  fixture(QStringLiteral("emf-ansi-text"), QStringLiteral("m2.emf")),
                                  fixture(QStringLiteral("office:logo-libreoffice.emf"), QString()),
                                  fixture(QStringLiteral("wmf"), QStringLiteral("m1.wmf")),
                                  fixture(QStringLiteral("wmf-bare"), QStringLiteral("m2.wmf")),
                                  fixture(QStringLiteral("office:logo-libreoffice.wmf"), QString())};
        const QByteArrayList extremes{QByteArray("\xff\xff\xff\x7f", 4), QByteArray(4, '\0'), QByteArray(4, '\xff'),
                                      QByteArray("\0\0\1\0", 4)};
        int pictures = 0;
        qint64 slowest = 0;
        for (int i = 0; i < 120; ++i) {
            const QString source = sources.at(random.bounded(sources.size()));
            QByteArray data = readAll(source);
            for (int edits = random.bounded(1, 9); edits > 0 && !data.isEmpty(); --edits) {
                const int at = random.bounded(int(data.size()));
                const int what = random.bounded(4);
                if (what == 0)
                    data[at] = char(random.bounded(256));
                else if (what == 1)
                    data.replace(at, 4, extremes.at(random.bounded(extremes.size())));
                else if (what == 2)
                    data.remove(at, random.bounded(1, 17));
                else
                    data.truncate(at);
            }
            const QString path = file(QStringLiteral("mutated.") + source.right(3));
            writeAll(path, data);
            QElapsedTimer timer;
            timer.start();
            const QString failure = failureOf([&] { loadPicture(path); });
            slowest = std::max(slowest, timer.elapsed());
            QVERIFY2(failure.isEmpty() || failure == QLatin1String("Metafile is not valid"), qPrintable(failure));
            pictures += failure.isEmpty();
        }
        qInfo("120 damaged metafiles: %d drawn, the rest not valid; the slowest took %lld ms", pictures, slowest);
        QVERIFY2(slowest < kMetafileSeconds * 1000, qPrintable(QString::number(slowest)));
    }

    void missingMetafileSaysSo()
    {
        const QString path = file(QStringLiteral("gone.wmf"));
        QFile missing(path);
        QVERIFY(!missing.open(QIODevice::ReadOnly));
        QCOMPARE(failureOf([&] { loadPicture(path); }),
                 QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), missing.errorString()));
    }

    // The 8-bit text records become UTF-16 ones; the framing is checked
    // record by record.
    void emfTextWidened()
    {
        const QByteArray wide = emfWithWideText(readAll(fixture(QStringLiteral("emf-ansi-text"), QStringLiteral("t.emf"))));
        const QByteArray utf16(reinterpret_cast<const char *>(QStringLiteral("会员").utf16()), 4);
        QVERIFY(wide.contains(utf16));
        QCOMPARE(qFromLittleEndian<quint32>(wide.constData() + 48), quint32(wide.size()));
    }

    // The header's record count must fit in its byte count at 8 bytes a
    // record; up to that it is left to the converter (which counts the
    // records it finds).
    void recordCountWithinTheBytes_data()
    {
        QTest::addColumn<quint32>("claimed");
        QTest::addColumn<bool>("refused");
        // The sound one: 16 records, 516 bytes.
        QTest::newRow("as many as it holds") << 16u << false;
        QTest::newRow("none") << 0u << false;
        QTest::newRow("as many as the bytes can hold") << 64u << false;
        QTest::newRow("one more") << 65u << true;
        QTest::newRow("2^31") << 0x80000000u << true;
        QTest::newRow("all bits") << 0xFFFFFFFFu << true;
    }
    void recordCountWithinTheBytes()
    {
        QFETCH(quint32, claimed);
        QFETCH(bool, refused);
        QByteArray emf = readAll(fixture(QStringLiteral("emf"), QStringLiteral("count.emf")));
        QCOMPARE(emf.size(), 516);
        qToLittleEndian(claimed, emf.data() + 52);
        QCOMPARE(failureOf([&] { emfWithWideText(emf); }), refused ? QStringLiteral("Metafile is not valid") : QString());
    }

    // A header too short to hold the byte count keeps the records after it
    // as they were (found by fuzz_metafile: the count was written into the
    // next record).
    void shortHeaderKeepsTheRecordsAfterIt()
    {
        const QByteArray emf = le32(1) + le32(24) + QByteArray(16, '\0') + le32(37) + le32(12) + le32(1) + le32(14) + le32(20)
            + QByteArray(12, '\0');
        QCOMPARE(emfWithWideText(emf), emf);
    }

    void svgTextRead_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("code page 936") << QByteArray("<svg><text x=\"1\">") + platform::ansi::fromUnicode(QStringLiteral("会员"))
                + "</text></svg>" << QStringLiteral("<svg><text x=\"1\">会员</text></svg>");
        QTest::newRow("two texts and ascii")
            << QByteArray("<text>a</text><text>b&amp;c</text>") << QStringLiteral("<text>a</text><text>b&amp;c</text>");
        QTest::newRow("unclosed") << QByteArray("<text>abc") << QStringLiteral("<text>abc");
    }
    void svgTextRead()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromUtf8(svgTextAsUtf8(svg)), expected);
    }

    void renderedImageChecked_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("wrong tag") << QByteArray("NOTATAG!") + le32(1) + le32(1) + QByteArray(4, '\0');
        QTest::newRow("too wide") << QByteArray("OSTRELPX") + le32(4096) + le32(1) + QByteArray(4096 * 4, '\0');
        QTest::newRow("pixels missing") << QByteArray("OSTRELPX") + le32(2) + le32(2) + QByteArray(12, '\0');
        QTest::newRow("zero size") << QByteArray("OSTRELPX") + le32(0) + le32(0);
    }
    void renderedImageChecked()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(failureOf([&] { decodeRenderedImage(bytes); }), QStringLiteral("Metafile is not valid"));
    }
};

QTEST_GUILESS_MAIN(TestMetafiles)
#include "tst_metafiles.moc"
