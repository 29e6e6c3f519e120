// The table of formats and what goes with it: finding a name's row, the animation selector, the MD5
// version peek, and opening a model file with the base-path retry.
#include "model/formats.h"

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "model/model.h"


#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool readObjFile(Model& model, std::string& path)
{
    // The path stays the one asked for: fileName names it even when the base-path form was read.
    model.readObj(path.c_str());
    if (model.meshCount == 0) model.readObj(withBasePath(path.c_str()).c_str());
    model.format = "obj";
    return true;
}

bool readAseFile(Model& model, std::string& path)
{
    model.readAse(path.c_str());
    if (model.meshCount == 0) model.readAse(withBasePath(path.c_str()).c_str());
    model.format = "ase";
    return true;
}

}  // namespace

// Made on first use: the choosers' filter lists are built from it while globals are initialised.
const std::vector<ModelFormat>& modelFormats()
{
    static const std::vector<ModelFormat> formats = {
        {".md5mesh", "MD5 meshes", readMd5Mesh, nullptr},
        {".md5anim", "MD5 animations", nullptr, readMd5Anim},
        {".iqm", "IQM models and animations", readIqmMesh, readIqmAnim},
        {".obj", "Wavefront OBJ", readObjFile, nullptr},
        {".ase", "ASE", readAseFile, nullptr},
    };
    return formats;
}

const ModelFormat* formatOf(const std::string& path)
{
    std::string file, selector;
    splitAnimSelector(path, file, selector);
    for (const ModelFormat& format : modelFormats())
        if (endsWith(file, format.extension)) return &format;
    return nullptr;
}

std::string formatExtensions(bool meshes)
{
    std::string list;
    for (const ModelFormat& format : modelFormats()) {
        if (!(meshes ? format.readMesh != nullptr : format.readAnim != nullptr)) continue;
        if (!list.empty()) list += ", ";
        list += format.extension + 1;
    }
    return list;
}

void splitAnimSelector(const std::string& path, std::string& file, std::string& selector)
{
    file = path;
    selector.clear();
    size_t colon = path.rfind(':');
    if (colon == std::string::npos) return;
    std::string before = path.substr(0, colon);
    for (const ModelFormat& format : modelFormats())
        if (format.readAnim && endsWith(before, format.extension)) {
            file = before;
            selector = path.substr(colon + 1);
            return;
        }
}

int peekMd5Version(const std::string& path, const char* const* v10Keywords)
{
    FILE* f = openFile(path.c_str(), "rb");
    if (!f) f = openFile(withBasePath(path.c_str()).c_str(), "rb");
    if (!f) return -1;
    char head[4097];
    size_t n = std::fread(head, 1, sizeof head - 1, f);
    std::fclose(f);
    // A NUL in the bytes would end the searches early; read it as a blank.
    for (size_t i = 0; i < n; i++)
        if (head[i] == 0) head[i] = ' ';
    head[n] = 0;
    if (const char* at = std::strstr(head, "MD5Version")) {
        int32_t version = 0;
        if (!scanInt(at + 10, version)) version = 0;
        return version;
    }
    for (const char* const* keyword = v10Keywords; *keyword; keyword++)
        if (std::strstr(head, *keyword)) return 10;
    return 6;
}

void logUnsupportedVersion(const std::string& path, int version)
{
    std::string line = path + ": MD5Version " + std::to_string(version) + " is not supported\n";
    logText(line.c_str());
    std::fputs(line.c_str(), stderr);
}

bool readModelFile(std::string& path, FileBytes& bytes)
{
    if (readWholeFile(path.c_str(), bytes)) return true;
    // A file that is there but was not read has had its reason logged by the open.
    const bool missing = errno == ENOENT;
    path = withBasePath(path.c_str());
    logText(missing ? "not found, trying " : "trying ");
    logText(path.c_str());
    logText("\n");
    if (readWholeFile(path.c_str(), bytes)) return true;
    logText("cannot open file\n");
    return false;
}
