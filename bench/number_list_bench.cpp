// A key press in the web tab's number list at a shop's size, through
// Ostrel's window: the window shows over a data folder whose member
// workbook marks 21,667 members, the lists fill, and then keys are typed at
// the end of the web tab's list, each followed by the memo's repaint. The
// peer is a plain QPlainTextEdit holding the same list, wrapped anywhere
// (what Qt does by itself), typed into the same way. Prints the medians in
// milliseconds: ours, the peer's, and how long the window took to lay out
// and paint the lists once.
// Usage: number_list_bench DATA_FOLDER ROUNDS
#include "platform/core/ProgramFolder.h"
#include "platform/ui/ApplicationSetup.h"
#include "sender/window/NumberListEdit.h"
#include "sender/channels/Service.h"
#include "sender/window/UntSms.h"
#include "tests/support/FakeSecretStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Keys typed at the end of `memo`, each repainted: milliseconds per key.
std::vector<double> typeInto(QPlainTextEdit *memo, int rounds)
{
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    std::vector<double> perKey;
    for (int round = 0; round < rounds; ++round) {
        for (const QChar key : QStringLiteral(",13900000000")) {
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(memo, key.toLatin1());
            memo->grab();
            perKey.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    return perKey;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: number_list_bench DATA_FOLDER ROUNDS\n");
        return 2;
    }
    platform::setUpApplication(app, QStringLiteral("短信群发器V1.0"));
    platform::setProgramFolderForTesting(QString::fromLocal8Bit(argv[1]));
    const int rounds = std::atoi(argv[2]);
    RegisterService1Soap();
    FakeSecretStore store;
    Tsmsdp window(store, SmsLibrary{});
    window.show();
    if (!QTest::qWaitFor([&] { return !window.showSequenceRunning(); }, 120000))
        return 3;
    window.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    auto *list = window.findChild<QPlainTextEdit *>(QStringLiteral("emobno"));
    if (!list || list->toPlainText().size() < 100000) {
        std::fprintf(stderr, "the member list was not imported\n");
        return 3;
    }
    QElapsedTimer painted;
    painted.start();
    window.grab();
    const double paint = painted.nsecsElapsed() / 1e6;
    const std::vector<double> ours = typeInto(list, rounds);

    QPlainTextEdit peer;
    peer.resize(list->size());
    peer.setWordWrapMode(QTextOption::WrapAnywhere);
    peer.setPlainText(static_cast<NumberListEdit *>(list)->numbers());
    peer.show();
    const std::vector<double> theirs = typeInto(&peer, rounds);
    std::printf("%.1f %.1f %.1f\n", median(ours), median(theirs), paint);
    return 0;
}
