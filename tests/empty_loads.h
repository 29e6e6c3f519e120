// Model files that read but give nothing to draw: meshes without a triangle. Every program takes a
// load of one for a load that failed (the load's rule, hasTriangles).
#pragma once

#include <string>
#include <vector>

struct EmptyLoad {
    const char* name;
    std::string text;
};

inline std::vector<EmptyLoad> emptyLoads()
{
    std::string nested;
    for (int i = 0; i < 100000; i++) nested += "*GEOMOBJECT {\n";
    return {
        // A vertex count no file holds, one vertex and no face.
        {"huge_count.ase",
         "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 2147483647\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 1 2 3\n}\n}\n}\n"},
        // 100,000 objects, each opened inside the one before, none with a face.
        {"nested.ase", nested},
        // A skinned mesh whose vertices and weights are sound, and numtris 0.
        {"no_triangles.md5mesh",
         "MD5Version 6\nnumbones 1\nbone 0 {\n\tname \"root\"\n\tbindpos 0 0 0\n\tbindmat 1 0 0 0 1 0 0 0 1\n}\n"
         "nummeshes 1\nmesh 0 {\n\tshader \"skin\"\n\tnumverts 3\n\tvert 0 0 0 0 1\n\tvert 1 1 0 1 1\n"
         "\tvert 2 0 1 2 1\n\tnumtris 0\n\tnumweights 3\n\tweight 0 0 1 0 0 0\n\tweight 1 0 1 1 0 0\n"
         "\tweight 2 0 1 0 1 0\n}\n"},
    };
}
