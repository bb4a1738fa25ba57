#pragma once

#include "sender/window/UntSms.h"

#include <QtTest>

// Shows Ostrel's window and waits for the end of its show sequence: the
// member import runs off the window's thread, the balance query after it.
inline bool showAndWait(Tsmsdp &window, int timeoutMs = 30000)
{
    window.show();
    return QTest::qWaitFor([&] { return !window.showSequenceRunning(); }, timeoutMs);
}
