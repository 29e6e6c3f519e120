// The model and animation formats this build reads, one row per format, found by the file name's
// extension. Model::readmeshfromfile and readAnimation take a file's reader from its row, and the
// file choosers build their filter lists from the same rows: a new format is one reader file and
// one row here. A name whose extension has no row is not read (one log line says so).
//
// Also what the mesh readers share with the MD5 version 6 reader (md5mesh.cpp): the index checks
// a mesh must pass, leaving a mesh out, the texture search by shader name, and the opening of a
// file with the base-path retry.
#pragma once

#include "base/files.h"

#include <string>
#include <vector>

class Model;
struct Animation;

struct ModelFormat {
    const char* extension;    // with its dot; matched without regard to case
    const char* description;  // as the file choosers show it
    // Reads the file into an empty model; path becomes the path it was opened under. False when
    // there was nothing to read (not opened, or a version this build does not read): the model is
    // left as it was, without completion. Null when files of the format hold no meshes.
    bool (*readMesh)(Model& model, std::string& path);
    // Reads an animation; selector is what followed the file name after ':' ("walk" or "2"), or
    // empty. Null when not read. Null when files of the format hold no animations.
    Animation* (*readAnim)(const std::string& path, const std::string& selector);
};

const std::vector<ModelFormat>& modelFormats();

// The row of the path's extension (a selector after it is not part of it); null when none fits.
const ModelFormat* formatOf(const std::string& path);

// "md5mesh, iqm, obj, ase": the extensions of the mesh (or animation) formats, for log lines.
std::string formatExtensions(bool meshes);

// "file.iqm:walk" as the file and "walk". Only a ':' after an extension with a row of its own
// starts a selector, so "C:\models\a.md5anim" stays whole.
void splitAnimSelector(const std::string& path, std::string& file, std::string& selector);

// The MD5 version of a file from its first 4096 bytes: the number after "MD5Version", else 10 when
// one of the v10 keywords is there, else 6 (the version 6 reader then says what the file lacks).
// -1 when the file does not open under its path or its base-path form.
int peekMd5Version(const std::string& path, const char* const* v10Keywords);

// "<path>: MD5Version <n> is not supported" in the log and on stderr.
void logUnsupportedVersion(const std::string& path, int version);

// The readers of the rows.
bool readMd5Mesh(Model& model, std::string& path);     // md5mesh.cpp: version 6, else md5mesh10.cpp
bool readMd5Mesh10(Model& model, std::string& path);   // md5mesh10.cpp
Animation* readMd5Anim(const std::string& path, const std::string& selector);  // md5anim.cpp
Animation* readMd5Anim10(const std::string& path);     // md5anim10.cpp
bool readIqmMesh(Model& model, std::string& path);     // iqm.cpp
Animation* readIqmAnim(const std::string& path, const std::string& selector);
// The meshes an IQM file holds (0 for an animation-only file); -1 when it is not a readable IQM file.
int iqmMeshCount(const std::string& path);

// md5mesh.cpp: the reason mesh m's indices leave their arrays, or empty when they do not; leaving
// the mesh out with a log line; the texture set for a shader name (logged when none is found).
std::string findBadIndex(const Model& model, int m);
void leaveOut(Model& model, const std::string& path, int m, const std::string& reason);
void findTextures(Model& model, int m, const std::string& shader);

// The most joint-frames (frames x joints) one frame-based animation may hold: its poses take 28
// bytes each, and a file can declare many frames that animate nothing.
constexpr long long maxJointFrames = 1LL << 22;

// The whole file, else the file under its base-path form (path then names that form), logged as
// the MD5 reader logs the retry. False, with "cannot open file" logged, when neither reads.
bool readModelFile(std::string& path, FileBytes& bytes);
