// Ostrel's window, driven as an operator drives it, for the tests that end
// it at a random instant (kill -9) and start it again:
//
//   ostrel_run FOLDER LIBRARY TEXT NUMBERS [yes|no|cancel]
//
// FOLDER is the program and data folder; LIBRARY the modem library to load
// (its sms.ini beside it maps port 1). It shows the window offscreen, types
// 1 into the port and presses 连接, types the text and the numbers and
// presses 发送; a question whether to send to numbers that may have the
// text already gets the answer given (yes: the rest only). Each box is
// printed as a line ("information:...") as it shows; "done" once the run
// has reported. Exit codes: 0 done, 2 usage, 3 no connection.
#include "platform/core/ProgramFolder.h"
#include "sender/channels/Service.h"
#include "sender/window/UntSms.h"
#include "tests/support/AnyHour.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/RecordingDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

template<typename Function> Function resolved(QLibrary &library, const char *name)
{
    return reinterpret_cast<Function>(library.resolve(name));
}

void say(const QString &line)
{
    std::fputs((QString(line).replace(QLatin1Char('\n'), QLatin1String("\\n")) + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("短信群发器V1.0"));
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fputs("usage: ostrel_run FOLDER LIBRARY TEXT NUMBERS [yes|no|cancel]\n", stderr);
        return 2;
    }
    platform::setProgramFolderForTesting(args.at(1));
    sendAtAnyHour();
    QLibrary library(args.at(2));
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 2;
    }
    SmsLibrary sms;
    sms.Sms_Connection = resolved<decltype(&Sms_Connection)>(library, "Sms_Connection");
    sms.Sms_Send = resolved<decltype(&Sms_Send)>(library, "Sms_Send");
    sms.Sms_Disconnection = resolved<decltype(&Sms_Disconnection)>(library, "Sms_Disconnection");
    // As the program looks them up.
    sms.lookUpOptional([&library](const char *name) { return library.resolve(name); });

    RecordingDialogs dialogs;
    const QString answer = args.value(5, QStringLiteral("yes"));
    dialogs.choiceAnswers = {answer == QLatin1String("no")           ? platform::Choice::No
                                 : answer == QLatin1String("cancel") ? platform::Choice::Cancel
                                                                     : platform::Choice::Yes};
    dialogs.onBox = [&dialogs] { say(dialogs.boxes.back().kind + QLatin1Char(':') + dialogs.boxes.back().text); };

    RegisterService1Soap();
    FakeSecretStore store;
    Tsmsdp window(store, sms);
    const auto control = [&window](const char *name) { return window.findChild<QWidget *>(QLatin1String(name)); };
    const auto press = [&](const char *name) {
        QTest::mouseClick(static_cast<QAbstractButton *>(control(name)), Qt::LeftButton);
    };
    // The steps go on from the program's own event loop, as an operator's
    // clicks do; a timer looks in on the window between them.
    enum class Step { Showing, Connecting, Sending } step = Step::Showing;
    int exitCode = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (step == Step::Showing && !window.showSequenceRunning()) {
            static_cast<QLineEdit *>(control("MsmPort"))->setText(QStringLiteral("1"));
            press("Button1");
            step = Step::Connecting;
        } else if (step == Step::Connecting && !window.modemBusy()) {
            const QString status = static_cast<QLabel *>(control("Label3"))->text();
            say(QStringLiteral("status:") + status);
            if (!status.startsWith(QStringLiteral("连接成功"))) {
                exitCode = 3;
                app.quit();
                return;
            }
            static_cast<QPlainTextEdit *>(control("Memo1"))->setPlainText(args.at(3));
            static_cast<QLineEdit *>(control("Edit3"))->setText(args.at(4));
            press("Button3");
            step = Step::Sending;
        } else if (step == Step::Sending && !window.modemBusy()) {
            say(QStringLiteral("done"));
            app.quit();
        }
    });
    window.show();
    watch.start(20);
    app.exec();
    return exitCode;
}
