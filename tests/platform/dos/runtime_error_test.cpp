// The run-time error stop: its report's exact bytes and the call site's location.

#include "platform/dos/runtime_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace s2 {
namespace {

// Runs a checked call and gives back what it stopped with.
template <typename Call>
RuntimeError Caught(Call call) {
    try {
        call();
    } catch (const RuntimeError& error) {
        // The error is copied out by value, so it outlives the handler and its code and location
        // can be compared afterwards.
        return error;
    }
    ADD_FAILURE() << "the call did not stop";
    // Reached when the call came back normally. ADD_FAILURE marks the test failed without leaving
    // this function, so a placeholder with code 0 has to be returned.
    return RuntimeError(0, {});
}

// One call site for every code it is given.
RuntimeError FromOneSite(std::uint16_t code) {
    // The call to Check stands at one place in the source, so errors raised through here share a
    // location whatever the code. The location tests below depend on that.
    return Caught([code] { Check(code); });
}

TEST(RuntimeError, ReportIsCodeInThreeDigitsAndLocationInUpperCaseHex) {
    struct Case {
        std::uint16_t code;
        CodeLocation location;
        const char* report;
    };
    // Small values show the padding: code 2 becomes 002 and offset 0x000C becomes 000C. The errors
    // are built directly, without Check, so that the location can be chosen.
    const Case cases[] = {
        {2, {0x1A2B, 0x000C}, "Runtime error 002 at 1A2B:000C.\r\n"},
        {5, {0x0000, 0x0000}, "Runtime error 005 at 0000:0000.\r\n"},
        {100, {0xABCD, 0xEF01}, "Runtime error 100 at ABCD:EF01.\r\n"},
        {101, {0xFFFF, 0x00FF}, "Runtime error 101 at FFFF:00FF.\r\n"},
        {203, {0x0203, 0x0001}, "Runtime error 203 at 0203:0001.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const RuntimeError error(c.code, c.location);
        EXPECT_EQ(ErrorReport(error), c.report);
        EXPECT_EQ(error.code, c.code);
    }
}

TEST(RuntimeError, CheckPassesZeroAndStopsOnAnyOtherCode) {
    EXPECT_NO_THROW(Check(0));
    const RuntimeError error = FromOneSite(3);
    EXPECT_EQ(error.code, 3);
    const std::string report = ErrorReport(error);
    // "Runtime error 003 at SSSS:OOOO." in upper-case hexadecimal digits.
    const auto hex = [&](std::size_t from) {
        return std::all_of(report.begin() + static_cast<std::ptrdiff_t>(from),
                           report.begin() + static_cast<std::ptrdiff_t>(from + 4),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
    };
    // The 33 characters are 21 of text, 4 digits, a colon, 4 digits and the final 3. This is an
    // ASSERT because the checks below index up to position 29 and need the full length.
    ASSERT_EQ(report.size(), 33u) << report;
    EXPECT_EQ(report.substr(0, 21), "Runtime error 003 at ");
    EXPECT_TRUE(hex(21) && report[25] == ':' && hex(26)) << report;
    EXPECT_EQ(report.substr(30), ".\r\n");
    EXPECT_EQ(Caught([] { Stop(203); }).code, 203);
}

TEST(RuntimeError, SameCallSiteGivesTheSameLocation) {
    // Two equal codes and one other from the same site show that the location does not depend on
    // the code.
    const RuntimeError first = FromOneSite(2), again = FromOneSite(2), otherCode = FromOneSite(101);
    EXPECT_EQ(first.location.segment, again.location.segment);
    EXPECT_EQ(first.location.offset, again.location.offset);
    EXPECT_EQ(first.location.segment, otherCode.location.segment);
    EXPECT_EQ(first.location.offset, otherCode.location.offset);
    // The report differs in the code alone.
    EXPECT_EQ(ErrorReport(first).substr(17), ErrorReport(otherCode).substr(17));
}

TEST(RuntimeError, CallSitesOnDifferentLinesGiveDifferentLocations) {
    // Each lambda holds its own call, and the calls must stay on lines of their own: the code is 2
    // throughout, so the location alone can make the reports differ.
    const RuntimeError upper = Caught([] { Check(2); });
    const RuntimeError lower = Caught([] { Check(2); });
    const RuntimeError stopped = Caught([] { Stop(2); });
    EXPECT_NE(ErrorReport(upper), ErrorReport(lower));
    EXPECT_NE(ErrorReport(lower), ErrorReport(stopped));
    EXPECT_NE(ErrorReport(upper), ErrorReport(FromOneSite(2)));
}

}  // namespace
}  // namespace s2
