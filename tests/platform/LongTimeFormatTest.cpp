#include "platform/LongTimeFormat.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace orv {
namespace {

// 7 March, 09:05:04, and 31 December, 23:59:58: single digits show the
// padding, the late hour the 24-hour clock, the two months which "m" wrote.
std::tm Morning()
{
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 4;
    return t;
}

std::tm LateEvening()
{
    std::tm t = Morning();
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    return t;
}

struct FormatCase {
    const char* format;
    const char* morning;
    const char* evening;
};

TEST(LongTimeFormat, WritesEachSpecifierAndCopiesTheRest)
{
    const FormatCase cases[] = {
        {"hh:nn:ss", "09:05:04", "23:59:58"},
        {"h:n:s", "9:5:4", "23:59:58"},
        {"HH:NN:SS", "09:05:04", "23:59:58"},
        // Minutes right after an hour, literal text between them or not.
        {"hh:mm", "09:05", "23:59"},
        {"hhmm", "0905", "2359"},
        {"h.m", "9.5", "23.59"},
        // Months anywhere else, also after a minute.
        {"mm/hh", "03/09", "12/23"},
        {"hh:mm mm", "09:05 03", "23:59 12"},
        {"m", "3", "12"},
        // Quoted text is copied, specifier letters included.
        {"'hour' h", "hour 9", "hour 23"},
        {"\"at\" hh:nn", "at 09:05", "at 23:59"},
        {"'open", "open", "open"},
        {"[hh] x", "[09] x", "[23] x"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTime(c.format, Morning()), c.morning) << c.format;
        EXPECT_EQ(FormatTime(c.format, LateEvening()), c.evening) << c.format;
    }
}

// The process-wide format starts as hours, minutes and seconds and, once
// set, decides how every local time is written.
TEST(LongTimeFormat, SetterChangesHowLocalTimesAreWritten)
{
    const std::string before = LongTimeFormat();
    EXPECT_EQ(before, "hh:nn:ss");

    std::tm local = LateEvening();
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(FormatLongTime(when), "23:59:58");

    SetLongTimeFormat("hh:mm");
    EXPECT_EQ(LongTimeFormat(), "hh:mm");
    EXPECT_EQ(FormatLongTime(when), "23:59");
    SetLongTimeFormat(before);
}

} // namespace
} // namespace orv
