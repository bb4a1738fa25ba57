#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A command-line program run to its end: its exit code and what it wrote,
// trimmed.
struct CommandRun
{
    int code = -1;
    QString out;
    QString err;

    static CommandRun of(const QString &program, const QStringList &arguments)
    {
        QProcess command;
        command.start(program, arguments);
        command.waitForFinished(30000);
        return CommandRun{command.exitCode(), QString::fromUtf8(command.readAllStandardOutput()).trimmed(),
                          QString::fromUtf8(command.readAllStandardError()).trimmed()};
    }
};
