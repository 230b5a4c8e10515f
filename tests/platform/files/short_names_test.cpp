#include "platform/files/short_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> shortNamesOf(const std::vector<std::string>& hostNames) {
    HostListing listing;
    for (const std::string& name : hostNames) {
        HostListingEntry e{};
        e.nameOffset = static_cast<uint32_t>(listing.names.size());
        e.nameLength = static_cast<uint16_t>(name.size());
        listing.names.append(name.c_str(), name.size() + 1);
        listing.entries.push_back(e);
    }
    assignShortNames(listing);
    std::vector<std::string> names;
    for (const HostListingEntry& e : listing.entries) names.emplace_back(e.shortView());
    return names;
}

// Code 0xAF ("»") first in a name marks an erased entry in a catalog: a host
// name that begins with it gets a generated name whose first character is
// "_", and is no 8.3 name as it stands; elsewhere in a name it is kept.
TEST(ShortNamesTest, ANameBeginningWithTheEraseMarkGetsAGeneratedName) {
    EXPECT_EQ(shortNamesOf({"a\xC2\xBB" "b.txt", "\xC2\xBB" "notes.txt", "\xC2\xBB" "x"}),
              (std::vector<std::string>{"A\xAF" "B.TXT", "_NOTES~1.TXT", "_X~1"}));
    EXPECT_FALSE(isValidShortForm("\xAF" "A.TXT"));
    EXPECT_TRUE(isValidShortForm("A\xAF" ".TXT"));
}

}  // namespace
