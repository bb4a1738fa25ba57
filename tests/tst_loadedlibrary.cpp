#include "platform/core/Failure.h"
#include "platform/core/LoadedLibrary.h"

#include <QtTest>

#include <cstring>

namespace {

[[noreturn]] void fail(const QString &reason)
{
    throw platform::Failure(QStringLiteral("无法加载测试库: %1").arg(reason));
}

} // namespace

// How the libraries loaded when first needed (SQLite, libxml2, libgsf,
// libcurl) are opened, and how they fail: in the caller's words, with the
// loader's reason.
class TestLoadedLibrary : public QObject
{
    Q_OBJECT

private slots:
    void bindsAFunction()
    {
        const platform::LoadedLibrary library("libc.so.6", &fail);
        std::size_t (*length)(const char *) = nullptr;
        library.bind(length, "strlen");
        QVERIFY(length);
        QCOMPARE(length("短信"), std::strlen("短信"));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: a file of text where a library should be
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such library") << QByteArray("libno-such-library.so.9") << QByteArray("strlen")
                                         << QStringLiteral("无法加载测试库: libno-such-library.so.9: ");
        QTest::newRow("not a library") << QByteArray() << QByteArray("strlen") << QStringLiteral("无法加载测试库: ");
        QTest::newRow("no such function") << QByteArray("libc.so.6") << QByteArray("no_such_function")
                                          << QStringLiteral("无法加载测试库: 缺少 no_such_function");
    }

    void failures()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, function);
        QFETCH(QString, message);
        QTemporaryDir folder;
        if (file.isEmpty()) {
            QFile fake(folder.filePath(QStringLiteral("libfake.so.1")));
            QVERIFY(fake.open(QIODevice::WriteOnly));
            fake.write("not a library\n");
            fake.close();
            file = QFile::encodeName(fake.fileName());
            message += fake.fileName(); // the loader names the file
        }
        try {
            const platform::LoadedLibrary library(file.constData(), &fail);
            void (*found)() = nullptr;
            library.bind(found, function.constData());
            QFAIL("no failure");
        } catch (const platform::Failure &failure) {
            QVERIFY2(failure.message().startsWith(message), qPrintable(failure.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestLoadedLibrary)
#include "tst_loadedlibrary.moc"
