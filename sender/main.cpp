#include "platform/secrets/SecretStore.h"
#include "platform/ui/ApplicationSetup.h"
#include "sender/Service.h"
#include "sender/UntSms.h"
#include "sender/UntSmsControl.h"
#include "sms/sms.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::setUpApplication(app, QStringLiteral("短信群发器V1.0"));

    RegisterService1Soap();
    platform::KeychainSecretStore passwordStore(kSecretService);
    // The modem library is bound at load time: without it Ostrel does not start.
    const SmsLibrary sms{&Sms_Connection, &Sms_Send, &Sms_Disconnection};
    Tsmsdp smsdp(passwordStore, sms);
    smsdp.setObjectName(QStringLiteral("smsdp"));
    smsdp.show();
    app.exec();
    return 0;
}
