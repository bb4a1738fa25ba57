// ostrel-gateway: shows or sets the address of the SMS gateway, the key
// wsdl of msm.ini in the operator's data folder, by Ostrel's own rules for
// that file: the one key replaced or added, in code page 936, every other
// byte of the file as it was (an editor that saves UTF-8 would garble the
// workbook path beside it). Ostrel takes the address at its next start.
//
//   ostrel-gateway            prints the address set now
//   ostrel-gateway URL        sets it: http://... or https://...
//
// Exit codes: 0 done, 1 the file could not be written, 2 no valid address.
#include "platform/core/Failure.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProgramFolder.h"
#include "platform/core/WriteIniValue.h"
#include "platform/soap/HTTPRIO.h"
#include "sender/settings/UntSmsControl.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void say(FILE *to, const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), to);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() > 1 || (args.size() == 1 && (args[0] == QLatin1String("-h") || args[0] == QLatin1String("--help")))) {
        say(stdout,
            QStringLiteral("用法: ostrel-gateway [网关地址]\n"
                           "  不带参数: 显示现在的网关地址\n"
                           "  带参数:   设置网关地址 (http://... 或 https://...), 下次启动短信群发器时生效"));
        return args.size() > 1 ? 2 : 0;
    }
    // The data folder Ostrel uses, readied as Ostrel readies it.
    platform::prepareDataFolder();
    const QString file = platform::dataFile(kSettingsFileName);
    if (args.isEmpty()) {
        const QString url = platform::IniFile(file).readString(kSettingsSection, SenderKey::wsdl);
        say(stdout, url.isEmpty() ? QStringLiteral("没有设置网关地址 (%1)").arg(file) : url);
        return 0;
    }
    const QString url = args[0].trimmed();
    try {
        // The rule the gateway calls apply (an http or https URL with a
        // host); an empty address would unset it.
        if (url.isEmpty())
            throw platform::Failure(QStringLiteral("Invalid url '%1' - only supports 'http' and 'https' schemes").arg(url));
        platform::soap::THTTPRIO::checkURL(url);
    } catch (const platform::Failure &failure) {
        say(stderr, QStringLiteral("网关地址无效: ") + failure.message());
        return 2;
    }
    try {
        platform::WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::wsdl, url);
    } catch (const platform::Failure &failure) {
        say(stderr, failure.message());
        return 1;
    }
    say(stdout, QStringLiteral("网关地址已设置为 %1 (%2), 下次启动短信群发器时生效").arg(url, file));
    return 0;
}
