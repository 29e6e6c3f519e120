// File opening with Windows path rules, and text-mode line reading.
#include "base/files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

static bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Finds the entry of dir whose name equals name without regard to case; empty when none.
static std::string findEntryIgnoringCase(const std::string& dir, const std::string& name)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::string resolvePath(const char* path)
{
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.empty() || exists(p)) return p;

    // Walk the components, keeping each one that exists as written and matching the others by case.
    std::string result;
    size_t start = 0;
    if (p[0] == '/') {
        result = "/";
        start = 1;
    }
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string part = p.substr(start, end - start);
        if (!part.empty()) {
            std::string candidate = result + part;
            if (part != "." && part != ".." && !exists(candidate)) {
                std::string match = findEntryIgnoringCase(result, part);
                if (match.empty()) return p;
                candidate = result + match;
            }
            result = candidate;
            if (end < p.size()) result += '/';
        }
        start = end + 1;
    }
    return result;
}

FILE* openFile(const char* path, const char* mode)
{
    if (!path) return nullptr;
    std::string resolved = resolvePath(path);
    if (resolved.empty()) return nullptr;
    struct stat st;
    if (::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
    std::string m;
    for (const char* c = mode; *c; c++)
        if (*c != 't') m += *c;
    return std::fopen(resolved.c_str(), m.c_str());
}

bool readTextLine(FILE* f, char* buffer, int size)
{
    if (!std::fgets(buffer, size, f)) return false;
    size_t n = std::strlen(buffer);
    if (n >= 2 && buffer[n - 1] == '\n' && buffer[n - 2] == '\r') {
        buffer[n - 2] = '\n';
        buffer[n - 1] = 0;
    } else if (n >= 1 && buffer[n - 1] == '\r') {
        // A "\r\n" split across two reads: the "\n" is next in the stream.
        int c = std::fgetc(f);
        if (c == '\n') buffer[n - 1] = '\n';
        else if (c != EOF) std::ungetc(c, f);
    }
    return true;
}

long fileSize(FILE* f)
{
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return 0;
    long size = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return size < 0 ? 0 : size;
}

bool readWholeFile(const char* path, std::vector<char>& bytes)
{
    FILE* f = openFile(path, "rb");
    if (!f) return false;
    bytes.clear();
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(f) : -1;
    if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        bytes.resize(size_t(size));
        ok = size == 0 || std::fread(bytes.data(), 1, size_t(size), f) == size_t(size);
    } else {
        ok = false;
    }
    std::fclose(f);
    return ok;
}
