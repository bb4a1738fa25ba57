#include "sender/sends/SendTexts.h"

#include "sender/record/SendOutcome.h"

namespace SendTexts {

Guard guardQuestion(const SendRecord::Earlier &earlier, qsizetype count)
{
    Guard guard;
    guard.restOffered = !earlier.rest.isEmpty();
    guard.question = QStringLiteral("这条短信已经发给了其中%1个号码(最近一次 %2)。\n")
                         .arg(earlier.already)
                         .arg(earlier.last.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (earlier.held > 0)
        guard.question += QStringLiteral("其中%1个号码正在发送中\n").arg(earlier.held);
    if (guard.restOffered)
        guard.question += QStringLiteral("是: 只发给其余%1个号码\n").arg(earlier.rest.size());
    guard.question += QStringLiteral("否: 全部%1个号码都发\n取消: 不发送").arg(count);
    return guard;
}

QString modemSummary(const Counts &c, bool stopped)
{
    QString summary;
    if (stopped) {
        summary =
            QStringLiteral("发送已停止,成功发送号码:%1个;发送失败:%2个;未发送:%3个").arg(c.sent).arg(c.failed).arg(c.notSent);
    } else {
        // A number that was never handed over in a run that went to its end
        // (a wait for the modem was stopped) did not go: it failed.
        summary = QStringLiteral("发送完成,成功发送号码:%1个;发送失败:%2个").arg(c.sent).arg(c.failed + c.notSent);
    }
    if (c.unknown > 0)
        summary += QStringLiteral(";结果未知:%1个").arg(c.unknown);
    if (c.optedOut > 0)
        summary += QStringLiteral(";已退订未发:%1个").arg(c.optedOut);
    return summary;
}

QString webReply(const QString &reply)
{
    if (SendOutcome::isAcceptance(reply))
        return QStringLiteral("短信发送成功!");
    return QStringLiteral("短信发送失败,将反馈信息提交给技术支持！--") + reply;
}

QString webUnknown(const QString &why)
{
    return why + QStringLiteral("\n发送结果未知: 网关可能已经收到, 短信可能已经发出, 请核实后再决定是否重发!");
}

QString webNothingLeft()
{
    return QStringLiteral("没有其余号码, 没有发送");
}

QString webOptedOut(int count)
{
    return count > 0 ? QStringLiteral("其中%1个号码已退订,没有发送。").arg(count) : QString();
}

QString deliveries(int delivered, int notDelivered, int waiting)
{
    return QStringLiteral("送达: 已送达 %1 个, 未送达 %2 个, 等待报告 %3 个").arg(delivered).arg(notDelivered).arg(waiting);
}

} // namespace SendTexts
