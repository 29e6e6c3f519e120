// The model and animation formats this build reads, one row per format, found by the file name's
// extension. The load (load/load.cpp) takes a file's reader from its row, and the file choosers
// build their filter lists from the same rows: a new format is one reader file and one row here. A
// name whose extension has no row is not read (one log line says so).
#pragma once

#include "model/readers.h"

#include <string>
#include <vector>

class Model;
struct Animation;

struct ModelFormat {
    const char* extension;    // with its dot; matched without regard to case
    const char* description;  // as the file choosers show it
    // The reader opens the file under its path and reads it a block at a time (files larger than
    // memory); otherwise the load reads the file whole once and hands the reader its bytes.
    bool streamed;
    // Reads a file into an empty model (model/readers.h). Null when files of the format hold no
    // meshes.
    bool (*readMesh)(Model& model, const ReaderInput& input);
    // Reads an animation; selector is what followed the file name after ':' ("walk" or "2"), or
    // empty. Null when files of the format hold no animations.
    Animation* (*readAnim)(const ReaderInput& input, const std::string& selector);
    // The meshes a file of a format that holds both holds (-1 when the file is not one of the
    // format): a file without meshes is an animation file. Null when every file holds meshes.
    int (*meshCount)(const FileBytes& bytes);
};

const std::vector<ModelFormat>& modelFormats();

// The row of the path's extension (a selector after it is not part of it); null when none fits.
const ModelFormat* formatOf(const std::string& path);

// "md5mesh, iqm, obj, ase": the extensions of the mesh (or animation) formats, for log lines.
std::string formatExtensions(bool meshes);

// "file.iqm:walk" as the file and "walk". Only a ':' after an extension with a row of its own
// starts a selector, so "C:\models\a.md5anim" stays whole.
void splitAnimSelector(const std::string& path, std::string& file, std::string& selector);
