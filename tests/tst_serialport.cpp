/*
 * Exercises the serial port without hardware: each test opens a fresh pseudo-terminal by name
 * through the port, while the test acts on the master descriptor as the far end. Qt Test runs init
 * and cleanup around each test, so the descriptor and device name last for one test. The tests
 * cover timed reads, exclusive use of the line and a hang-up.
 */
#include "sms/SerialPort.h"

#include <QElapsedTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

// The POSIX serial line on a pseudo-terminal whose far end the test holds.
class TestSerialPort : public QObject
{
    Q_OBJECT

    int m_master = -1;
    std::string m_device;

    bool lineIsExclusive() const
    {
        const int fd = ::open(m_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int exclusive = 0;
        ::ioctl(fd, TIOCGEXCL, &exclusive);
        ::close(fd);
        return exclusive != 0;
    }

private slots:
    void init()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(m_master >= 0);
        QCOMPARE(::grantpt(m_master), 0);
        // The far side cannot be opened until it is unlocked, so this comes before any test uses
        // the name.
        QCOMPARE(::unlockpt(m_master), 0);
        // ptsname returns a static buffer that a later call may overwrite; the string keeps a
        // copy.
        m_device = ::ptsname(m_master);
    }
    void cleanup()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    void readsWhatTheFarEndWrites()
    {
        const auto port = sms::createSerialPort();
        port->open(m_device, 9600);
        QCOMPARE(::write(m_master, "OK\r\n", 4), ssize_t(4));
        // The carriage return must arrive unchanged; a terminal in its usual default mode would
        // turn it into a newline.
        QCOMPARE(port->read(1000ms), std::string("OK\r\n"));
        // With nothing pending, a timeout gives an empty string, not an exception.
        QCOMPARE(port->read(50ms), std::string());
    }

    // A refused second holder leaves the first one's exclusive mode alone.
    void refusedSecondOpenKeepsTheHoldersExclusiveMode()
    {
        const auto holder = sms::createSerialPort();
        holder->open(m_device, 9600);
        QVERIFY(lineIsExclusive());
        const auto second = sms::createSerialPort();
        QString refusal;
        try {
            second->open(m_device, 9600);
        } catch (const sms::PortError &e) {
            refusal = QString::fromUtf8(e.what());
        }
        // Had the second open succeeded, refusal would still be empty and fail here.
        QVERIFY2(refusal.contains(QStringLiteral("正被其他程序使用")), qPrintable(refusal));
        second->close();
        QVERIFY2(lineIsExclusive(), "the refused open cleared the holder's exclusive mode");
        holder->close();
        QVERIFY(!lineIsExclusive());
    }

    // When the far end hangs up, a read fails at once instead of returning
    // nothing for ever.
    void hangUpFailsTheReadAtOnce()
    {
        const auto port = sms::createSerialPort();
        port->open(m_device, 9600);
        ::close(m_master);
        // Keeps cleanup from closing the same descriptor number twice.
        m_master = -1;
        QElapsedTimer timer;
        timer.start();
        QString reason;
        try {
            // Early reads may return without throwing, hence the loop; a single read waiting out
            // its 20 s would break the 1 s limit below.
            for (int i = 0; i < 100 && reason.isEmpty(); ++i)
                port->read(20000ms);
        } catch (const sms::PortError &e) {
            reason = QString::fromUtf8(e.what());
        }
        QVERIFY2(reason.startsWith(QStringLiteral("调制解调器已断开")), qPrintable(reason));
        QVERIFY2(timer.elapsed() < 1000, "a hang-up must end the wait at once");
    }
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
