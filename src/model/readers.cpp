// Helpers shared by the OBJ and ASE readers: per-mesh array sizing and the text number rules.
#include "model/readers.h"

#include "model/model.h"

#include <charconv>
#include <cstdlib>

void allocateMeshArrays(Model& model, int count)
{
    model.meshCount = count;
    const size_t n = size_t(count);
    model.edges.assign(n, {});
    model.edgeCount.assign(n, 0);
    model.totalVertexCount.assign(n, 0);
    model.cloneCount.assign(n, 0);
    model.textureCorners.assign(n, {});
    model.staticCorners.assign(n, {});
    model.normalsDone.assign(n, 0);
    model.hasDiffuse.assign(n, 0);
    model.diffuseTexture.assign(n, 0);
    model.diffuseImage.assign(n, TgaImage());
    model.hasHeightMap.assign(n, 0);
    model.normalMapTexture.assign(n, 0);
    model.hasLocalMap.assign(n, 0);
    model.hasSpecular.assign(n, 0);
    model.specularTexture.assign(n, 0);
    model.specularImage.assign(n, TgaImage());
    model.weightCount.assign(n, 0);
    model.triangleCount.assign(n, 0);
    model.vertexCount.assign(n, 0);
    model.weights.assign(n, {});
    model.vertices.assign(n, {});
    model.triangles.assign(n, {});
    model.meshPresent.assign(n, 0);
}

std::string secondToken(const char* line, bool quotes)
{
    auto separates = [quotes](char c) { return isBlank(c) || (quotes && c == '"'); };
    const char* p = line;
    for (int token = 0; token < 2; token++) {
        while (*p && separates(*p)) p++;
        const char* start = p;
        while (*p && !separates(*p)) p++;
        if (token == 1) return std::string(start, p);
    }
    return {};
}

bool scanInt(const char*& p, int32_t& value)
{
    const char* s = p;
    while (isBlank(*s)) s++;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
        ((s[2] >= '0' && s[2] <= '9') || (s[2] >= 'a' && s[2] <= 'f') || (s[2] >= 'A' && s[2] <= 'F'))) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    int64_t v = 0;
    const char* digits = s;
    for (;; s++) {
        int d;
        if (*s >= '0' && *s <= '9') d = *s - '0';
        else if (base == 16 && *s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
        else if (base == 16 && *s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
        else break;
        if (d >= base) break;
        if (v < (int64_t(1) << 40)) v = v * base + d;
    }
    if (s == digits) return false;
    if (negative) v = -v;
    value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    p = s;
    return true;
}

bool scanFloat(const char*& p, float& value)
{
    const char* s = p;
    while (isBlank(*s)) s++;
    const char* number = s;
    if (*number == '+') number++;
    // Hexadecimal floats are rare enough to leave to strtof; everything else takes the fast path
    // with the same rounding.
    const char* digits = (*number == '-') ? number + 1 : number;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        char* end = nullptr;
        float v = std::strtof(s, &end);
        if (end == s) return false;
        value = v;
        p = end;
        return true;
    }
    if (number != s && *number == '-') return false;  // "+-1" is no number
    const char* limit = number;
    while (*limit && !isBlank(*limit)) limit++;
    float v;
    auto [end, ec] = std::from_chars(number, limit, v);
    if (end == number) return false;
    if (ec == std::errc::result_out_of_range) {
        // strtof gives +-HUGE_VALF on overflow and the nearest small value on underflow.
        char* e = nullptr;
        v = std::strtof(s, &e);
    }
    value = v;
    p = end;
    return true;
}
