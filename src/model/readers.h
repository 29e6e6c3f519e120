// What the static-model readers (OBJ, ASE) share: opening and logging, the texture retry, and the
// token rules of the text formats (numbers are read with base/text.h).
#pragma once

#include "base/text.h"

#include <cstdint>
#include <cstdio>
#include <string>

class Model;

// Opens a model file as text, read through a large buffer; logs "cannot open file: " with the
// path and gives null when it does not open.
FILE* openModelText(const char* path);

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
