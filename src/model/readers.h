// What the static-model readers (OBJ, ASE) share: opening and logging, the texture retry, and the
// token rules of the text formats (numbers are read with base/text.h).
#pragma once

#include "base/text.h"

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>

class Model;

struct FileBytes;

// Opens a model file for reading; logs "cannot open file: " with the path and gives null when it
// does not open.
FILE* openModelText(const char* path);

// Reads a model file whole; logs "cannot open file: " with the path and gives false when it does
// not open or read.
bool readModelText(const char* path, FileBytes& file);

// How the large text readers cut a file into runs of lines for the worker pool (lineRuns): a file
// of at most runBytes is read as one run on the calling thread. The fuzz targets read each input
// in tiny runs as well, so that where a file is cut never shows in the model.
struct ReaderOptions {
    size_t runBytes = size_t(1) << 20;
};
extern ReaderOptions readerOptions;

// One log line for what a reader left out or cut: "<what>: <count> in <path>".
void logLeftOut(const char* what, int count, const char* path);

// Names the picture mesh m's texture search starts from (a material's map name); the search itself
// runs when the model is complete.
void loadMaterialTextures(Model& model, const std::string& name, int m);

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The second token of a line (tokenSeparators, or nameSeparators where quotes also separate).
inline std::string secondToken(const char* line, const char* separators)
{
    std::string_view tokens[2];
    return splitTokens(line, tokens, 2, separators) == 2 ? std::string(tokens[1]) : std::string();
}

// ASE keywords: the keyword text (which ends in a blank) anywhere in the line, or, when that is not
// there, the same text with a tab in place of the blank. The position in the line, or null.
const char* findKeyword(const char* line, const char* keyword);

// The keywords of the ASE reader's table found in the line, as bits in table order ("*GEOMOBJECT "
// is bit 0, "*MESH_TFACE " bit 11, "*MAP_DIFFUSE " bit 12): bit k set exactly when findKeyword finds
// keyword k.
uint32_t findKeywords(const char* line);
