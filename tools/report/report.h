// kestrane-report: what its parts share. The parent walks the data directory and runs one worker
// process per file (this program again, in its hidden per-file mode); each worker loads its file
// with the core readers and writes one JSON record; the parent pairs anims with meshes, finds the
// pictures no model uses, and writes report.json and index.html.
#pragma once

#include "../inspect/json_value.h"

#include <string>
#include <vector>

class Json;

constexpr int reportVersion = 1;

// [SECTION] File types

// The extensions the walk looks for, with the kind of file and the format its reader takes. The one
// place that knows them; a reader added to the core adds its line here.
struct FileType {
    const char* extension;  // lower case, with the dot
    const char* kind;       // "model", "anim" or "picture"
    const char* format;
};
extern const std::vector<FileType> fileTypes;
const FileType* fileTypeOf(const std::string& path);  // by extension, any case; null for others

// The model configs a folder may hold, naming its anims (`md5anim NAME FILE` lines), with the
// model kind each one serves.
struct ConfigKind {
    const char* fileName;
    const char* modelFormat;  // the format of the models in the same folder it pairs with
};
extern const std::vector<ConfigKind> configKinds;

// [SECTION] Problem kinds

// Every problem a record can carry: a fixed string, what it means (the README lists the same), and
// whether the parent finds it from several records (pairing, picture use) rather than a worker from
// one file. Those are found again on every run; the others come back with a reused record.
struct ProblemKind {
    const char* name;
    const char* meaning;
    bool fromSeveralFiles;
};
extern const std::vector<ProblemKind> problemKinds;
bool fromSeveralFiles(const std::string& kind);

// [SECTION] Worker

// A file's debug log as its record keeps it: the first lines, up to a size a page can show (a
// large mesh logs a line per merged vertex), with the count of the lines left out.
constexpr long maxLogLines = 400;
constexpr size_t maxLogBytes = 64 * 1024;
std::string readLog(const std::string& path);

// The per-file mode: checks FILE (a path under root) of the given kind and format, and writes its
// record to recordPath. The debug log goes to the working directory, which the parent makes the
// worker's own. Returns the exit status.
int checkFile(const std::string& path, const std::string& root, const FileType& type, const std::string& recordPath);

// [SECTION] JSON values

JsonValue jsonText(const std::string& s);
JsonValue jsonNumber(double d);
JsonValue jsonBool(bool b);
JsonValue jsonArray();
JsonValue jsonObject();
void setField(JsonValue& object, const std::string& key, JsonValue value);  // appended or replaced
void writeValue(Json& j, const JsonValue& v);

// [SECTION] Page

// Written beside as PATH.part and renamed, so that a reader never meets half a file.
bool writeFileAtomically(const std::string& path, const std::string& text);

// OUT/index.html: one static page with the report inlined, working from the file system.
bool writePage(const std::string& path, const std::string& reportJson);
