// The names the tool prints for the device's service numbers.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ServiceNames.h"

TEST(ServiceNames, EveryKnownNumberHasItsGroupsNameAndTheRestTheirNumber)
{
    // The groups are not runs of neighbouring numbers: "files" covers 5 to 8 and also 15, so a
    // number's text can't be derived from the one before it.
    const std::map<int, std::string> named = {
        {1, "monitor mode"},
        {2, "flash and factory reset"},
        {3, "flash and factory reset"},
        {4, "put files"},
        {5, "files"},
        {6, "files"},
        {7, "files"},
        {8, "files"},
        {9, "delete and rename files"},
        {10, "delete and rename files"},
        {11, "firmware"},
        {12, "read serial number"},
        {13, "write serial number"},
        {14, "load braille tables"},
        {15, "files"},
        {16, "backward search in tables"},
        {17, "mark index of documents"},
        {18, "files at high line speed"},
        {19, "tables in use"},
        {20, "files at high line speed"},
        {21, "service information"},
        {22, "table names and activation"},
        {23, "Bluetooth PIN and battery"},
        {24, "Bluetooth PIN and battery"},
        {25, "Bluetooth PIN and battery"},
        {26, "Bluetooth PIN and battery"},
        {27, "real-time clock"},
        {28, "real-time clock"},
        {29, "braille controller firmware"},
        {30, "USB controller firmware"},
        {31, "folders"},
        {32, "folders"},
    };
    // The loop starts at -1 and ends one past the highest number, so both out-of-range sides are
    // checked as well as any number in between that the map lacks.
    for (int n = -1; n <= KvTool::kHighestServiceNumber + 1; ++n) {
        auto found = named.find(n);
        // A number without an entry must come back in a generic form that still shows it, so -1
        // gives "service -1" and 0 gives "service 0".
        const std::string expected = found != named.end() ? found->second : "service " + std::to_string(n);
        EXPECT_EQ(KvTool::serviceName(n), expected) << n;
    }
}
