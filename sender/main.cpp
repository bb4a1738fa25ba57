#include "ApplicationSetup.h"
#include "SecretStore.h"
#include "UntSms.h"
#include "UntSmsControl.h"
#include "sms.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::setUpApplication(app, QStringLiteral("短信群发器V1.0"));

    platform::KeychainSecretStore passwordStore(kSecretService);
    // The modem library is bound at load time: without it Ostrel does not start.
    const SmsLibrary sms{&Sms_Connection, &Sms_Send, &Sms_Disconnection};
    Tsmsdp smsdp(passwordStore, sms);
    smsdp.setObjectName(QStringLiteral("smsdp"));
    smsdp.show();
    app.exec();
    return 0;
}
