#include "ApplicationSetup.h"
#include "SecretStore.h"
#include "UntSms.h"
#include "UntSmsControl.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::setUpApplication(app, QStringLiteral("短信群发器V1.0"));

    platform::KeychainSecretStore passwordStore(kSecretService);
    Tsmsdp smsdp(passwordStore);
    smsdp.setObjectName(QStringLiteral("smsdp"));
    smsdp.show();
    app.exec();
    return 0;
}
