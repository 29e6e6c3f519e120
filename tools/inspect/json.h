// A small JSON writer for kestrane-inspect: one document built in memory, floats printed so that
// they read back as the same 32-bit float (%.9g), texts escaped and kept valid UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    void value(double d);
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
