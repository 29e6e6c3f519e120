// The JSON reader the tools share: escapes come out as the UTF-8 of the character they name, at
// every length of its encoding, and escapes that name no character make the document invalid.
#include "../../tools/inspect/json_value.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonReader, EscapesBecomeTheUtf8OfTheirCharacter)
{
    const struct { const char* json; const char* text; } cases[] = {
        {R"("a\u0041")", "aA"},
        {R"("\u00e9")", "\xC3\xA9"},             // two bytes
        {R"("\u07FF")", "\xDF\xBF"},             // the last of two bytes
        {R"("\u0800")", "\xE0\xA0\x80"},         // the first of three
        {R"("\u20AC")", "\xE2\x82\xAC"},         // the euro sign
        {R"("\uFFFD")", "\xEF\xBF\xBD"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},  // a surrogate pair: one character of four bytes
        {R"("tab\tcr\rff\fbs\b\/")", "tab\tcr\rff\fbs\b/"},
    };
    for (const auto& c : cases) {
        JsonValue v;
        ASSERT_TRUE(JsonParser(c.json).parse(v)) << c.json;
        EXPECT_EQ(v.text, c.text) << c.json;
    }
}

TEST(JsonReader, EscapesThatNameNoCharacterAreRefused)
{
    for (const char* json : {R"("\u12")", R"("\u12G4")", R"("\uD83D")", R"("\uD83Dx")", R"("\uD83D\u0041")",
                             R"("\uDE00")", R"("\q")"}) {
        JsonValue v;
        EXPECT_FALSE(JsonParser(json).parse(v)) << json;
    }
}

}  // namespace
