#include "platform/host/host_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// The local date and hour of a time, as the program's conversions see it.
std::string localHour(time_t t) {
    tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H", &local);
    return text;
}

TEST(HostInfoTest, SettlingTheTimeZoneNamesTheHostsOwnZoneAndKeepsOneGiven) {
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    const time_t summer = 1215000000, winter = 1230000000;  // July and December 2008

    unsetenv("TZ");
    tzset();
    const std::string unsetSummer = localHour(summer), unsetWinter = localHour(winter);
    settleTimeZone();
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_EQ(std::string(std::getenv("TZ")), ":/etc/localtime");
    EXPECT_EQ(localHour(summer), unsetSummer);  // the same zone as without TZ
    EXPECT_EQ(localHour(winter), unsetWinter);

    setenv("TZ", "UTC", 1);
    settleTimeZone();
    EXPECT_EQ(std::string(std::getenv("TZ")), "UTC");
    EXPECT_EQ(localHour(summer), "2008-07-02 12");

    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
