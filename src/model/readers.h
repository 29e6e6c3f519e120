// What the static-model readers (OBJ, ASE) share: sizing a model's per-mesh arrays, and the
// token and number rules of the text formats ("%i" and "%f" as the standard conversions read them).
#pragma once

#include <cstdint>
#include <string>

class Model;

// Sets meshCount and gives every per-mesh array of the model that many zero-filled entries.
void allocateMeshArrays(Model& model, int count);

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The second token of a line; with quotes, double quotes also separate tokens. Empty when none.
std::string secondToken(const char* line, bool quotes);

// "%i": optional sign, then hexadecimal after 0x, octal after a leading 0, else decimal. Leading
// white space is skipped. On success p moves past the number; false (p unchanged) when there is
// none. Values beyond 32 bits saturate.
bool scanInt(const char*& p, int32_t& value);

// "%f": leading white space skipped, then a decimal or hexadecimal float, inf or nan, rounded as
// strtof rounds. False (p unchanged) when there is none.
bool scanFloat(const char*& p, float& value);

// ASE keywords: the keyword text (which ends in a blank) anywhere in the line, or, when that is not
// there, the same text with a tab in place of the blank. The position in the line, or null.
const char* findKeyword(const char* line, const char* keyword);
