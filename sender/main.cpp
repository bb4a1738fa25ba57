#include "platform/core/ProgramFolder.h"
#include "platform/secrets/SecretStore.h"
#include "platform/ui/ApplicationSetup.h"
#include "sender/Service.h"
#include "sender/UntSms.h"
#include "sender/UntSmsControl.h"
#include "sms/sms.h"

#include <QApplication>
#include <QLibrary>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The password is looked up first thing, beside the building of the
    // window; the show sequence takes it when it reads the settings.
    platform::KeychainSecretStore passwordStore(kSecretService);
    passwordStore.startReading(kPasswordEntry);
    platform::setUpApplication(app, QStringLiteral("短信群发器V1.0"));

    RegisterService1Soap();
    // The modem library is bound at load time: without it Ostrel does not
    // start. Its failure reasons are looked up at run time, so a library
    // without them still works.
    const auto lastError = reinterpret_cast<decltype(&Sms_LastError)>(
        QLibrary::resolve(platform::programFolder() + QStringLiteral("sms"), "Sms_LastError"));
    SmsLibrary sms{&Sms_Connection, &Sms_Send, &Sms_Disconnection, nullptr};
    if (lastError)
        sms.Sms_LastError = lastError;
    Tsmsdp smsdp(passwordStore, sms);
    smsdp.setObjectName(QStringLiteral("smsdp"));
    smsdp.show();
    app.exec();
    return 0;
}
