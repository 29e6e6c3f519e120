// Reading the tools' command-line values: a value counts only when the whole argument is one
// number, so that "--jobs 4x" is a usage error rather than 4.
#pragma once

// An integer from low to high.
bool parseInt(const char* text, int low, int high, int& out);
// Any number strtod reads (inf and nan included).
bool parseDouble(const char* text, double& out);
// A finite number from low to high.
bool parseNumber(const char* text, double low, double high, double& out);
