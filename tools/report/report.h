// kestrane-report: what its parts share. The parent walks the data directory and runs one worker
// process per file (this program again, in its hidden per-file mode); each worker loads its file
// with the core readers and writes one JSON record; the parent pairs anims with meshes, finds the
// pictures no model uses, and writes report.json and index.html.
#pragma once

#include "common/json.h"

#include <string>
#include <vector>

constexpr int reportVersion = 1;

// [SECTION] File types

// What the walk takes a file for, by its name: a model or anim of a row of the table of formats
// (model/formats.h), or a picture of a format the texture search reads. An IQM file is a model
// until its worker finds that it holds anims only.
struct FileType {
    std::string kind;    // "model", "anim" or "picture"
    std::string format;  // the extension without its dot; the worker's record names the format read
};
bool fileTypeOf(const std::string& path, FileType& type);  // by extension, any case; false for others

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

// The pose mode: the mesh of meshPath posed with the frame-based anim of animPath at a few of its
// frames, each frame's skinned vertices held against the bounds the anim gives for it. The
// record: "bound" (the anim fits the skeleton), "frames" (those posed) and "misses"
// ([{"frame", "detail"}]).
int checkPose(const std::string& animPath, const std::string& meshPath, const std::string& root,
              const std::string& recordPath);

// [SECTION] Page

// Written beside as PATH.part and renamed, so that a reader never meets half a file. On failure the
// part is gone, the file as it was, and why says which file and what the system said.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& why);

// OUT/index.html: one static page with the report inlined, working from the file system.
bool writePage(const std::string& path, const std::string& reportJson, std::string& why);
