// The JSON the tools share: the reader's escapes come out as the UTF-8 of the character they name,
// at every length of its encoding, and escapes that name no character, bytes that are not UTF-8 and
// repeated keys make a document invalid; the writer's spelling is the contract's, and what it wrote
// reads back as the same bytes and numbers.
#include "common/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
        ASSERT_TRUE(parseJson(c.json, v)) << c.json;
        EXPECT_EQ(textOf(v), c.text) << c.json;
    }
}

TEST(JsonReader, EscapesThatNameNoCharacterAreRefused)
{
    for (const char* json : {R"("\u12")", R"("\u12G4")", R"("\uD83D")", R"("\uD83Dx")", R"("\uD83D\u0041")",
                             R"("\uDE00")", R"("\q")"}) {
        JsonValue v;
        EXPECT_FALSE(parseJson(json, v)) << json;
    }
}

TEST(JsonReader, RefusesWhatNoWriterOfOursWrites)
{
    for (const char* json : {"", "{\"a\":1,\"a\":2}", "[{\"b\":{\"a\":1,\"a\":1}}]", "\"\xE9\"", "\"\xED\xA0\x80\"",
                             "[1,]", "{\"a\":1} x"}) {
        JsonValue v = 5;
        EXPECT_FALSE(parseJson(json, v)) << json;
        EXPECT_TRUE(v.is_null()) << json;
    }
    // The same key in two objects is no repetition.
    JsonValue v;
    EXPECT_TRUE(parseJson("[{\"a\":1},{\"a\":2,\"b\":{\"a\":3}}]", v));
    EXPECT_EQ(numberOf(v, 1, "b", "a"), 3);
    // Nesting as deep as the limit reads; deeper is refused, however deep, without running out of stack.
    for (size_t depth : {maxJsonDepth, maxJsonDepth + 1, size_t(1000000)}) {
        const std::string nested = std::string(depth, '[') + std::string(depth, ']');
        EXPECT_EQ(parseOwnJson(nested, v), depth <= maxJsonDepth) << depth;
    }
}

// The spelling the tools' contracts fix, which a general writer does not give.
TEST(JsonWriter, SpellsTextsAndNumbersAsTheContractsSay)
{
    const struct { std::string in; const char* json; } texts[] = {
        {"plain \xC3\xA9 \xF4\x8F\xBF\xBF", "\"plain \xC3\xA9 \xF4\x8F\xBF\xBF\""},  // UTF-8 as it is
        {"\"\\\n\t", "\"\\\"\\\\\\n\\t\""},
        {std::string("\x00\x01\b\f\r\x1f\x7f", 7), "\"\\u0000\\u0001\\u0008\\u000c\\u000d\\u001f\\u007f\""},
        {"\xE9t\xE9", "\"\\u00e9t\\u00e9\""},        // Latin-1 bytes
        {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate's bytes
    };
    for (const auto& t : texts) {
        Json j;
        j.value(t.in);
        EXPECT_EQ(j.text, t.json);
    }
    Json j;
    j.beginArray();
    j.value(0.1f);
    j.value(16777216.0f);
    j.value(-0.0f);
    j.value(std::numeric_limits<float>::quiet_NaN());
    j.value(0.1);
    j.value(int64_t(-7));
    j.endArray();
    EXPECT_EQ(j.text, "[0.100000001,16777216,-0,null,0.10000000000000001,-7]\n");
}

// A record goes from a worker to the report and from one report to the next: numbers keep their
// value and spelling, and every name its bytes, whatever the bytes are (the mark the reader uses
// for escaped bytes included, as the text holds it and as an escape).
TEST(JsonReader, OwnDocumentsReadBackAsTheSameBytesAndNumbers)
{
    const std::string names[] = {
        "\xE9",                              // Latin-1, escaped by the writer
        "\xC3\xA9",                          // the same letter in UTF-8, written as it is
        "bo\xEEte \xC3\xAE \xFF\x80",
        "\xEF\xB7\x90",                      // the mark itself
        "\xEF\xB7\x90\xE9\xEF\xB7\x90\xEF\xB7\x90\xC3\xA9",
        "\xEF\xB7",                          // the mark cut short
        std::string("\x00\x7f\"\\", 4),
    };
    for (const std::string& name : names) {
        Json j;
        j.beginObject();
        j.key(name).value(name);
        j.key("list").beginArray();
        j.value(name);
        j.endArray();
        j.key("f").value(0.3f);
        j.key("n").value(int64_t(123456789012));
        j.endObject();
        JsonValue v;
        ASSERT_TRUE(parseOwnJson(j.text, v)) << j.text;
        EXPECT_EQ(textOf(v, name), name) << j.text;
        EXPECT_EQ(textOf(v, "list", 0), name) << j.text;
        Json again;
        writeValue(again, v);
        EXPECT_EQ(again.text, j.text.substr(0, j.text.find("\"f\"")) + "\"f\":0.30000001199999998,\"n\":123456789012}\n");
    }
    // The escape of the mark, which the writer never writes, reads as the mark.
    JsonValue v;
    ASSERT_TRUE(parseOwnJson("[\"\\ufdd0\\u00e9\"]", v));
    EXPECT_EQ(textOf(v, 0), "\xEF\xB7\x90\xE9");
}

}  // namespace
