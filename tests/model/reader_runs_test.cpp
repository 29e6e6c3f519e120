// The OBJ and ASE readers parse a file in runs of lines on the worker pool and put the runs
// together in file order: however the file is cut, the model and the log are the ones a single
// pass over the lines gives. Each fixture holds what crosses a cut: negative references, faces
// before the first material, new materials, left-out faces, long and CRLF lines, objects whose
// counts, records and seams lie in different runs.
#include "model_files.h"

#include "model/readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The static data a reader hands on, as text, bit for bit.
std::string staticModelText(const Model& model)
{
    std::string s = "meshes " + std::to_string(model.meshCount) + "\n";
    auto bits = [](const void* p, size_t n) {
        std::string b;
        for (size_t i = 0; i < n; i++) b += std::to_string(int(static_cast<const unsigned char*>(p)[i])) + ",";
        return b;
    };
    for (const Mesh& mesh : model.meshes) {
        s += "mesh " + mesh.name + " " + mesh.shader + " present " + std::to_string(mesh.meshPresent) + " vertices " +
             std::to_string(mesh.vertexCount) + " triangles " + std::to_string(mesh.triangleCount) + "\n";
        s += bits(mesh.positions.data(), mesh.positions.size() * sizeof(float)) + "\n";
        for (const Vertex& v : mesh.vertices) s += bits(&v.u, 4) + bits(&v.v, 4) + "\n";
        for (const Triangle& t : mesh.triangles)
            s += std::to_string(t.corners[0]) + " " + std::to_string(t.corners[1]) + " " + std::to_string(t.corners[2]) + "\n";
        s += bits(mesh.staticCorners.data(), mesh.staticCorners.size() * sizeof(Corner)) + "\n";
    }
    return s;
}

std::string longLine(const std::string& opening, const std::string& tail)
{
    return opening + std::string(4095 - opening.size(), 'x') + tail + "\n";
}

struct Loaded {
    std::string model, log;
};

Loaded load(const std::string& path, size_t runBytes)
{
    ReaderInput input{path, nullptr, {}};
    input.options.runBytes = runBytes;
    const size_t mark = logLength();
    Model model;
    if (path.ends_with(".obj")) readObj(model, input);
    else readAse(model, input);
    return {staticModelText(model), logSince(mark)};
}

const std::string asePoint(int i, const char* keyword = "*MESH_VERTEX")
{
    return std::string("\t\t\t") + keyword + " " + std::to_string(i) + "\t" + std::to_string(i % 3) + ".5\t" +
           std::to_string(i % 2) + "\t" + std::to_string(i / 2) + "\n";
}

}  // namespace

TEST(ReaderRuns, AnyCutOfTheFileGivesTheModelOfOnePass)
{
    std::string obj = "# runs\r\nmtllib none.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
                      "f 1/1 2/2 3/3\nf -1 -2 -3\r\nf 1 2\nf 1 2 9\nusemtl first\nf 1/1 2/2 3/3 4/1\n" +
                      longLine("# ", "f 1 2 3") + "v 2 2 2\nf -1 1 2\nusemtl second\n\tf\t4//1 3/3/1 2/-1\n"
                      "usemtl first\nvt 0.5 0.5\nf 1/-1 2/-1 -1/-1\n" + std::string(4095, 'y') + "\r\nf 2 3 4\n#" +
                      std::string(9000, ' ') + "f 1 2 3\n";
    std::string ase = "*3DSMAX_ASCIIEXPORT\t200\n*MATERIAL_LIST {\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n"
                      "*BITMAP \"diffuse.tga\"\n}\n*MAP_BUMP {\n*BITMAP \"bump.tga\"\n}\n}\n}\n";
    for (int object = 0; object < 2; object++) {
        ase += "*GEOMOBJECT {\n\t*MESH {\n\t\t*MESH_NUMVERTEX " + std::string(object ? "40" : "5") +
               "\n\t\t*MESH_NUMFACES\t" + std::string(object ? "1000" : "4") + "\n";
        for (int i = 0; i < (object ? 300 : 6); i++) ase += asePoint(i);
        ase += "\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2\n\t\t\t*MESH_FACE 1:\tA: 2 B: 3 C: 4 AB: 1\r\n"
               "\t\t\t*MESH_FACE 2: A: 0 B: 4 C: 9\n\t\t\t*MESH_FACE 3: A: 1 B: 3 C: 4\n" +
               (object ? longLine("*COMMENT \"", "*GEOMOBJECT {") + "*COMMENT \"" + std::string(9000, 'z') +
                             " 1 9 9 9 *MESH_VERTEX \n"
                       : "") +
               "\t\t*MESH_NUMTVERTEX 3\n";
        for (int i = 0; i < 3; i++) ase += asePoint(i, "*MESH_TVERT");
        ase += "\t\t*MESH_NUMTVFACES 4\n\t\t\t*MESH_TFACE 0\t0\t1\t2\n\t\t\t*MESH_TFACE 1\t2\t1\t0\n"
               "\t\t\t*MESH_TFACE 2\t0 2 1\n\t\t\t*MESH_TFACE 3\t1\t1\t1\n\t}\n\t*MATERIAL_REF 0\n}\n";
    }
    const struct { const char* file; const std::string& text; } cases[] = {{"./runs.obj", obj}, {"./runs.ase", ase}};
    for (const auto& c : cases) {
        writeText(c.file, c.text);
        const Loaded whole = load(c.file, c.text.size() + 1);
        ASSERT_NE(whole.model.rfind("meshes 0\n", 0), 0u) << c.file << " read nothing";
        EXPECT_NE(whole.log.find(" longer than 4095 characters cut"), std::string::npos) << c.file << whole.log;
        for (size_t runBytes = 1; runBytes < c.text.size(); runBytes += runBytes < 64 ? 1 : runBytes < 2048 ? 97 : 1999) {
            const Loaded cut = load(c.file, runBytes);
            EXPECT_EQ(cut.model, whole.model) << c.file << ", runs of " << runBytes;
            EXPECT_EQ(cut.log, whole.log) << c.file << ", runs of " << runBytes;
        }
    }
}
