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
    const auto read = [&](const QString &key) { return ini.readString(kSettingsSection, key); };
    SenderSettings.MsmPor = read(SenderKey::MsmPor);
    SenderSettings.account = read(SenderKey::account);
    std::optional<QString> stored;
    try {
        stored = store.read(kPasswordEntry);
    } catch (const platform::Failure &failure) {
        if (storeProblem)
            *storeProblem = failure.message();
    }
    SenderSettings.psw = stored ? *stored : read(SenderKey::psw);
    SenderSettings.wsdl = read(SenderKey::wsdl);
    SenderSettings.xlsfilePath = read(SenderKey::xlsfilePath);
}

void SavePassword(platform::SecretStore &store, const QString &password)
{
    store.write(kPasswordEntry, password);
    WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::psw, QString());
}

void LoadMemberNumbers(bool, const QString &, QString &)
{
    // The spreadsheet automation is not available in this build.
    throw platform::Failure(QStringLiteral("Excel.Application is not available"));
}
