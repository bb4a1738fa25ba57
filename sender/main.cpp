#include "platform/core/AnsiText.h"
#include "platform/core/ProcessEnd.h"
#include "platform/core/ProgramFolder.h"
#include "platform/secrets/SecretStore.h"
#include "platform/soap/HttpTransport.h"
#include "platform/ui/ApplicationSetup.h"
#include "platform/ui/FontConfigurationAhead.h"
#include "sender/channels/Service.h"
#include "sender/settings/UntSmsControl.h"
#include "sender/window/UntSms.h"
#include "sms/sms.h"

#include <QApplication>
#include <QLibrary>

namespace {

int runOstrel(int argc, char *argv[])
{
    // The fonts' configuration is read beside the application object, which
    // spends some 9 ms connecting to the display meanwhile: the window's
    // first font then only matches against it.
    platform::FontConfigurationAhead fonts;

    QApplication app(argc, argv);
    platform::setUpApplication(app, QStringLiteral("短信群发器V1.0"));
    // Settings, workbooks and send logs go where this operator may write.
    platform::prepareDataFolder();

    RegisterService1Soap();
    // The modem library is bound at load time: without it Ostrel does not
    // start. Its failure reasons, its status and the end of a wait for the
    // modem are looked up at run time, so a library without them still works.
    const QString library = platform::programFolder() + QStringLiteral("sms");
    SmsLibrary sms;
    sms.Sms_Connection = &Sms_Connection;
    sms.Sms_Send = &Sms_Send;
    sms.Sms_Disconnection = &Sms_Disconnection;
    sms.lookUpOptional([&library](const char *name) { return QLibrary::resolve(library, name); });
    // The converter of code page 936 (a module of the C library, loaded on
    // first use) loads now, before the threads below: the settings file is
    // read through it, and one library loads at a time.
    platform::ansi::byteLength(QStringLiteral("短信"));

    // While the window is built (fonts and widgets, no library loads), the
    // password is looked up beside it: the show sequence takes the answer
    // when it comes, and never waits for it. The network library, which the balance query
    // after it needs, loads once the lookup loads nothing more (a password
    // found in the Secret Service: while its encrypted session is opened)
    // or is done: loaded together, each would only slow the other down and
    // the window with them, for library loads do not run side by side.
    // (Started any earlier, their loads would hold up the program's own for
    // the same reason.)
    platform::KeychainSecretStore passwordStore(kSecretService);
    passwordStore.startReading(kPasswordEntry, &platform::soap::HttpTransport::loadLibraryAhead);
    fonts.wait();
    Tsmsdp smsdp(passwordStore, sms, nullptr, Tsmsdp::HiddenTabs::BuiltAfterTheShow);
    smsdp.setObjectName(QStringLiteral("smsdp"));
    smsdp.show();
    app.exec();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The window, the parts and the application object are gone first.
    return platform::endProcess(runOstrel(argc, argv));
}
