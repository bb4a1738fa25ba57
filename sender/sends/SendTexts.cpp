#include "sender/sends/SendTexts.h"

#include "sender/record/SendOutcome.h"
#include "sender/sends/CardBarring.h"

#include <QDateTime>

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

QString when(qint64 at, qint64 now)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(at);
    const QString time = moment.toString(QStringLiteral("HH:mm"));
    const qint64 days = QDateTime::fromMSecsSinceEpoch(now).date().daysTo(moment.date());
    if (days == 0)
        return time;
    if (days == 1)
        return QStringLiteral("明天 ") + time;
    if (days == 2)
        return QStringLiteral("后天 ") + time;
    if (days > 2 && days < 7) {
        static const QString kWeekdays = QStringLiteral("一二三四五六日");
        return QStringLiteral("周%1 %2").arg(kWeekdays.at(moment.date().dayOfWeek() - 1), time);
    }
    return QStringLiteral("%1月%2日 %3").arg(moment.date().month()).arg(moment.date().day()).arg(time);
}

QString waiting(RunPacer::Why why, const QString &hours, qint64 until, qint64 now, qsizetype left)
{
    QString reason;
    switch (why) {
    case RunPacer::Why::HourBudget: reason = QStringLiteral("已达到每卡每小时上限"); break;
    case RunPacer::Why::DayBudget: reason = QStringLiteral("已达到每卡每天上限"); break;
    case RunPacer::Why::Hours: reason = QStringLiteral("不在发送时段 %1").arg(hours); break;
    case RunPacer::Why::SetAside: reason = QStringLiteral("短信猫的卡可能被运营商限制发送"); break;
    case RunPacer::Why::Pause: reason = QStringLiteral("每张卡两条之间停顿"); break;
    case RunPacer::Why::None: reason = QStringLiteral("等待发送"); break;
    }
    return QStringLiteral("%1, %2 继续 (还有 %3 个号码)").arg(reason, when(until, now)).arg(left);
}

QString waitingShort(qint64 until, qint64 now)
{
    return QStringLiteral("%1 继续发送").arg(when(until, now));
}

QString estimate(qint64 end, qint64 now)
{
    return QStringLiteral("预计 %1 发完").arg(when(end, now));
}

QString outsideHours(const QString &hours)
{
    return QStringLiteral("现在不在发送时段 %1, 仍要发送吗?").arg(hours);
}

QString setAside(int device, bool othersSend)
{
    const QString card = QStringLiteral("第%1个短信猫的卡可能被运营商限制发送, 已停用到明天").arg(qMax(0, device) + 1);
    return othersSend ? card + QStringLiteral("; 其余号码由其他短信猫发送") : card;
}

QString barredWords(const QString &words, int refusal)
{
    return QStringLiteral("%1 (卡可能被运营商限制发送: %2)").arg(words, CardBarring::reason(refusal));
}

QString unfinished(const QString &text, qsizetype left)
{
    return QStringLiteral("上次关闭时还在等待发送的短信 \"%1\" 还有 %2 个号码没有发送。\n"
                          "是: 现在接着发送 (仍按每卡的上限和发送时段)\n否: 不再发送")
        .arg(text)
        .arg(left);
}

} // namespace SendTexts
