// Tokens and "%i" / "%f" conversions for the text readers.
#include "base/text.h"

#include "base/log.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <strings.h>

namespace {

// The separators as a bit set: tokenising looks at every character of every line of a large file.
struct SeparatorSet {
    uint64_t bits[4] = {};
    explicit SeparatorSet(const char* separators)
    {
        for (const unsigned char* c = (const unsigned char*)separators; *c; c++) bits[*c >> 6] |= 1ull << (*c & 63);
    }
    bool has(char c) const { return (bits[(unsigned char)c >> 6] >> ((unsigned char)c & 63)) & 1; }
};

}  // namespace

int splitTokens(const char* line, std::string_view* tokens, int max, const char* separators)
{
    SeparatorSet set(separators);
    int n = 0;
    const char* p = line;
    while (*p && n < max) {
        while (*p && set.has(*p)) p++;
        if (!*p) break;
        const char* start = p;
        while (*p && !set.has(*p)) p++;
        tokens[n++] = std::string_view(start, size_t(p - start));
    }
    return n;
}

static int digitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// isspace in the C locale, without a library call per character.
static inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool scanInt(const char* text, int32_t& value, const char** end)
{
    const char* p = text;
    while (isSpace(*p)) p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    if (*p >= '1' && *p <= '9') {
        // Decimal, what files nearly always hold.
        for (unsigned d; (d = unsigned(*p - '0')) < 10; p++) {
            v = v * 10 + d;
            if (v > 1LL << 32) v = 1LL << 32;  // saturated below; keeps the sum from overflowing
        }
    } else {
        int base = 8;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
            base = 16;
            p += 2;
        }
        if (digitValue(*p) >= base) return false;
        for (; digitValue(*p) < base; p++) {
            v = v * base + digitValue(*p);
            if (v > 1LL << 32) v = 1LL << 32;
        }
    }
    if (negative) v = -v;
    value = int32_t(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
    if (end) *end = p;
    return true;
}

static locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

bool scanFloat(const char* text, float& value, const char** end)
{
    // Plain decimal numbers, nearly all that files hold, go through from_chars, which rounds exactly
    // as strtof does and needs no locale; a '+' sign, hexadecimal, infinities, NaN and values out of
    // range are left to strtof_l.
    const char* p = text;
    while (isSpace(*p)) p++;
    const char* digits = p + (*p == '-');
    const bool decimal = unsigned(*digits - '0') < 10 ? !(digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
                                                       : *digits == '.' && unsigned(digits[1] - '0') < 10;
    if (decimal) {
        const char* limit = digits;
        while (unsigned(*limit - '0') < 10 || *limit == '.' || *limit == 'e' || *limit == 'E' || *limit == '+' ||
               *limit == '-')
            limit++;
        float v;
        const std::from_chars_result r = std::from_chars(p, limit, v);
        if (r.ec == std::errc()) {
            value = v;
            if (end) *end = r.ptr;
            return true;
        }
    }
    char* stop = nullptr;
    float v = strtof_l(text, &stop, cLocale());
    if (stop == text) return false;
    value = v;
    if (end) *end = stop;
    return true;
}

// Token views end at a separator or at the end of the line, and no separator can continue a
// number, so the conversions may run on the view's characters in place.
bool tokenInt(std::string_view token, int32_t& value) { return !token.empty() && scanInt(token.data(), value); }
bool tokenFloat(std::string_view token, float& value) { return !token.empty() && scanFloat(token.data(), value); }

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

int scanFloats(const char* text, float* values, int count)
{
    const char* p = text;
    for (int i = 0; i < count; i++)
        if (!scanFloat(p, values[i], &p)) return i;
    return count;
}

std::string textUpTo(const char* text, const char* skip, const char* stop)
{
    const char* p = text;
    while (*p && std::strchr(skip, *p)) p++;
    const char* start = p;
    while (*p && !std::strchr(stop, *p)) p++;
    return std::string(start, size_t(p - start));
}

static const char* afterWord(const char* text, const char* word)
{
    const char* p = text;
    while (std::isspace((unsigned char)*p)) p++;
    size_t n = std::strlen(word);
    if (std::strncmp(p, word, n) != 0) return nullptr;
    return p + n;
}

int scanAfterWord(const char* text, const char* word, int32_t* values, int count)
{
    const char* p = afterWord(text, word);
    if (!p) return 0;
    for (int i = 0; i < count; i++)
        if (!scanInt(p, values[i], &p)) return i;
    return count;
}

int scanAfterWord(const char* text, const char* word, float* values, int count)
{
    const char* p = afterWord(text, word);
    return p ? scanFloats(p, values, count) : 0;
}

bool countFits(long long count, long long fileSize, int bytesPerRecord)
{
    return count >= 0 && count <= fileSize / bytesPerRecord;
}

int32_t heldToRecords(MadeUpRecords& madeUp, const std::string& where, const char* keyword, int32_t declared,
                      int32_t records, const char* what)
{
    if (madeUp.countFor(declared, records) == declared) return declared;
    logText((where + ": " + keyword + " " + std::to_string(declared) + " is more than the file gives (" + what + ": " +
             std::to_string(records) + "); read as " + std::to_string(records) + "\n").c_str());
    return records;
}
