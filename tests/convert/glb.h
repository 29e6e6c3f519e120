// What the conversion tests read back from a .glb file: the document through tinygltf, accessors as
// numbers, and the pose a glTF player shows at a time of an animation, computed here from the
// file alone (nodes, samplers, skins), so that it can be set beside Kestrane's own.
#pragma once

#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using Mat4 = std::array<double, 16>;  // column by column

inline Mat4 identity4() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

inline Mat4 multiply(const Mat4& a, const Mat4& b)  // a * b
{
    Mat4 c{};
    for (int column = 0; column < 4; column++)
        for (int row = 0; row < 4; row++)
            for (int k = 0; k < 4; k++) c[size_t(column * 4 + row)] += a[size_t(k * 4 + row)] * b[size_t(column * 4 + k)];
    return c;
}

inline std::array<double, 3> transformPoint(const Mat4& m, const double p[3])
{
    std::array<double, 3> out{};
    for (int row = 0; row < 3; row++) out[size_t(row)] = m[size_t(row)] * p[0] + m[size_t(4 + row)] * p[1] + m[size_t(8 + row)] * p[2] + m[size_t(12 + row)];
    return out;
}

inline Mat4 trs(const double t[3], const double q[4], const double s[3])
{
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    Mat4 m = identity4();
    m[0] = (1 - 2 * (y * y + z * z)) * s[0], m[1] = 2 * (x * y + w * z) * s[0], m[2] = 2 * (x * z - w * y) * s[0];
    m[4] = 2 * (x * y - w * z) * s[1], m[5] = (1 - 2 * (x * x + z * z)) * s[1], m[6] = 2 * (y * z + w * x) * s[1];
    m[8] = 2 * (x * z + w * y) * s[2], m[9] = 2 * (y * z - w * x) * s[2], m[10] = (1 - 2 * (x * x + y * y)) * s[2];
    m[12] = t[0], m[13] = t[1], m[14] = t[2];
    return m;
}

// Every element of an accessor as doubles (normalised integers as they are stored).
inline std::vector<double> accessorValues(const tinygltf::Model& g, int index)
{
    std::vector<double> out;
    if (index < 0 || size_t(index) >= g.accessors.size()) return out;
    const tinygltf::Accessor& a = g.accessors[size_t(index)];
    const tinygltf::BufferView& v = g.bufferViews[size_t(a.bufferView)];
    const std::vector<unsigned char>& data = g.buffers[size_t(v.buffer)].data;
    const int components = tinygltf::GetNumComponentsInType(uint32_t(a.type));
    const int size = tinygltf::GetComponentSizeInBytes(uint32_t(a.componentType));
    const size_t stride = v.byteStride ? v.byteStride : size_t(components * size);
    for (size_t i = 0; i < a.count; i++)
        for (int c = 0; c < components; c++) {
            const unsigned char* p = data.data() + v.byteOffset + a.byteOffset + i * stride + size_t(c * size);
            double value = 0;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: { float f; std::memcpy(&f, p, 4); value = f; break; }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: value = *p; break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t u; std::memcpy(&u, p, 2); value = u; break; }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { uint32_t u; std::memcpy(&u, p, 4); value = u; break; }
            default: break;
            }
            out.push_back(value);
        }
    return out;
}

inline bool loadGlb(const std::string& path, tinygltf::Model& g, std::string& error)
{
    tinygltf::TinyGLTF loader;
    // The pictures are checked by the validator; the pose needs none of them decoded.
    loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                             void*) { return true; }, nullptr);
    std::string warning;
    return loader.LoadBinaryFromFile(&g, &error, &warning, path);
}

// The value of an animation sampler at time t: linear between keys (slerp for rotations, the
// short way round), held before the first and after the last.
inline std::vector<double> sampleAt(const tinygltf::Model& g, const tinygltf::AnimationSampler& s, int components, double t)
{
    const std::vector<double> times = accessorValues(g, s.input), values = accessorValues(g, s.output);
    std::vector<double> out(static_cast<size_t>(components));
    size_t k = 0;
    while (k + 1 < times.size() && times[k + 1] <= t) k++;
    const size_t next = k + 1 < times.size() ? k + 1 : k;
    double f = next == k || t <= times[k] ? 0 : (t - times[k]) / (times[next] - times[k]);
    const double* a = &values[k * size_t(components)];
    const double* b = &values[next * size_t(components)];
    if (components == 4) {
        double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        const double sign = d < 0 ? -1 : 1;
        d = std::fabs(d);
        double wa = 1 - f, wb = f;
        if (d < 0.9999995) {
            const double angle = std::acos(d);
            wa = std::sin((1 - f) * angle) / std::sin(angle);
            wb = std::sin(f * angle) / std::sin(angle);
        }
        double length = 0;
        for (int c = 0; c < 4; c++) out[size_t(c)] = wa * a[c] + sign * wb * b[c], length += out[size_t(c)] * out[size_t(c)];
        for (double& c : out) c /= std::sqrt(length);
    } else {
        for (int c = 0; c < components; c++) out[size_t(c)] = a[c] + f * (b[c] - a[c]);
    }
    return out;
}

// Every node's world matrix with the animation (-1: none) at time t.
inline std::vector<Mat4> nodeWorlds(const tinygltf::Model& g, int animation, double t)
{
    const size_t n = g.nodes.size();
    std::vector<std::array<double, 3>> translation(n), scale(n, {1, 1, 1});
    std::vector<std::array<double, 4>> rotation(n, {0, 0, 0, 1});
    for (size_t i = 0; i < n; i++) {
        const tinygltf::Node& node = g.nodes[i];
        for (size_t c = 0; c < node.translation.size() && c < 3; c++) translation[i][c] = node.translation[c];
        for (size_t c = 0; c < node.rotation.size() && c < 4; c++) rotation[i][c] = node.rotation[c];
        for (size_t c = 0; c < node.scale.size() && c < 3; c++) scale[i][c] = node.scale[c];
    }
    if (animation >= 0)
        for (const tinygltf::AnimationChannel& channel : g.animations[size_t(animation)].channels) {
            const tinygltf::AnimationSampler& s = g.animations[size_t(animation)].samplers[size_t(channel.sampler)];
            const size_t node = size_t(channel.target_node);
            if (channel.target_path == "translation") {
                const auto v = sampleAt(g, s, 3, t);
                for (int c = 0; c < 3; c++) translation[node][size_t(c)] = v[size_t(c)];
            } else if (channel.target_path == "rotation") {
                const auto v = sampleAt(g, s, 4, t);
                for (int c = 0; c < 4; c++) rotation[node][size_t(c)] = v[size_t(c)];
            }
        }
    std::vector<int> parent(n, -1);
    for (size_t i = 0; i < n; i++)
        for (int child : g.nodes[i].children) parent[size_t(child)] = int(i);
    std::vector<Mat4> world(n);
    std::vector<bool> done(n, false);
    for (size_t i = 0; i < n; i++) {
        std::vector<size_t> chain;
        for (int j = int(i); j >= 0 && !done[size_t(j)]; j = parent[size_t(j)]) chain.push_back(size_t(j));
        for (size_t c = chain.size(); c-- > 0;) {
            const size_t j = chain[c];
            const Mat4 local = trs(translation[j].data(), rotation[j].data(), scale[j].data());
            world[j] = parent[j] >= 0 ? multiply(world[size_t(parent[j])], local) : local;
            done[j] = true;
        }
    }
    return world;
}

// The positions of the node's mesh (its first primitive) as drawn: skinned by joints x inverse
// bind x weights when the node has a skin, else moved by the node's world matrix.
inline std::vector<std::array<double, 3>> posedPositions(const tinygltf::Model& g, int node, const std::vector<Mat4>& worlds)
{
    std::vector<std::array<double, 3>> out;
    const tinygltf::Node& n = g.nodes[size_t(node)];
    const tinygltf::Primitive& p = g.meshes[size_t(n.mesh)].primitives[0];
    const std::vector<double> positions = accessorValues(g, p.attributes.at("POSITION"));
    if (n.skin < 0) {
        for (size_t i = 0; i + 2 < positions.size(); i += 3) out.push_back(transformPoint(worlds[size_t(node)], &positions[i]));
        return out;
    }
    const tinygltf::Skin& skin = g.skins[size_t(n.skin)];
    const std::vector<double> ibm = accessorValues(g, skin.inverseBindMatrices);
    std::vector<Mat4> jointMatrices;
    for (size_t j = 0; j < skin.joints.size(); j++) {
        Mat4 inverse;
        std::copy(ibm.begin() + long(j * 16), ibm.begin() + long(j * 16 + 16), inverse.begin());
        jointMatrices.push_back(multiply(worlds[size_t(skin.joints[j])], inverse));
    }
    const std::vector<double> joints = accessorValues(g, p.attributes.at("JOINTS_0"));
    const std::vector<double> weights = accessorValues(g, p.attributes.at("WEIGHTS_0"));
    for (size_t i = 0; i * 3 + 2 < positions.size(); i++) {
        std::array<double, 3> sum{};
        for (size_t k = 0; k < 4; k++) {
            const double w = weights[i * 4 + k];
            if (w == 0) continue;
            const auto q = transformPoint(jointMatrices[size_t(joints[i * 4 + k])], &positions[i * 3]);
            for (int c = 0; c < 3; c++) sum[size_t(c)] += w * q[size_t(c)];
        }
        out.push_back(sum);
    }
    return out;
}

// The nodes that carry meshes, in document order (one per Kestrane mesh).
inline std::vector<int> meshNodes(const tinygltf::Model& g)
{
    std::vector<int> nodes;
    for (size_t i = 0; i < g.nodes.size(); i++)
        if (g.nodes[i].mesh >= 0) nodes.push_back(int(i));
    return nodes;
}

inline int animationNamed(const tinygltf::Model& g, const std::string& name)
{
    for (size_t a = 0; a < g.animations.size(); a++)
        if (g.animations[a].name == name) return int(a);
    return -1;
}
