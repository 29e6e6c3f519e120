// A small JSON reader beside the writer (json.h): parses a whole document or reports it invalid.
// kestrane-report reads its workers' records and an earlier report.json with it, and the tool tests
// check the output's shape through its structure rather than through its spelling. Texts come out
// as UTF-8, \u escapes included (a surrogate pair as the one character it stands for).
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Holds a parsed JSON document as a tree of values and builds that tree by recursive descent over
// a string. The parser's methods share one position, p: each reads from it and leaves it just past
// what it accepted, except hex4(), which stops on its last digit. The first false travels up
// through every caller to parse(), and the tree is then only partly filled. A caller checks
// parse() first and reads the tree afterwards.
struct JsonValue {
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;
    std::vector<std::string> order;  // field names in document order

    bool has(const std::string& k) const { return type == Object && fields.count(k) > 0; }
    const JsonValue& operator[](const std::string& k) const
    {
        // A miss returns one shared Null value instead of inserting or failing, so lookups can be
        // chained: v["a"]["b"] is Null when "a" is absent.
        static const JsonValue none;
        auto it = fields.find(k);
        return it == fields.end() ? none : it->second;
    }
    const JsonValue& operator[](size_t i) const
    {
        static const JsonValue none;
        return i < items.size() ? items[i] : none;
    }
    size_t size() const { return type == Array ? items.size() : fields.size(); }
};

class JsonParser {
public:
    // Keeps a reference, so the string must outlive the parser. The position is not reset, so one
    // parser serves one parse() call.
    explicit JsonParser(const std::string& s) : s(s) {}
    // False when the text is not one valid JSON document.
    bool parse(JsonValue& out)
    {
        bool ok = value(out);
        space();
        // Anything but white space after the first value makes the document invalid, as in "{} x".
        return ok && p == s.size();
    }

private:
    const std::string& s;
    size_t p = 0;
    void space()
    {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\t' || s[p] == '\r')) p++;
    }
    bool literal(const char* word)
    {
        size_t n = std::char_traits<char>::length(word);
        if (s.compare(p, n, word) != 0) return false;
        p += n;
        return true;
    }
    bool string(std::string& out)
    {
        if (p >= s.size() || s[p] != '"') return false;
        for (p++; p < s.size(); p++) {
            char c = s[p];
            if (c == '"') {
                p++;
                return true;
            }
            // Control characters must arrive escaped; a raw newline inside a string ends the
            // parse.
            if ((unsigned char)c < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++p >= s.size()) return false;
            char e = s[p];
            if (e == 'n') out += '\n';
            else if (e == 't') out += '\t';
            else if (e == 'r') out += '\r';
            else if (e == 'b') out += '\b';
            else if (e == 'f') out += '\f';
            else if (e == '"' || e == '\\' || e == '/') out += e;
            else if (e == 'u') {
                unsigned code = 0;
                if (!hex4(code)) return false;
                // A high surrogate counts only with its low half right after it.
                if (code >= 0xD800 && code < 0xDC00) {
                    unsigned low = 0;
                    // hex4() left p on the last digit, so the low half's backslash must be at p +
                    // 1. Moving p by 2 puts it on the 'u', where hex4() expects it.
                    if (s.compare(p + 1, 2, "\\u") != 0) return false;
                    p += 2;
                    if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    return false;
                }
                utf8(code, out);
            } else return false;
        }
        return false;
    }
    // The four hex digits after s[p]; p ends on the last of them.
    bool hex4(unsigned& code)
    {
        // The last digit is at p + 4, which must be a valid index.
        if (p + 4 >= s.size()) return false;
        code = 0;
        for (int k = 1; k <= 4; k++) {
            const char c = s[p + size_t(k)];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            code = code * 16 + unsigned(digit);
        }
        p += 4;
        return true;
    }
    // Splits the code into six-bit groups behind a first byte that tells the length: 0xE9 becomes
    // C3 A9, and 0x20AC becomes E2 82 AC.
    static void utf8(unsigned code, std::string& out)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    // Expects a freshly made v: texts, items and field names are appended to what it holds, and
    // "false" relies on boolean starting out false.
    bool value(JsonValue& v)
    {
        space();
        if (p >= s.size()) return false;
        char c = s[p];
        if (c == '{') {
            v.type = JsonValue::Object;
            p++;
            space();
            if (p < s.size() && s[p] == '}') return ++p, true;
            while (true) {
                space();
                std::string k;
                if (!string(k)) return false;
                space();
                if (p >= s.size() || s[p++] != ':') return false;
                if (v.fields.count(k)) return false;  // a repeated key is a fault of the writer
                v.order.push_back(k);
                if (!value(v.fields[k])) return false;
                space();
                // After a comma the loop demands another key, so a trailing comma before the brace
                // is rejected. The array loop below does the same with values.
                if (p < s.size() && s[p] == ',') { p++; continue; }
                return p < s.size() && s[p++] == '}';
            }
        }
        if (c == '[') {
            v.type = JsonValue::Array;
            p++;
            space();
            if (p < s.size() && s[p] == ']') return ++p, true;
            while (true) {
                // The element is added first and parsed in place, so a failed parse leaves it
                // behind half filled.
                v.items.emplace_back();
                if (!value(v.items.back())) return false;
                space();
                if (p < s.size() && s[p] == ',') { p++; continue; }
                return p < s.size() && s[p++] == ']';
            }
        }
        if (c == '"') return v.type = JsonValue::String, string(v.text);
        if (literal("true")) return v.type = JsonValue::Bool, v.boolean = true, true;
        if (literal("false")) return v.type = JsonValue::Bool, true;
        if (literal("null")) return v.type = JsonValue::Null, true;
        const char* start = s.c_str() + p;
        char* end = nullptr;
        v.number = std::strtod(start, &end);
        // No characters consumed means that this is no number either, and no other kind of value
        // is left to try.
        if (end == start) return false;
        v.type = JsonValue::Number;
        p += size_t(end - start);
        return true;
    }
};
