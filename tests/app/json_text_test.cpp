// JSON strings as --json writes them: what must be escaped is, and nothing else.

#include "app/json_text.hpp"

#include <gtest/gtest.h>

namespace s2 {
namespace {

TEST(JsonText, StringsAreQuotedAndEscapedAsJsonAsks) {
    struct Case {
        std::string_view text;
        std::string json;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"'Insel'-51:00", "\"'Insel'-51:00\""},
        {"Wiking's \"Hafen\"", "\"Wiking's \\\"Hafen\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"\t\n", "\"\\u0009\\u000a\""},
        {"R\xC3\xB6merland \xE2\x96\xBA", "\"R\xC3\xB6merland \xE2\x96\xBA\""},
        {"/", "\"/\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

}  // namespace
}  // namespace s2
