#include "sender/channels/Service.h"

using namespace platform::soap;

#ifndef OSTREL_SERVICE_NAMESPACE
#define OSTREL_SERVICE_NAMESPACE "http://tempuri.org/"
#endif

namespace {

const QString kInterface = QStringLiteral("Service1Soap");

Parameter text(const char *name)
{
    return Parameter{QString::fromLatin1(name), ParamType::Text};
}
Parameter bytes(const char *name)
{
    return Parameter{QString::fromLatin1(name), ParamType::Bytes};
}

} // namespace

void RegisterService1Soap()
{
    InvRegistry &registry = InvRegistry::instance();
    registry.RegisterInterface(
        kInterface, serviceNamespace(), QStringLiteral("utf-8"),
        {
            {QStringLiteral("GetUserInfo"), {text("uid"), text("pwd")}},
            {QStringLiteral("EditUserPwd"), {text("uid"), text("pwd"), text("newpwd")}},
            {QStringLiteral("SendMessages"), {text("uid"), text("pwd"), text("tos"), text("msg"), text("otime")}},
            {QStringLiteral("SendFax"),
             {text("uid"), text("pwd"), text("faxno"), text("men"), text("title"), bytes("Bytes"), text("FileName")}},
            {QStringLiteral("SendVoice"),
             {text("uid"), text("pwd"), text("vto"), text("vtxt"), text("mode"), bytes("FileBytes"), text("svrno"),
              text("str_time"), text("end_time")}},
            {QStringLiteral("SendMMS"),
             {text("uid"), text("pwd"), text("mobno"), text("title"), text("content"), bytes("Bytes"), text("mmsFileName")}},
        });
    registry.RegisterDefaultSOAPAction(kInterface, serviceNamespace() + QStringLiteral("%operationName%"));
}

QString serviceNamespace()
{
    return QStringLiteral(OSTREL_SERVICE_NAMESPACE);
}

Service1Soap::Service1Soap(THTTPRIO &rio, InterfaceInfo info) : m_rio(rio), m_info(std::move(info)) {}

std::unique_ptr<Service1Soap> GetService1Soap(THTTPRIO &rio)
{
    return std::make_unique<Service1Soap>(rio, rio.bind(kInterface));
}

QString Service1Soap::GetUserInfo(const QString &uid, const QString &pwd)
{
    return m_rio.invoke(m_info, QStringLiteral("GetUserInfo"), {uid, pwd});
}

QString Service1Soap::EditUserPwd(const QString &uid, const QString &pwd, const QString &newpwd)
{
    return m_rio.invoke(m_info, QStringLiteral("EditUserPwd"), {uid, pwd, newpwd});
}

QString Service1Soap::SendMessages(const QString &uid, const QString &pwd, const QString &tos, const QString &msg,
                                   const QString &otime)
{
    return m_rio.invoke(m_info, QStringLiteral("SendMessages"), {uid, pwd, tos, msg, otime});
}

QString Service1Soap::SendFax(const QString &uid, const QString &pwd, const QString &faxno, const QString &men,
                              const QString &title, const QByteArray &Bytes, const QString &FileName)
{
    return m_rio.invoke(m_info, QStringLiteral("SendFax"), {uid, pwd, faxno, men, title, Bytes, FileName});
}

QString Service1Soap::SendVoice(const QString &uid, const QString &pwd, const QString &vto, const QString &vtxt,
                                const QString &mode, const QByteArray &FileBytes, const QString &svrno, const QString &str_time,
                                const QString &end_time)
{
    return m_rio.invoke(m_info, QStringLiteral("SendVoice"), {uid, pwd, vto, vtxt, mode, FileBytes, svrno, str_time, end_time});
}

QString Service1Soap::SendMMS(const QString &uid, const QString &pwd, const QString &mobno, const QString &title,
                              const QString &content, const QByteArray &Bytes, const QString &mmsFileName)
{
    return m_rio.invoke(m_info, QStringLiteral("SendMMS"), {uid, pwd, mobno, title, content, Bytes, mmsFileName});
}
