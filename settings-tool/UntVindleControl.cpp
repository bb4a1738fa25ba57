/*
 * Fills the global SoftInfoSettings from the INI file and puts default paths where the file names
 * no picture. ReadSoftInfoSettings has to run first, since it overwrites both picture fields.
 */
#include "settings-tool/UntVindleControl.h"

#include "platform/core/IniFile.h"
#include "platform/core/ProgramFolder.h"

TSoftInfoSettings SoftInfoSettings;

void ReadSoftInfoSettings(const QString &path, int mode)
{
    const platform::IniFile ini(path);
    // Any other mode leaves the earlier values in place; they are not cleared.
    if (mode != 1)
        return;
    const auto read = [&](const QString &key) { return ini.readString(kInfoSection, key); };
    SoftInfoSettings.SoftName = read(SoftInfoKey::SoftName);
    SoftInfoSettings.CompanyName = read(SoftInfoKey::CompanyName);
    SoftInfoSettings.Tel = read(SoftInfoKey::Tel);
    SoftInfoSettings.QQ = read(SoftInfoKey::QQ);
    SoftInfoSettings.Addr = read(SoftInfoKey::Addr);
    SoftInfoSettings.Web = read(SoftInfoKey::Web);
    SoftInfoSettings.qdtp = read(SoftInfoKey::qdtp);
    SoftInfoSettings.bjtp = read(SoftInfoKey::bjtp);
}

void ApplyPictureDefaults()
{
    // Only an empty path is replaced; one that names a missing file is kept.
    if (SoftInfoSettings.qdtp.isEmpty())
        SoftInfoSettings.qdtp = platform::dataFile(kDefaultStartupPicture);
    if (SoftInfoSettings.bjtp.isEmpty())
        SoftInfoSettings.bjtp = platform::dataFile(kDefaultBackgroundPicture);
}
