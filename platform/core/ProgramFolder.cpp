/*
 * Resolves relative file names against the program folder or the data folder, and fills an
 * operator's own data folder from the program folder's defaults. dataFolder() and
 * prepareDataFolder() both decide through detail::dataFolderFor(), so the folder filled at start
 * is the one used later while the program folder's write access stays the same. Nothing is cached
 * except the override in testFolder(), which is checked first. Without an override,
 * QCoreApplication must already exist, since applicationDirPath() depends on it.
 */
#include "platform/core/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    // A root such as "/" already ends in the separator and must not become "//".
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

namespace detail {

QString dataFolderFor(const QString &programFolder, const QString &ownFolder)
{
    // With no folder of the operator's own there is no alternative, so the program folder is
    // returned without asking whether it can be written.
    if (ownFolder.isEmpty() || mayWriteFolder(programFolder))
        return withSeparator(programFolder);
    return withSeparator(ownFolder);
}

namespace {

// Copies the files of `from` (not its subfolders) that `to` lacks.
void copyMissingFiles(const QString &from, const QString &to)
{
    const QDir source(from);
    // A missing source returns before mkpath, so no empty target folder is left behind.
    if (!source.exists() || !QDir().mkpath(to))
        return;
    for (const QString &name : source.entryList(QDir::Files)) {
        const QString target = to + QLatin1Char('/') + name;
        // A copy that fails is passed over and the remaining files are still tried.
        if (!QFileInfo::exists(target))
            QFile::copy(source.filePath(name), target);
    }
}

void copyIfMissing(const QString &from, const QString &to)
{
    if (QFileInfo(from).isFile() && !QFileInfo::exists(to))
        QFile::copy(from, to);
}

} // namespace

void fillDataFolder(const QString &programFolder, const QString &ownFolder)
{
    if (!QDir().mkpath(ownFolder))
        return;
    copyMissingFiles(programFolder + QStringLiteral("/Xls"), ownFolder + QStringLiteral("/Xls"));
    copyMissingFiles(programFolder + QStringLiteral("/InitDir"), ownFolder + QStringLiteral("/InitDir"));
    copyIfMissing(programFolder + QStringLiteral("/msm.ini"), ownFolder + QStringLiteral("/msm.ini"));
    // The copies are the operator's to change, whatever the originals'
    // modes were.
    for (const QString &name : {QStringLiteral("msm.ini"), QStringLiteral("InitDir/Init.ini")}) {
        QFile copy(ownFolder + QLatin1Char('/') + name);
        if (copy.exists())
            copy.setPermissions(copy.permissions() | QFile::WriteOwner);
    }
}

} // namespace detail

QString dataFolder()
{
    if (!testFolder().isEmpty())
        return withSeparator(testFolder());
    return detail::dataFolderFor(QCoreApplication::applicationDirPath(), detail::ownDataFolder());
}

QString dataFile(const QString &relativeName)
{
    return dataFolder() + QDir::toNativeSeparators(relativeName);
}

void prepareDataFolder()
{
    if (!testFolder().isEmpty())
        return;
    const QString program = QCoreApplication::applicationDirPath();
    const QString own = detail::ownDataFolder();
    // dataFolderFor() returns a path with its separator, so the program path needs the same
    // treatment; otherwise the trailing separator alone would make them differ.
    if (detail::dataFolderFor(program, own) != withSeparator(program))
        detail::fillDataFolder(program, own);
}

void setProgramFolderForTesting(const QString &folder)
{
    testFolder() = folder;
}

} // namespace platform
