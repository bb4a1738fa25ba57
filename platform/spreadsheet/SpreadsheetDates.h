#pragma once

#include <QString>

#include <optional>

namespace platform::spreadsheet {

// An ISO 8601 date ("2024-05-01", "2024-05-01T10:30:00") as the serial day
// number the spreadsheet files count with (from 1900, or from 1904 when
// `date1904`); nullopt for a text that is no such date.
std::optional<double> serialOfIsoDate(const QString &text, bool date1904);
// An ISO 8601 duration of a time of day ("PT10H30M00S") as a fraction of a
// day; nullopt for a text that is no duration.
std::optional<double> dayFractionOfDuration(const QString &text);

} // namespace platform::spreadsheet
