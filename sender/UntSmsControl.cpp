#include "sender/UntSmsControl.h"

#include "platform/core/Failure.h"
#include "platform/core/IniFile.h"
#include "platform/secrets/SecretStore.h"

TSenderSettings SenderSettings;
bool ModemConnected = false;

void ReadSenderSettings(const QString &path, int mode, platform::SecretStore &store, QString *storeProblem)
{
    const platform::IniFile ini(path);
    if (mode != 1)
        return;
    const auto read = [&](const char *key) { return ini.readString(kSettingsSection, QLatin1String(key)); };
    SenderSettings.MsmPor = read("MsmPor");
    SenderSettings.account = read("account");
    std::optional<QString> stored;
    try {
        stored = store.read(kPasswordEntry);
    } catch (const platform::Failure &failure) {
        if (storeProblem)
            *storeProblem = failure.message();
    }
    SenderSettings.psw = stored ? *stored : read("psw");
    SenderSettings.wsdl = read("wsdl");
    SenderSettings.xlsfilePath = read("xlsfilePath");
}

void SavePassword(platform::SecretStore &store, const QString &password)
{
    store.write(kPasswordEntry, password);
    WriteIniValue(kSettingsFileName, kSettingsSection, QStringLiteral("psw"), QString());
}

void LoadMemberNumbers(bool, const QString &, QString &)
{
    // The spreadsheet automation is not available in this build.
    throw platform::Failure(QStringLiteral("Excel.Application is not available"));
}
