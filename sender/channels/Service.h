#pragma once

#include "platform/soap/HTTPRIO.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The SMS gateway's contract. Each call goes through the proxy it was
// obtained from and returns the operation's result text or throws.
class Service1Soap
{
public:
    Service1Soap(platform::soap::THTTPRIO &rio, platform::soap::InterfaceInfo info);

    QString GetUserInfo(const QString &uid, const QString &pwd);
    QString EditUserPwd(const QString &uid, const QString &pwd, const QString &newpwd);
    QString SendMessages(const QString &uid, const QString &pwd, const QString &tos, const QString &msg, const QString &otime);
    QString SendFax(const QString &uid, const QString &pwd, const QString &faxno, const QString &men, const QString &title,
                    const QByteArray &Bytes, const QString &FileName);
    QString SendVoice(const QString &uid, const QString &pwd, const QString &vto, const QString &vtxt, const QString &mode,
                      const QByteArray &FileBytes, const QString &svrno, const QString &str_time, const QString &end_time);
    QString SendMMS(const QString &uid, const QString &pwd, const QString &mobno, const QString &title, const QString &content,
                    const QByteArray &Bytes, const QString &mmsFileName);

private:
    platform::soap::THTTPRIO &m_rio;
    platform::soap::InterfaceInfo m_info;
};

// Registers the interface with its namespace, encoding and default action.
// Called once at start, before the window is created.
void RegisterService1Soap();

// Obtains the interface from the proxy (binding it on first use). The
// reference is released when the returned object goes.
std::unique_ptr<Service1Soap> GetService1Soap(platform::soap::THTTPRIO &rio);

// The namespace of the gateway's contract, set by the build.
QString serviceNamespace();
