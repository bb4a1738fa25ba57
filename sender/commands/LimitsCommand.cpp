// ostrel-limits: shows or sets what a SIM card may send, and when: section
// [Limits] of msm.ini in the operator's data folder, by Ostrel's own rules
// for that file: only the keys named are replaced or added, in code page
// 936, every other byte of the file as it was. Ostrel takes them at its
// next start.
//
//   ostrel-limits                                   prints the four values, and which are defaults
//   ostrel-limits PerSimHour=100 Hours=08:00-22:00  sets them (KEY= sets a key back to its default)
//
// Exit codes: 0 done, 1 the file could not be written, 2 a value or key
// that is refused (nothing is written then).
#include "platform/core/Failure.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProgramFolder.h"
#include "platform/core/WriteIniValue.h"
#include "sender/settings/SendLimits.h"
#include "sender/settings/UntSmsControl.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void say(FILE *to, const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), to);
}

QString usage()
{
    return QStringLiteral("用法: ostrel-limits [设置=值 ...]\n"
                          "  不带参数: 显示现在的设置\n"
                          "  带参数:   修改设置, 如 ostrel-limits PerSimHour=100 Hours=08:00-22:00\n"
                          "            (设置= 不带值: 改回默认值), 下次启动短信群发器时生效\n"
                          "  PerSimHour    每张卡每小时最多发多少条 (默认 %1)\n"
                          "  PerSimDay     每张卡每天 (24小时内) 最多发多少条 (默认 %2)\n"
                          "  Hours         发送时段, 如 08:00-21:00 (默认), 00:00-24:00 表示全天\n"
                          "  PauseSeconds  同一张卡两条之间停几秒, 如 5, 或 3-8 (随机) (默认 0)")
        .arg(SendLimits::kDefaultPerSimHour)
        .arg(SendLimits::kDefaultPerSimDay);
}

int show(const QString &file)
{
    const platform::IniFile ini(file);
    const ReadLimits read = readLimits(ini);
    for (const QString &key : LimitsKey::all) {
        QString line = key + QLatin1Char('=') + limitText(read.limits, key);
        if (read.defaulted.contains(key)) {
            const QString stored = ini.readString(kLimitsSection, key);
            line += stored.isEmpty() ? QStringLiteral(" (默认)") : QStringLiteral(" (默认; msm.ini 中的 %1 无效)").arg(stored);
        }
        say(stdout, line);
    }
    for (const QString &problem : read.problems)
        say(stderr, problem);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && (args[0] == QLatin1String("-h") || args[0] == QLatin1String("--help"))) {
        say(stdout, usage());
        return 0;
    }
    // The data folder Ostrel uses, readied as Ostrel readies it.
    platform::prepareDataFolder();
    const QString file = platform::dataFile(kSettingsFileName);
    if (args.isEmpty())
        return show(file);

    // Every value is checked before any is written: all of them or none.
    QList<QPair<QString, QString>> writes;
    QStringList refused;
    for (const QString &arg : args) {
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString key = limitKeyName(equals > 0 ? arg.left(equals).trimmed() : QString());
        if (key.isEmpty()) {
            refused << (equals > 0 ? QStringLiteral("%1: 没有这个设置 (只有 %2)")
                                         .arg(arg.left(equals), LimitsKey::all.join(QStringLiteral(", ")))
                                   : QStringLiteral("%1: 应为 设置=值").arg(arg));
            continue;
        }
        const QString value = arg.mid(equals + 1).trimmed();
        if (value.isEmpty()) {
            writes.append({key, QString()}); // back to the default
            continue;
        }
        SendLimits checked;
        if (const QString why = setLimit(checked, key, value); !why.isEmpty()) {
            refused << QStringLiteral("%1=%2: %3").arg(key, value, why);
            continue;
        }
        writes.append({key, limitText(checked, key)});
    }
    if (!refused.isEmpty()) {
        say(stderr, QStringLiteral("设置无效, 没有修改:\n") + refused.join(QLatin1Char('\n')));
        return 2;
    }
    try {
        for (const auto &[key, value] : writes)
            platform::WriteIniValue(kSettingsFileName, kLimitsSection, key, value);
    } catch (const platform::Failure &failure) {
        say(stderr, failure.message());
        return 1;
    }
    QStringList set;
    for (const auto &[key, value] : writes)
        set << key + QLatin1Char('=') + (value.isEmpty() ? limitText(limitDefaults(), key) + QStringLiteral(" (默认)") : value);
    say(stdout, QStringLiteral("已设置 %1 (%2), 下次启动短信群发器时生效").arg(set.join(QStringLiteral(", ")), file));
    return 0;
}
