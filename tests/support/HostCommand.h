#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A program of the machine the tests are made on: python3 with the
// fixture scripts (xlwt, xlrd, the metafile writer), cjpeg and djpeg. On
// Linux it starts here. A Windows test under Wine has no such programs:
// it asks the bridge that tools/test-windows runs on the Linux side
// (tests/tools/host-commands.py, reached through $SUITE_HOST_COMMANDS) to
// start it there; the files it names are the same files on both sides.
struct HostCommandRun
{
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool succeeded() const { return started && exitCode == 0; }
};

HostCommandRun runHostCommand(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray(),
                              int timeoutMs = 60000);
