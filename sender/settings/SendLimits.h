#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace platform {
class IniFile;
}

// How much a SIM card may send, and when: section [Limits] of msm.ini.
// Carriers suspend a card for volume alone (a few hundred texts an hour, a
// thousand a day), and commercial texts go out in the day only, so a run
// keeps each SIM under its budgets and inside the sending hours, and waits
// otherwise.
struct SendLimits
{
    static constexpr int kDefaultPerSimHour = 180;
    static constexpr int kDefaultPerSimDay = 900;
    static constexpr int kDefaultHoursFrom = 8 * 60; // minutes of the local day
    static constexpr int kDefaultHoursTo = 21 * 60;
    static constexpr int kMaxPerSim = 100000;
    static constexpr int kMaxPauseSeconds = 3600;
    static constexpr int kDayMinutes = 24 * 60;

    int perSimHour = kDefaultPerSimHour; // sends of one SIM in any 60 minutes
    int perSimDay = kDefaultPerSimDay;   // and in any 24 hours
    int hoursFrom = kDefaultHoursFrom;   // the sending hours, local time: from (inclusive)
    int hoursTo = kDefaultHoursTo;       // to (exclusive; 1440 is midnight)
    int pauseMin = 0;                    // seconds between two sends of one SIM
    int pauseMax = 0;

    // No budget and no hours: a send controller that was given no settings.
    static SendLimits unlimited();

    bool always() const { return hoursFrom == 0 && hoursTo == kDayMinutes; }
    // "08:00-21:00"
    QString hoursText() const;
    // "0", "5" or "3-8"
    QString pauseText() const;

    // Inside the sending hours at `at` (local time).
    bool hoursOpenAt(const QDateTime &at) const;
    // The next moment at or after `at` when the hours are open: `at`
    // itself while they are.
    QDateTime nextOpening(const QDateTime &at) const;
    // When the hours that are open at `at` end (the next midnight for
    // 00:00-24:00); invalid while they are closed.
    QDateTime closing(const QDateTime &at) const;
};

inline const QString kLimitsSection = QStringLiteral("Limits");
namespace LimitsKey {
inline const QString PerSimHour = QStringLiteral("PerSimHour");
inline const QString PerSimDay = QStringLiteral("PerSimDay");
inline const QString Hours = QStringLiteral("Hours");
inline const QString PauseSeconds = QStringLiteral("PauseSeconds");
// In the order they are shown.
inline const QStringList all{PerSimHour, PerSimDay, Hours, PauseSeconds};
} // namespace LimitsKey

// The values an absent key takes: the defaults above, or a test's own
// (the tests run at any hour: theirs send always).
const SendLimits &limitDefaults();
void setLimitDefaultsForTesting(const SendLimits *defaults);

// One key's text (trimmed, as the INI rules read it) into `limits`. Empty
// when it is good; else why not, in words, and `limits` keeps that key's
// value. The key is matched regardless of letter case; an unknown key is
// refused.
QString setLimit(SendLimits &limits, const QString &key, const QString &text);
// The key's value in `limits`, as msm.ini holds it.
QString limitText(const SendLimits &limits, const QString &key);
// The key's name as it is spelled, for a key matched regardless of case;
// empty for none of them.
QString limitKeyName(const QString &key);

// [Limits] as read from msm.ini: each key absent or refused takes its
// default. `problems` names each refused value once, in words.
struct ReadLimits
{
    SendLimits limits;
    QStringList defaulted; // keys whose value is the default: absent or refused
    QStringList problems;  // "PerSimHour=abc: 应为 1 到 100000 之间的整数, 已改用默认值 180"
};
ReadLimits readLimits(const platform::IniFile &ini);
// The box that names them, once: empty when there is nothing to say.
QString limitProblemsText(const QStringList &problems);
