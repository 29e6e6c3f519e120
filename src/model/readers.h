// What the static-model readers (OBJ, ASE) share: opening and logging, the texture retry, and the
// token rules of the text formats (numbers are read with base/text.h).
#pragma once

#include "base/text.h"

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class Model;

// Opens a model file for reading; logs "cannot open file: " with the path and gives null when it
// does not open.
FILE* openModelText(const char* path);

// How the large text readers cut a file into runs of lines for the worker pool (lineRuns): a file
// of at most runBytes is read as one run on the calling thread. The fuzz targets read each input
// in tiny runs as well, so that where a file is cut never shows in the model.
struct ReaderOptions {
    size_t runBytes = size_t(1) << 20;
};
extern ReaderOptions readerOptions;

// The bytes of a block of `runs` runs: a whole line of the longest length whose cut must be told
// (4095 characters, "\r" and "\n") fits in it many times over.
inline size_t blockBytes(int runs) { return readerOptions.runBytes * size_t(runs) > 8192 ? readerOptions.runBytes * size_t(runs) : 8192; }
// The same for a file of fileBytes: no more than the file and one byte (its first read then meets
// the end), so that a small file does not pay for a block it cannot fill, and never under 8192
// bytes, in which a whole line of that longest length fits however wrong the size turns out.
inline size_t blockBytes(int runs, long fileBytes)
{
    const size_t most = blockBytes(runs), file = fileBytes > 0 ? size_t(fileBytes) + 1 : 0;
    return file < 8192 ? 8192 : file < most ? file : most;
}

// The file read front to back a block at a time into one buffer, so that memory stays at the
// block's size however large the file is. A block ends after its last line feed; the bytes after
// it wait for the next block. A block without a line feed is part of one line longer than the
// block: for the lines it is one cut line, the rest of which (up to its line feed) is skipped; for
// the record count it is all text, less a keyword's length kept for the next block.
// A file read front to back a block at a time into one buffer, so that memory stays at the
// block's size however large the file is. A block ends after its last line feed; the bytes after
// it wait for the next block. A block without a line feed is part of one line longer than the
// block: for the lines (readLines) it is one cut line, the rest of which, up to its line feed, is
// skipped; for a count of keywords it is all text, less a keyword's length kept for the next block.
struct TextBlocks {
    static constexpr size_t keywordBytes = 12;  // "*GEOMOBJECT" and "*MESH_VERTEX" with their blank
    FILE* file;
    bool lines;                 // lines: cut and skip; otherwise every byte is text
    std::vector<char> buffer;
    size_t kept = 0;            // bytes of the next block already in the buffer
    size_t next = 0;            // where they start
    bool ended = false;
    bool skipping = false;      // the rest of a cut line is being skipped

    TextBlocks(FILE* f, bool readLines, size_t blockBytes) : file(f), lines(readLines), buffer(blockBytes) {}

    // The next block: text[0, size) to read, text[0, available) readable. False at the end.
    bool nextBlock(const char*& text, size_t& size, size_t& available);
};


// One log line for what a reader left out or cut: "<what>: <count> in <path>".
void logLeftOut(const char* what, int count, const char* path);

// Names the picture mesh m's texture search starts from (a material's map name); the search itself
// runs when the model is complete.
void loadMaterialTextures(Model& model, const std::string& name, int m);

// The blanks of the OBJ and ASE text: what separates tokens, what a skip passes over and what ends
// a keyword are these same characters (white space in the C locale, as the number reads skip it).
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// isBlank's characters as splitTokens separators; names also end at double quotes.
constexpr const char* blankSeparators = " \t\n\r\v\f";
constexpr const char* blankNameSeparators = " \t\n\r\v\f\"";

// The second token of a line (blankSeparators, or blankNameSeparators where quotes also separate).
inline std::string secondToken(const char* line, const char* separators)
{
    std::string_view tokens[2];
    return splitTokens(line, tokens, 2, separators) == 2 ? std::string(tokens[1]) : std::string();
}

// ASE keywords: the keyword text (which ends in a blank) anywhere in the line, or, when that is not
// there, the same text with another blank than the line feed in place of the blank (a tab, say). The
// position in the line, or null.
const char* findKeyword(const char* line, const char* keyword);

// The keywords of the ASE reader's table found in the line, as bits in table order ("*GEOMOBJECT "
// is bit 0, "*MESH_TFACE " bit 11, "*MAP_DIFFUSE " bit 12): bit k set exactly when findKeyword finds
// keyword k.
uint32_t findKeywords(const char* line);
