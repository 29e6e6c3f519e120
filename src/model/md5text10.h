// The tokens of MD5 version 10 files (md5mesh10.cpp, md5anim10.cpp), read from the whole file in
// memory: words and numbers separated by white space ("\r" included, so CRLF files read alike),
// double-quoted strings (their bytes kept as written, Latin-1 names too; a string ends at its
// closing quote or at the end of its line), the brackets ( ) { } as tokens of their own, and
// comments from "//" to the end of the line. A comment "// meshes: NAME" is kept: exporters write
// it before a mesh block or as its first line, and model configs name meshes by it.
#pragma once

#include "base/files.h"
#include "base/text.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Md5Text10 {
    enum Kind : uint8_t { end, word, quoted, bracket };
    struct Token {
        Kind kind = end;
        std::string_view text;
        long line = 0;
    };

    const char* p = nullptr;
    const char* stop = nullptr;
    long line = 1;
    std::string meshName;  // from the last "// meshes:" comment, until a mesh block takes it
    std::string error;     // why reading stopped; empty while the text is sound

    // Numbers are read with the "%i" and "%f" rules, which read on up to a character that ends
    // them: the NUL after the file's last byte keeps a number at the very end from being read past.
    explicit Md5Text10(const FileBytes& bytes) : p(bytes.data), stop(bytes.data + bytes.size) {}

    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    static bool isBracket(char c) { return c == '(' || c == ')' || c == '{' || c == '}'; }

    void skipComment()
    {
        const char* start = p + 2;
        while (p < stop && *p != '\n') p++;
        std::string_view text(start, size_t(p - start));
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos) return;
        text.remove_prefix(first);
        if (text.substr(0, 7) != "meshes:") return;
        text.remove_prefix(7);
        while (!text.empty() && blank(text.front())) text.remove_prefix(1);
        while (!text.empty() && blank(text.back())) text.remove_suffix(1);
        meshName = std::string(text);
    }

    // "MD5Version N" and "commandline "..."", which start both kinds of file and change nothing
    // (the version was peeked to choose this reader): true when keyword is one of them, with ok
    // telling whether its value read.
    bool skipHeaderLine(std::string_view keyword, bool& ok)
    {
        if (keyword == "MD5Version") {
            int32_t version = 0;
            ok = integer(version);
            return true;
        }
        if (keyword == "commandline") {
            std::string ignored;
            ok = string(ignored);
            return true;
        }
        return false;
    }

    Token next()
    {
        for (;;) {
            while (p < stop && blank(*p)) line += *p++ == '\n';
            if (p + 1 < stop && p[0] == '/' && p[1] == '/') {
                skipComment();
                continue;
            }
            break;
        }
        Token token;
        token.line = line;
        if (p >= stop) return token;
        if (isBracket(*p)) {
            token.kind = bracket;
            token.text = std::string_view(p++, 1);
            return token;
        }
        if (*p == '"') {
            const char* start = ++p;
            while (p < stop && *p != '"' && *p != '\n') p++;
            token.kind = quoted;
            token.text = std::string_view(start, size_t(p - start));
            if (p < stop && *p == '"') p++;
            return token;
        }
        const char* start = p;
        while (p < stop && !blank(*p) && !isBracket(*p) && *p != '"' && !(p + 1 < stop && p[0] == '/' && p[1] == '/'))
            p++;
        token.kind = word;
        token.text = std::string_view(start, size_t(p - start));
        return token;
    }

    // The readers' steps: each sets error (naming the line and what was expected) and returns false
    // when the token is not what the format has there.
    bool fail(const Token& token, const char* expected)
    {
        if (error.empty())
            error = "line " + std::to_string(token.line) + ": " + expected + " expected, " +
                    (token.kind == end ? std::string("the file ends") : "\"" + std::string(token.text) + "\" found");
        return false;
    }
    bool expect(char bracketChar)
    {
        Token token = next();
        if (token.kind == bracket && token.text[0] == bracketChar) return true;
        const char expected[4] = {'"', bracketChar, '"', 0};
        return fail(token, expected);
    }
    bool integer(int32_t& value)
    {
        Token token = next();
        if (token.kind == word && tokenInt(token.text, value)) return true;
        return fail(token, "a whole number");
    }
    bool number(float& value)
    {
        Token token = next();
        if (token.kind == word && tokenFloat(token.text, value)) return true;
        return fail(token, "a number");
    }
    bool numbers(float* values, int count)
    {
        for (int i = 0; i < count; i++)
            if (!number(values[i])) return false;
        return true;
    }
    // "( a b c )"
    bool vector(float* values, int count) { return expect('(') && numbers(values, count) && expect(')'); }
    bool string(std::string& value)
    {
        Token token = next();
        if (token.kind != quoted) return fail(token, "a quoted string");
        value = std::string(token.text);
        return true;
    }
};

// The w of a unit quaternion stored as x, y, z: the negative root, 0 when rounding leaves the
// radicand below 0 (exporters write such joints).
inline float md5QuaternionW(float x, float y, float z)
{
    float t = 1.0f - x * x - y * y - z * z;
    return t < 0 ? 0.0f : -std::sqrt(t);
}
