// The model and animation formats this build reads, one row per format, found by the file name's
// extension. A row holds everything the format has: the load (load/load.cpp) takes a file's reader
// from it, the file choosers their filter lists, the model-info line and the viewer's help its name,
// the texture search its model config's name, kestrane-inspect and kestrane-report their file kinds,
// and the packaging's file types, desktop entry and thumbnailer entry are generated from it
// (packaging/generate.cpp). A new format is one reader file and one row here. A name whose extension
// has no row is not read (one log line says so).
#pragma once

#include "model/readers.h"

#include <string>
#include <vector>

class Model;
struct Animation;

struct ModelFormat {
    const char* extension = nullptr;  // with its dot; matched without regard to case
    const char* name = nullptr;       // "MD5 mesh": the model-info line and the viewer's help name the format so
    const char* chooserText = nullptr;  // as the file choosers show it; null for a row without readers
    const char* keyword = nullptr;    // "MD5": what the desktop entry can be found by
    // Model configs beside a model of the format: "md5" reads md5.cfg and its md5skin, md5bumpmap,
    // md5anim and md5load lines. Null when the format has none.
    const char* configPrefix = nullptr;
    // The file type: its MIME name and the comment that describes it; magic is the text a file of
    // the type starts with, as the MIME database writes it ("\0" a NUL), or null. text: the type is a
    // kind of text/plain. A type the freedesktop.org database has itself (systemType) is not defined
    // in ours.
    const char* mimeType = nullptr;
    const char* mimeComment = nullptr;
    const char* magic = nullptr;
    bool text = false;
    bool systemType = false;
    // The reader opens the file under its path and reads it a block at a time (files larger than
    // memory); otherwise the load reads the file whole once and hands the reader its bytes.
    bool streamed = false;
    // Reads a file into an empty model (model/readers.h). Null when files of the format hold no
    // meshes.
    bool (*readMesh)(Model& model, const ReaderInput& input) = nullptr;
    // Reads an animation; selector is what followed the file name after ':' ("walk" or "2"), or
    // empty. Null when files of the format hold no animations. A row with neither reader is a file
    // type only: the desktop opens it with the viewer, nothing reads it.
    Animation* (*readAnim)(const ReaderInput& input, const std::string& selector) = nullptr;
    // The meshes a file of a format that holds both holds (-1 when the file is not one of the
    // format): a file without meshes is an animation file. Null when every file holds meshes.
    int (*meshCount)(const FileBytes& bytes) = nullptr;
};

const std::vector<ModelFormat>& modelFormats();

// The row of the path's extension (a selector after it is not part of it); null when none fits.
const ModelFormat* formatOf(const std::string& path);

// "md5mesh, iqm, obj, ase": the extensions of the mesh (or animation) formats, for log lines.
std::string formatExtensions(bool meshes);

// "file.iqm:walk" as the file and "walk". Only a ':' after an extension with a row of its own
// starts a selector, so "C:\models\a.md5anim" stays whole.
void splitAnimSelector(const std::string& path, std::string& file, std::string& selector);
