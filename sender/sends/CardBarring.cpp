#include "sender/sends/CardBarring.h"

namespace CardBarring {

bool bars(int refusal)
{
    return !reason(refusal).isEmpty();
}

QString reason(int refusal)
{
    switch (refusal) {
    case 8: return QStringLiteral("运营商限制了这张卡 (Operator determined barring)");
    case 10: return QStringLiteral("这张卡被禁止发送 (Call barred)");
    case 21: return QStringLiteral("短信被网络拒收 (Short message transfer rejected)");
    case 29: return QStringLiteral("网络拒绝了这项服务 (Facility rejected)");
    case 50: return QStringLiteral("这张卡没有开通短信业务 (Requested facility not subscribed)");
    case 69: return QStringLiteral("网络不提供这项服务 (Requested facility not implemented)");
    default: return QString();
    }
}

} // namespace CardBarring
