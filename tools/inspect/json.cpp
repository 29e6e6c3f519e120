// JSON writer of kestrane-inspect.
#include "json.h"

#include <cmath>
#include <cstdio>

// Appends JSON text to one growing string and places the commas itself. Values, keys and opening
// brackets all pass through separate(), which looks at a stack holding one flag per open container
// and at the afterKey mark. key() writes its name as an ordinary string value, so a comma can come
// before the name but not after the colon. Callers pair each begin with its end and give each key
// exactly one value.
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
    // Closing the outermost container ends the document with a newline, which raw() strips again
    // when the text is nested in another document.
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
            // The loop's own i++ steps over the last byte of the sequence.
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
    // Tested before separate(), because null() separates for itself and a second call would write
    // an extra comma.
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
