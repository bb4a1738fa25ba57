#include "platform/core/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {
namespace {

QString &testFolder()
{
    static QString folder;
    return folder;
}

QString withSeparator(QString folder)
{
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

} // namespace

QString programFolder()
{
    if (!testFolder().isEmpty())
        return withSeparator(testFolder());
    return withSeparator(QCoreApplication::applicationDirPath());
}

QString programFile(const QString &relativeName)
{
    return programFolder() + QDir::toNativeSeparators(relativeName);
}

void setProgramFolderForTesting(const QString &folder)
{
    testFolder() = folder;
}

} // namespace platform
