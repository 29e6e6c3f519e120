// JSON of the command-line tools: our writer, nlohmann's reader, and the reading of values that
// may be missing.
//
// [SECTION] Writer
// [SECTION] Reader
// [SECTION] Values
#include "common/json.h"

#include <cmath>
#include <cstdio>

// [SECTION] Writer

void Json::separate()
{
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (first.empty()) return;
    if (!first.back()) text += ',';
    first.back() = false;
}

void Json::open(char c)
{
    separate();
    text += c;
    first.push_back(true);
}

void Json::close(char c)
{
    text += c;
    first.pop_back();
    if (first.empty()) text += '\n';
}

Json& Json::key(std::string_view name)
{
    value(name);
    text += ':';
    afterKey = true;
    return *this;
}

// Length of the well-formed UTF-8 sequence at s (0 when the byte does not start one): the second
// byte's range depends on the first, which rules out overlong forms (C0, C1, E0 80-9F, F0 80-8F),
// the surrogates (ED A0-BF) and whatever lies past U+10FFFF (F4 90-BF, F5-FF), so that what is
// written reads under any strict decoder.
static size_t utf8Length(std::string_view s)
{
    const unsigned char c = (unsigned char)s[0];
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    }
    if (n == 0 || s.size() < n) return 0;
    const unsigned char second = (unsigned char)s[1];
    if (second < low || second > high) return 0;
    for (size_t i = 2; i < n; i++)
        if (((unsigned char)s[i] & 0xC0) != 0x80) return 0;
    return n;
}

void Json::value(std::string_view s)
{
    separate();
    text += '"';
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = (unsigned char)s[i];
        char escape[8];
        if (c == '"' || c == '\\') {
            text += '\\';
            text += char(c);
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            text += escape;
        } else if (c < 0x80) {
            text += char(c);
        } else if (size_t n = utf8Length(s.substr(i))) {
            text.append(s.data() + i, n);
            i += n - 1;
        } else {
            // A byte that is not UTF-8 (a name in a legacy code page) is read as Latin-1.
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            text += escape;
        }
    }
    text += '"';
}

void Json::value(bool b)
{
    separate();
    text += b ? "true" : "false";
}

void Json::integer(int64_t i)
{
    separate();
    text += std::to_string(i);
}

void Json::value(float f)
{
    if (!std::isfinite(f)) return null();
    separate();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(f));
    text += buffer;
}

void Json::value(double d)
{
    if (!std::isfinite(d)) return null();
    separate();
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    text += buffer;
}

void Json::null()
{
    separate();
    text += "null";
}

void Json::textOrNull(const std::string& s)
{
    if (s.empty()) null();
    else value(s);
}

void Json::raw(std::string_view json)
{
    separate();
    while (!json.empty() && json.back() == '\n') json.remove_suffix(1);
    text += "\n";
    text += json;
}

void Json::floats(const float* values, int count)
{
    beginArray();
    for (int i = 0; i < count; i++) value(values[i]);
    endArray();
}

void Json::ints(const int32_t* values, size_t count)
{
    beginArray();
    for (size_t i = 0; i < count; i++) value(values[i]);
    endArray();
}

void writeValue(Json& j, const JsonValue& v)
{
    switch (v.type()) {
    case JsonValue::value_t::boolean: j.value(v.get<bool>()); break;
    case JsonValue::value_t::number_integer: j.value(v.get<int64_t>()); break;
    case JsonValue::value_t::number_unsigned: j.value(v.get<uint64_t>()); break;
    case JsonValue::value_t::number_float: {
        // A whole number read back as a float (1e+06 written by a worker) is written as one.
        const double d = v.get<double>();
        if (std::trunc(d) == d && std::fabs(d) < 9e15) j.value(int64_t(d));
        else j.value(d);
        break;
    }
    case JsonValue::value_t::string: j.value(v.get_ref<const std::string&>()); break;
    case JsonValue::value_t::array:
        j.beginArray();
        for (const JsonValue& item : v) writeValue(j, item);
        j.endArray();
        break;
    case JsonValue::value_t::object:
        j.beginObject();
        for (const auto& [k, item] : v.items()) {
            j.key(k);
            writeValue(j, item);
        }
        j.endObject();
        break;
    default: j.null(); break;
    }
}

// [SECTION] Reader

namespace {

// The tree as nlohmann's own parse builds it, but a repeated key ends the parse (its own parse keeps
// the last value in the first one's place), and so does a container past maxJsonDepth. Each value
// goes into the innermost open container.
class TreeBuilder {
public:
    explicit TreeBuilder(JsonValue& root) : root(root) {}
    bool null() { return add(nullptr); }
    bool boolean(bool b) { return add(b); }
    bool number_integer(JsonValue::number_integer_t i) { return add(i); }
    bool number_unsigned(JsonValue::number_unsigned_t u) { return add(u); }
    bool number_float(JsonValue::number_float_t d, const std::string&) { return add(d); }
    bool string(std::string& s) { return add(std::move(s)); }
    bool binary(JsonValue::binary_t&) { return false; }  // not in a text
    bool start_object(size_t) { return open(JsonValue::object()); }
    bool start_array(size_t) { return open(JsonValue::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& k)
    {
        pendingKey = std::move(k);
        return true;
    }
    template <class Exception>
    bool parse_error(size_t, const std::string&, const Exception&)
    {
        return false;
    }

private:
    JsonValue& root;
    std::vector<JsonValue*> containers;  // open, innermost last; a parent does not grow while a child is open
    std::string pendingKey;

    // Where the value went, or null for a repeated key.
    JsonValue* place(JsonValue&& v)
    {
        if (containers.empty()) {
            root = std::move(v);
            return &root;
        }
        JsonValue& container = *containers.back();
        if (container.is_array()) {
            container.push_back(std::move(v));
            return &container.back();
        }
        auto [at, added] = container.get_ref<JsonValue::object_t&>().emplace(std::move(pendingKey), std::move(v));
        return added ? &at->second : nullptr;
    }
    bool add(JsonValue&& v) { return place(std::move(v)) != nullptr; }
    bool open(JsonValue&& container)
    {
        if (containers.size() >= maxJsonDepth) return false;
        JsonValue* at = place(std::move(container));
        if (!at) return false;
        containers.push_back(at);
        return true;
    }
    bool close()
    {
        containers.pop_back();
        return true;
    }
};

}  // namespace

bool parseJson(std::string_view text, JsonValue& out)
{
    TreeBuilder builder(out);
    if (JsonValue::sax_parse(text.begin(), text.end(), &builder)) return true;
    out = nullptr;
    return false;
}

namespace {

// The escaped bytes are marked on their way through the parser by a noncharacter, which Unicode
// keeps for a program's own use: U+FDD0 before the character of the byte's escape, and U+FDD0 twice
// for a U+FDD0 the text holds itself, so that no text is taken for another.
constexpr std::string_view byteMark = "\xEF\xB7\x90";  // U+FDD0 in UTF-8

int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The code of the escape \uXXXX at text[i] (the backslash), or -1.
int escapeAt(std::string_view text, size_t i)
{
    if (i + 5 >= text.size() || text[i + 1] != 'u') return -1;
    int code = 0;
    for (size_t k = 2; k < 6; k++) {
        const int digit = hexDigit(text[i + k]);
        if (digit < 0) return -1;
        code = code * 16 + digit;
    }
    return code;
}

// Whether the text may hold an escaped byte or a mark: when neither, it goes to the parser as it is.
bool mayHoldMarks(std::string_view text)
{
    for (size_t i = text.find("\\u00"); i != std::string_view::npos; i = text.find("\\u00", i + 1))
        if (i + 4 < text.size() && hexDigit(text[i + 4]) >= 8) return true;
    return text.find(byteMark) != std::string_view::npos;
}

std::string markEscapedBytes(std::string_view text)
{
    std::string marked;
    marked.reserve(text.size() + text.size() / 8);
    bool inText = false;
    for (size_t i = 0; i < text.size();) {
        // What lies between the characters that matter is copied as it is.
        size_t next = i;
        while (next < text.size() && text[next] != '"' && text[next] != '\\' && text[next] != byteMark[0]) next++;
        marked.append(text.substr(i, next - i));
        if ((i = next) == text.size()) break;
        const char c = text[i];
        if (c == '"') {
            inText = !inText;
            marked += c;
            i++;
        } else if (c == '\\' && inText && i + 1 < text.size()) {
            // An escape, two characters or six: copied whole, so that its quote or backslash ends no text.
            const int code = escapeAt(text, i);
            if ((code >= 0x80 && code <= 0xFF) || code == 0xFDD0) marked.append(byteMark);
            const size_t length = code >= 0 ? 6 : 2;
            marked.append(text.substr(i, length));
            i += length;
        } else if (inText && text.compare(i, byteMark.size(), byteMark) == 0) {
            marked.append(byteMark).append(byteMark);
            i += byteMark.size();
        } else {
            marked += c;
            i++;
        }
    }
    return marked;
}

std::string restoreMarkedBytes(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        if (s.compare(i, byteMark.size(), byteMark) != 0) {
            out += s[i];
            continue;
        }
        const size_t next = i + byteMark.size();
        if (s.compare(next, byteMark.size(), byteMark) == 0) {
            out.append(byteMark);
            i = next + byteMark.size() - 1;
        } else if (next + 1 < s.size() && (s[next] == '\xC2' || s[next] == '\xC3')) {
            // U+0080-U+00FF: C2 80-BF, C3 80-BF.
            out += char((unsigned char)s[next + 1] + (s[next] == '\xC3' ? 0x40 : 0));
            i = next + 1;
        } else {
            out += s[i];
        }
    }
    return out;
}

void restoreBytes(JsonValue& v)
{
    if (v.is_string()) {
        std::string& s = v.get_ref<std::string&>();
        if (s.find(byteMark) != std::string::npos) s = restoreMarkedBytes(s);
    } else if (v.is_array()) {
        for (JsonValue& item : v) restoreBytes(item);
    } else if (v.is_object()) {
        bool keysMarked = false;
        for (auto& [k, item] : v.items()) {
            restoreBytes(item);
            keysMarked = keysMarked || k.find(byteMark) != std::string::npos;
        }
        if (!keysMarked) return;
        JsonValue restored = JsonValue::object();
        for (auto& [k, item] : v.items()) restored[restoreMarkedBytes(k)] = std::move(item);
        v = std::move(restored);
    }
}

}  // namespace

bool parseOwnJson(std::string_view text, JsonValue& out)
{
    if (!mayHoldMarks(text)) return parseJson(text, out);
    if (!parseJson(markEscapedBytes(text), out)) return false;
    restoreBytes(out);
    return true;
}

// [SECTION] Values

namespace {

const JsonValue& nothing()
{
    static const JsonValue null;
    return null;
}

}  // namespace

const JsonValue& fieldOf(const JsonValue& v, std::string_view key)
{
    if (!v.is_object()) return nothing();
    auto it = v.find(key);
    return it == v.end() ? nothing() : *it;
}

const JsonValue& itemOf(const JsonValue& v, size_t i) { return v.is_array() && i < v.size() ? v[i] : nothing(); }

const std::string& textOf(const JsonValue& v)
{
    static const std::string empty;
    return v.is_string() ? v.get_ref<const std::string&>() : empty;
}

double numberOf(const JsonValue& v) { return v.is_number() ? v.get<double>() : 0; }

bool isTrue(const JsonValue& v) { return v.is_boolean() && v.get<bool>(); }

const JsonValue::array_t& itemsOf(const JsonValue& v)
{
    static const JsonValue::array_t empty;
    return v.is_array() ? v.get_ref<const JsonValue::array_t&>() : empty;
}
