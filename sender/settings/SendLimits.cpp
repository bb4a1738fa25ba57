#include "sender/settings/SendLimits.h"

#include "platform/core/IniFile.h"

#include <QRegularExpression>

#include <optional>

namespace {

const SendLimits *g_testDefaults = nullptr;

// Digits only: no sign, no blanks inside, no other base. Values past the
// range need not convert exactly: they are refused.
std::optional<int> digits(const QString &text)
{
    static const QRegularExpression only(QStringLiteral("^[0-9]{1,9}$"));
    if (!only.match(text).hasMatch())
        return std::nullopt;
    return text.toInt();
}

// "HH:MM" as minutes of the day, 00:00 to 24:00.
std::optional<int> minutesOf(const QString &hours, const QString &minutes)
{
    const int h = hours.toInt();
    const int m = minutes.toInt();
    if (m > 59 || h > 24 || (h == 24 && m != 0))
        return std::nullopt;
    return h * 60 + m;
}

QString clockText(int minutes)
{
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString budgetRule()
{
    return QStringLiteral("应为 1 到 %1 之间的整数").arg(SendLimits::kMaxPerSim);
}

} // namespace

SendLimits SendLimits::unlimited()
{
    SendLimits limits;
    limits.perSimHour = kMaxPerSim;
    limits.perSimDay = kMaxPerSim;
    limits.hoursFrom = 0;
    limits.hoursTo = kDayMinutes;
    return limits;
}

QString SendLimits::hoursText() const
{
    return clockText(hoursFrom) + QLatin1Char('-') + clockText(hoursTo);
}

QString SendLimits::pauseText() const
{
    if (pauseMin == pauseMax)
        return QString::number(pauseMin);
    return QStringLiteral("%1-%2").arg(pauseMin).arg(pauseMax);
}

bool SendLimits::hoursOpenAt(const QDateTime &at) const
{
    if (always())
        return true;
    const QTime time = at.time();
    const int minute = time.hour() * 60 + time.minute();
    return minute >= hoursFrom && minute < hoursTo;
}

QDateTime SendLimits::nextOpening(const QDateTime &at) const
{
    if (hoursOpenAt(at))
        return at;
    const QTime from(hoursFrom / 60, hoursFrom % 60);
    const QTime time = at.time();
    const QDate day = time.hour() * 60 + time.minute() < hoursFrom ? at.date() : at.date().addDays(1);
    return QDateTime(day, from);
}

QDateTime SendLimits::closing(const QDateTime &at) const
{
    if (!hoursOpenAt(at))
        return QDateTime();
    if (hoursTo == kDayMinutes)
        return QDateTime(at.date().addDays(1), QTime(0, 0));
    return QDateTime(at.date(), QTime(hoursTo / 60, hoursTo % 60));
}

const SendLimits &limitDefaults()
{
    static const SendLimits defaults;
    return g_testDefaults ? *g_testDefaults : defaults;
}

void setLimitDefaultsForTesting(const SendLimits *defaults)
{
    g_testDefaults = defaults;
}

QString limitKeyName(const QString &key)
{
    for (const QString &name : LimitsKey::all) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return name;
    }
    return QString();
}

QString setLimit(SendLimits &limits, const QString &key, const QString &text)
{
    const QString name = limitKeyName(key);
    if (name == LimitsKey::PerSimHour || name == LimitsKey::PerSimDay) {
        const std::optional<int> value = digits(text);
        if (!value || *value < 1 || *value > SendLimits::kMaxPerSim)
            return budgetRule();
        (name == LimitsKey::PerSimHour ? limits.perSimHour : limits.perSimDay) = *value;
        return QString();
    }
    if (name == LimitsKey::Hours) {
        static const QRegularExpression hours(QStringLiteral("^([0-9]{1,2}):([0-9]{2})\\s*-\\s*([0-9]{1,2}):([0-9]{2})$"));
        const QRegularExpressionMatch match = hours.match(text);
        const std::optional<int> from = match.hasMatch() ? minutesOf(match.captured(1), match.captured(2)) : std::nullopt;
        const std::optional<int> to = match.hasMatch() ? minutesOf(match.captured(3), match.captured(4)) : std::nullopt;
        if (!from || !to || *from >= *to || *from == SendLimits::kDayMinutes)
            return QStringLiteral("应为 08:00-21:00 这样的时段 (开始早于结束, 00:00-24:00 表示全天)");
        limits.hoursFrom = *from;
        limits.hoursTo = *to;
        return QString();
    }
    if (name == LimitsKey::PauseSeconds) {
        const QString rule =
            QStringLiteral("应为 0 到 %1 之间的秒数, 如 5, 或 3-8 (每次在其间随机)").arg(SendLimits::kMaxPauseSeconds);
        const qsizetype dash = text.indexOf(QLatin1Char('-'));
        const std::optional<int> low = digits((dash < 0 ? text : text.left(dash)).trimmed());
        const std::optional<int> high = dash < 0 ? low : digits(text.mid(dash + 1).trimmed());
        if (!low || !high || *low > *high || *high > SendLimits::kMaxPauseSeconds)
            return rule;
        limits.pauseMin = *low;
        limits.pauseMax = *high;
        return QString();
    }
    return QStringLiteral("没有这个设置 (只有 %1)").arg(LimitsKey::all.join(QStringLiteral(", ")));
}

QString limitText(const SendLimits &limits, const QString &key)
{
    const QString name = limitKeyName(key);
    if (name == LimitsKey::PerSimHour)
        return QString::number(limits.perSimHour);
    if (name == LimitsKey::PerSimDay)
        return QString::number(limits.perSimDay);
    if (name == LimitsKey::Hours)
        return limits.hoursText();
    if (name == LimitsKey::PauseSeconds)
        return limits.pauseText();
    return QString();
}

ReadLimits readLimits(const platform::IniFile &ini)
{
    ReadLimits found;
    found.limits = limitDefaults();
    for (const QString &key : LimitsKey::all) {
        const QString text = ini.readString(kLimitsSection, key);
        if (text.isEmpty()) {
            found.defaulted << key;
            continue;
        }
        const QString why = setLimit(found.limits, key, text);
        if (why.isEmpty())
            continue;
        found.defaulted << key;
        found.problems << QStringLiteral("%1=%2: %3, 已改用默认值 %4").arg(key, text, why, limitText(found.limits, key));
    }
    return found;
}

QString limitProblemsText(const QStringList &problems)
{
    if (problems.isEmpty())
        return QString();
    return QStringLiteral("msm.ini 的 [%1] 中有无效的设置:\n%2").arg(kLimitsSection, problems.join(QLatin1Char('\n')));
}
