// kestrane-convert's parts: one model file and its animations written out as a binary glTF 2.0
// file (.glb), with the meshes as Kestrane draws them, the skeleton, every named animation, the
// materials and their pictures embedded.
//
//   convert.cpp   one file: the load, the animations that go with it, the write
//   export.cpp    the glTF document: meshes, skin, animations, materials (tinygltf writes it)
//   pictures.cpp  the pictures as PNG (or the file's own PNG or JPEG bytes)
//   main.cpp      the command line, the walk of folders, the conversions at once, the summary
#pragma once

#include "load/load.h"

#include <cstdint>
#include <string>
#include <vector>

class Model;
struct Mesh;
struct TgaImage;

// [SECTION] Export

struct ExportOptions {
    float scale = 1;         // every length multiplied by it (glTF counts in metres)
    std::string sourceName;  // the model file as the extras name it ("" for the path it loaded from)
};

// One named animation to export, as the model binds it: path is what bindAnimation takes
// ("walk.md5anim", "anims.iqm:2").
struct AnimationSource {
    std::string name;    // the glTF animation's name: the file's, the config's or the file's stem
    std::string path;
    std::string origin;  // "--anim", "file" (the model file's own) or "config"
};

// What an export or a conversion made and met.
struct ConvertResult {
    bool written = false;
    std::string error;                  // why nothing was written
    std::vector<std::string> warnings;  // what was written differs from what Kestrane shows, or was left out
    int meshes = 0, triangles = 0, joints = 0, animations = 0, images = 0;
};

// The model (loaded with context, no animation bound) and its animations as the bytes of a .glb
// file. Each animation is bound in turn with bindAnimation and sampled; the model is left unbound
// in its bind pose. False, with result.error, when the model has nothing to write.
bool exportGlb(Model& model, const LoadContext& context, const std::vector<AnimationSource>& animations,
               const ExportOptions& options, std::vector<unsigned char>& glb, ConvertResult& result);

// [SECTION] Pictures

// A picture for the glTF file: its encoded bytes and MIME type.
struct EncodedPicture {
    std::vector<unsigned char> bytes;
    std::string mimeType;  // "image/png" or "image/jpeg"
};

// The file at path itself when it is a PNG or JPEG file (its bytes decode to what Kestrane read),
// otherwise the decoded image (rows bottom first) encoded as PNG. False when neither gives bytes.
bool encodePicture(const std::string& path, const TgaImage& image, EncodedPicture& out);

// RGBA texels of width x height, rows bottom first, as a PNG file of `channels` channels (3 drops
// alpha). False when the encoder fails.
bool encodePng(const uint8_t* texels, int width, int height, int sourceChannels, int channels, EncodedPicture& out);

// [SECTION] One file

struct ConvertOptions {
    ExportOptions exportOptions;
    std::string basePath;            // the game data's folder, "" for none
    std::vector<std::string> anims;  // --anim, in order
};

// Loads the model at in, gathers its animations (--anim files, the IQM file's own anims, the model
// config's anims), exports them and writes out (through a file beside it, renamed into place).
ConvertResult convertFile(const std::string& in, const std::string& out, const ConvertOptions& options);

// The named animations of the model just loaded from path: the --anim files (every anim of an IQM
// file named without a selector), the model file's own IQM anims, then the model config's anims.
std::vector<AnimationSource> gatherAnimations(const Model& model, const LoadContext& context,
                                              const std::vector<std::string>& anims);
