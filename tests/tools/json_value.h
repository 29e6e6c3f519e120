// A minimal JSON reader for the tool tests: parses a whole document or reports it invalid, so the
// tests check the output's shape through its structure rather than through its spelling.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Turns JSON text into a tree of values that tests can query by key or index. The parser moves one
// cursor through the text by recursive descent, filling nodes the caller owns; the first failure
// unwinds the whole parse, so a tree is complete only when parse returned true. Lookups don't
// fail: a missing step yields a shared Null value, so chained lookups stay valid and end in
// defaults such as 0 or empty text.
struct JsonValue {
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;
    std::vector<std::string> order;  // field names in document order

    // Tells an absent field from one present with a null value, which operator[] returns alike as
    // Null.
    bool has(const std::string& k) const { return type == Object && fields.count(k) > 0; }
    const JsonValue& operator[](const std::string& k) const
    {
        static const JsonValue none;
        auto it = fields.find(k);
        return it == fields.end() ? none : it->second;
    }
    const JsonValue& operator[](size_t i) const
    {
        static const JsonValue none;
        return i < items.size() ? items[i] : none;
    }
    // Scalars hold no fields, so their size is 0.
    size_t size() const { return type == Array ? items.size() : fields.size(); }
};

class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s(s) {}
    // False when the text is not one valid JSON document.
    bool parse(JsonValue& out)
    {
        bool ok = value(out);
        space();
        // Leftover text is refused: for "1 2" the cursor stops at 2 of 3 characters.
        return ok && p == s.size();
    }

private:
    // Held by reference, so the text must outlive the parser.
    const std::string& s;
    // Not reset by parse, so each parser reads its text once.
    size_t p = 0;
    void space()
    {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\t' || s[p] == '\r')) p++;
    }
    // Moves the cursor only on a full match, so value can try the next word from the same place.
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
            // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
            // and refused as control characters.
            if ((unsigned char)c < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++p >= s.size()) return false;
            char e = s[p];
            if (e == 'n') out += '\n';
            else if (e == 't') out += '\t';
            else if (e == '"' || e == '\\' || e == '/') out += e;
            else if (e == 'u' && p + 4 < s.size()) {
                unsigned code = unsigned(std::strtoul(s.substr(p + 1, 4).c_str(), nullptr, 16));
                if (code < 0x80) out += char(code);
                else {
                    out += char(0xC0 | (code >> 6));
                    out += char(0x80 | (code & 0x3F));
                }
                p += 4;
            } else return false;
        }
        return false;
    }
    // Expects a fresh node: items and text are appended to, and "false" relies on the default of
    // boolean.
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
                // After a comma another key must follow, so {"a":1,} fails in string.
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
                v.items.emplace_back();
                // The reference stays good during the recursion, because nested values grow their
                // own items, not this vector.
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
        // No characters consumed means no value starts here, which also refuses the trailing comma
        // in [1,].
        if (end == start) return false;
        v.type = JsonValue::Number;
        p += size_t(end - start);
        return true;
    }
};
