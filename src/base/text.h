// Tokens and numbers of the text readers (scene, MD5 mesh and anim files). Tokens are split on
// blanks, tabs and line ends, and where a reader says so also on double quotes; numbers are read
// the way the formatted-input conversions "%i" and "%f" read them, whatever the process locale
// (the Qt shell sets the locale from the environment, and a decimal comma must not break a file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr const char* tokenSeparators = " \t\n\r";
constexpr const char* nameSeparators = " \t\n\r\"";  // a quoted name loses its quotes

// Splits line into at most max tokens; returns how many were found. The views point into line.
int splitTokens(const char* line, std::string_view* tokens, int max, const char* separators = tokenSeparators);

// "%i" at the start of text (leading white space skipped): decimal, hexadecimal with 0x, octal with
// a leading 0; out-of-range values saturate. False, with value unchanged, when no number starts there.
bool scanInt(const char* text, int32_t& value, const char** end = nullptr);
// "%f" at the start of text, in the C locale. False, with value unchanged, when no number starts there.
bool scanFloat(const char* text, float& value, const char** end = nullptr);
// The same on a token (empty: false).
bool tokenInt(std::string_view token, int32_t& value);
bool tokenFloat(std::string_view token, float& value);

// text ends in suffix, in any case (file names by their extension).
bool endsWith(std::string_view text, std::string_view suffix);

// Reads up to count floats one after the other ("%f %f ..."); returns how many were read.
int scanFloats(const char* text, float* values, int count);

// After the keyword: skip the characters of skip, then take the text up to the first character of
// stop or the end of the line ("name", "joint", "parent" and the base path use this).
std::string textUpTo(const char* text, const char* skip, const char* stop);

// Reads "%i %i" style numbers after a literal word that must come first (white space before it is
// skipped): " range %i %i". Returns how many numbers were read; 0 also when the word does not match.
int scanAfterWord(const char* text, const char* word, int32_t* values, int count);
int scanAfterWord(const char* text, const char* word, float* values, int count);

// A count read from a file is sound when it is not negative and a file of fileSize bytes could hold
// that many records of at least bytesPerRecord characters each. Readers refuse other counts before
// allocating anything, so a damaged count cannot ask for unbounded memory.
bool countFits(long long count, long long fileSize, int bytesPerRecord);

// Records a file declares but does not give are made up, zero-filled, as the formats have it (a
// truncated list keeps its length). All that one file makes up is held to the records it does give,
// as many again and 64 in any file, so that memory follows what a file holds rather than what it
// claims: a count beyond that is read as the records given.
struct MadeUpRecords {
    long long allowed = 64;  // records the file may still make up

    void given(long long records) { allowed += records; }
    // The count to read for a declared count of which the file gives `records`.
    long long countFor(long long declared, long long records)
    {
        if (declared <= records) return declared;
        if (declared - records > allowed) return records;
        allowed -= declared - records;
        return declared;
    }
};

// countFor with its log line: a count cut to the records given logs "<where>: <keyword> <declared>
// is more than the file gives (<what>: <records>); read as <records>".
int32_t heldToRecords(MadeUpRecords& madeUp, const std::string& where, const char* keyword, int32_t declared,
                      int32_t records, const char* what);
