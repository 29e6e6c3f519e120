// JSON for the command-line tools: documents are nlohmann's ordered values (field order as written),
// read by its parser; they are written by our own writer, since the contracts fix a spelling that
// nlohmann's dump does not give: floats printed so that they read back as the same 32-bit float
// (%.9g), every control character and DEL as \u00XX, and a byte that is not UTF-8 as the \u00XX
// escape of its Latin-1 reading (dump would stop at it), so that the output is strict UTF-8.
//
// [SECTION] Writer
// [SECTION] Reader
// [SECTION] Values
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using JsonValue = nlohmann::ordered_json;

// [SECTION] Writer

// One document written as it goes, into text.
class Json {
public:
    std::string text;

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    Json& key(std::string_view name);  // the next value belongs to this key

    void value(std::string_view s);
    void value(const char* s) { value(std::string_view(s)); }
    void value(const std::string& s) { value(std::string_view(s)); }
    void value(bool b);
    void value(int32_t i) { integer(i); }
    void value(int64_t i) { integer(i); }
    void value(uint64_t i) { integer(int64_t(i)); }
    void value(float f);   // NaN and infinities, which JSON cannot hold, as null
    void value(double d);  // %.17g
    void null();
    void textOrNull(const std::string& s);  // empty text as null

    void raw(std::string_view json);  // a value written by another Json
    void floats(const float* values, int count);
    void ints(const int32_t* values, size_t count);

private:
    std::vector<bool> first;  // per open container: nothing written in it yet
    bool afterKey = false;
    void separate();
    void integer(int64_t i);
    void open(char c);
    void close(char c);
};

// A value read or built as a tree: integers as integers, other numbers as doubles (%.17g, unless
// they are whole numbers), fields in their order.
void writeValue(Json& j, const JsonValue& v);

// [SECTION] Reader

// False, with out null, unless text is one JSON document in strict UTF-8 whose objects repeat no
// key (a repeated key is a fault of the writer) and whose containers are nested at most
// maxJsonDepth deep (the tools' documents are a few levels deep; what reads and writes a tree
// recurses through it). Escapes come out as the UTF-8 of their character.
constexpr size_t maxJsonDepth = 256;
bool parseJson(std::string_view text, JsonValue& out);

// A document the writer above wrote, with each byte it escaped for not being UTF-8 a byte again:
// the writer escapes as \u0080-\u00ff only such bytes (a character of that range it writes as its
// UTF-8), so a name the file system spells in a legacy code page reads back as the same bytes.
bool parseOwnJson(std::string_view text, JsonValue& out);

// [SECTION] Values

// Reading what may be missing or of another type (a record of an older build, a hostile edit): a
// step that finds nothing gives a null value, and that reads as "", 0, false or no items.
const JsonValue& fieldOf(const JsonValue& v, std::string_view key);
const JsonValue& itemOf(const JsonValue& v, size_t i);

inline const JsonValue& lookupStep(const JsonValue& v, std::string_view key) { return fieldOf(v, key); }
inline const JsonValue& lookupStep(const JsonValue& v, size_t i) { return itemOf(v, i); }

// lookup(report, "files", 3, "path"): the value down that path of keys and indices.
template <class... Path>
const JsonValue& lookup(const JsonValue& v, const Path&... path)
{
    const JsonValue* at = &v;
    ((at = &lookupStep(*at, path)), ...);
    return *at;
}

const std::string& textOf(const JsonValue& v);
double numberOf(const JsonValue& v);
bool isTrue(const JsonValue& v);
const JsonValue::array_t& itemsOf(const JsonValue& v);

template <class... Path>
const std::string& textOf(const JsonValue& v, const Path&... path) { return textOf(lookup(v, path...)); }
template <class... Path>
double numberOf(const JsonValue& v, const Path&... path) { return numberOf(lookup(v, path...)); }
template <class... Path>
bool isTrue(const JsonValue& v, const Path&... path) { return isTrue(lookup(v, path...)); }
template <class... Path>
const JsonValue::array_t& itemsOf(const JsonValue& v, const Path&... path) { return itemsOf(lookup(v, path...)); }

// Not for a vector of values, which would be copied into a value of its own at each call.
template <class... Path>
const JsonValue& lookup(const JsonValue::array_t&, const Path&...) = delete;
template <class... Path>
const std::string& textOf(const JsonValue::array_t&, const Path&...) = delete;
template <class... Path>
double numberOf(const JsonValue::array_t&, const Path&...) = delete;
template <class... Path>
bool isTrue(const JsonValue::array_t&, const Path&...) = delete;
template <class... Path>
const JsonValue::array_t& itemsOf(const JsonValue::array_t&, const Path&...) = delete;
