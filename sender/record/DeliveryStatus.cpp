#include "sender/record/DeliveryStatus.h"

namespace {

const QString kDelivered = QStringLiteral("已送达");
const QString kTrying = QStringLiteral("暂未送达");
const QString kNotDelivered = QStringLiteral("未送达");
const QString kNoReport = QStringLiteral("72小时内没有送达报告");

// Why, in words, for the codes a shop meets; the rest by their range.
QString reasonOf(int status)
{
    switch (status & 0x1F) {
    case 0x00: return QStringLiteral("网络拥塞");
    case 0x01: return QStringLiteral("对方手机忙");
    case 0x02: return QStringLiteral("对方长时间关机或不在服务区");
    case 0x03: return QStringLiteral("服务被拒绝");
    case 0x04: return QStringLiteral("服务质量不可用");
    case 0x05: return QStringLiteral("对方手机出错");
    default: break;
    }
    return QString();
}

QString permanentReasonOf(int status)
{
    switch (status) {
    case 0x41: return QStringLiteral("对方手机不支持");
    case 0x42: return QStringLiteral("对方拒收");
    case 0x43: return QStringLiteral("号码不存在或已停机");
    case 0x46: return QStringLiteral("有效期内没有送达");
    case 0x47:
    case 0x48: return QStringLiteral("短信已被删除");
    case 0x49: return QStringLiteral("短信不存在");
    default: return QStringLiteral("网络错误");
    }
}

QString code(int status)
{
    return QStringLiteral("状态 0x%1").arg(QString::number(status, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

} // namespace

DeliveryStatus DeliveryStatus::of(int status)
{
    if (status >= 0x00 && status <= 0x1F)
        return {State::Delivered, kDelivered};
    if (status >= 0x20 && status <= 0x3F) {
        const QString why = reasonOf(status);
        return {State::Trying, kTrying + QStringLiteral(" (%1)").arg(why.isEmpty() ? code(status) : why)};
    }
    const QString why = status >= 0x60 && status <= 0x7F ? reasonOf(status) : permanentReasonOf(status);
    return {State::NotDelivered,
            kNotDelivered + QStringLiteral(" (%1, %2)").arg(why.isEmpty() ? QStringLiteral("网络错误") : why, code(status))};
}

DeliveryStatus DeliveryStatus::noReport()
{
    return {State::NoReport, kNoReport};
}

bool DeliveryStatus::isReportWords(const QString &words)
{
    return words == kDelivered || words.startsWith(kTrying + QLatin1Char(' '))
        || words.startsWith(kNotDelivered + QLatin1Char(' ')) || words == kNoReport;
}
