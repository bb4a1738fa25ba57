#pragma once

#include "platform/core/WriteIniValue.h"

#include <QString>

// Vindle's settings values: the software information of the suite's main
// program, kept in "InitDir/Init.ini" beside Vindle.

struct TSoftInfoSettings
{
    QString SoftName;    // software name
    QString CompanyName; // company name
    QString Tel;         // contact telephone
    QString QQ;          // QQ number
    QString Addr;        // address
    QString Web;         // web address
    QString qdtp;        // startup picture file
    QString bjtp;        // background picture file
};

// Loaded once, when the window is shown.
extern TSoftInfoSettings SoftInfoSettings;

inline const QString kInfoFileName = QStringLiteral("InitDir/Init.ini");
inline const QString kInfoSection = QStringLiteral("InitParams");
namespace SoftInfoKey {
inline const QString SoftName = QStringLiteral("SoftName");
inline const QString CompanyName = QStringLiteral("CompanyName");
inline const QString Tel = QStringLiteral("Tel");
inline const QString QQ = QStringLiteral("QQ");
inline const QString Addr = QStringLiteral("Addr");
inline const QString Web = QStringLiteral("Web");
inline const QString qdtp = QStringLiteral("qdtp");
inline const QString bjtp = QStringLiteral("bjtp");
} // namespace SoftInfoKey
// The default pictures, relative to the data folder.
inline const QString kDefaultStartupPicture = QStringLiteral("InitDir/qdtp.jpg");
inline const QString kDefaultBackgroundPicture = QStringLiteral("InitDir/bjtp.jpg");

// With mode 1, reads the eight keys of section InitParams of the file at
// `path` into SoftInfoSettings; with any other mode reads nothing. Never
// fails and creates nothing.
void ReadSoftInfoSettings(const QString &path, int mode);

// An empty qdtp, then an empty bjtp, becomes its default picture's path.
void ApplyPictureDefaults();

using platform::WriteIniValue;
