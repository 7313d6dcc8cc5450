#pragma once
// The process-wide long time format: how a time of day is written wherever
// the program shows or sends "the local time".  The notation is the one the
// chat views use: h and hh the hour (hh with a leading zero), n and nn the
// minute, s and ss the second, m and mm the minute when they follow an hour
// and the month otherwise; anything else, and text quoted with ' or ", is
// copied as it stands.  Letters are read without regard to case.
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace orv {

// The format every FormatLongTime call uses; "hh:nn:ss" until changed.
std::string LongTimeFormat();
void SetLongTimeFormat(std::string_view format);

// Writes a broken-down local time with a given format.
std::string FormatTime(std::string_view format, const std::tm& local);

// Writes a point in time as local time with the long time format.
std::string FormatLongTime(std::chrono::system_clock::time_point when);
// The current local time with the long time format.
std::string CurrentLongTime();

} // namespace orv
