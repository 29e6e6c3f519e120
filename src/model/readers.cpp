// Helpers shared by the OBJ and ASE readers: opening the text, the left-out line count and the material textures.
#include "model/readers.h"

#include "base/files.h"
#include "base/log.h"
#include "model/model.h"

#include <cstring>

ReaderOptions readerOptions;

FILE* openModelText(const char* path)
{
    FILE* f = openFile(path, "rb");
    if (f) return f;
    logText("cannot open file: ");
    logText(path);
    logText("\n");
    return nullptr;
}

bool TextBlocks::nextBlock(const char*& text, size_t& size, size_t& available)
{
    for (;;) {
        std::memmove(buffer.data(), buffer.data() + next, kept);
        size_t filled = kept;
        while (!ended && filled < buffer.size()) {
            const size_t n = std::fread(buffer.data() + filled, 1, buffer.size() - filled, file);
            if (n == 0) ended = true;
            filled += n;
        }
        if (filled == 0) return false;
        const char* start = buffer.data();
        if (skipping) {
            const char* newline = static_cast<const char*>(std::memchr(start, '\n', filled));
            if (!newline) {
                kept = next = 0;
                if (ended) return false;
                continue;
            }
            skipping = false;
            start = newline + 1;
        }
        const size_t from = size_t(start - buffer.data());
        if (from == filled) {
            kept = next = 0;
            if (ended) return false;
            continue;
        }
        size_t stop = filled;
        if (!ended) {
            const char* last = static_cast<const char*>(memrchr(start, '\n', filled - from));
            if (last) {
                stop = size_t(last - buffer.data()) + 1;
            } else if (lines) {
                skipping = true;  // one line longer than the block
            } else {
                stop = filled > from + keywordBytes ? filled - keywordBytes : filled;
            }
        }
        next = stop;
        kept = filled - stop;
        if (stop == from) continue;
        text = start;
        size = stop - from;
        available = filled - from;
        return true;
    }
}

void logLeftOut(const char* what, int count, const char* path)
{
    logText(what);
    logText(": ");
    logInt(count);
    logText("in ");
    logText(path);
    logText("\n");
}

void loadMaterialTextures(Model& model, const std::string& name, int m)
{
    // The search runs once the model is complete (loadModelTextures), on every mesh at once.
    model.meshes[m].material.diffuse = name;
}
