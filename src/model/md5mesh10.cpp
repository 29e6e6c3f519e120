// The MD5 mesh reader, version 10. The file, as exporters write it:
//
//   MD5Version 10                        (may be missing; a comment may follow it)
//   commandline "..."                    (may be missing)
//   numJoints J
//   numMeshes M
//   joints {
//       "name" parent ( px py pz ) ( qx qy qz )     J lines; parent -1 for a root
//   }
//   // meshes: NAME                      (optional; the mesh's name, model configs use it)
//   mesh {
//       shader "..."                     (may be missing; the name may be Latin-1)
//       numverts n
//       vert i ( u v ) firstWeight weightCount
//       numtris n
//       tri i a b c
//       numweights n
//       weight i joint bias ( x y z )
//   }
//
// Joints are in object space: the position and the orientation's x, y, z, whose w is the negative
// root -sqrt(1 - x^2 - y^2 - z^2), taken as 0 when rounding leaves the radicand below 0. Weight
// positions are in their joint's space, so a bind-pose vertex is
// sum of bias * (joint.pos + rotate(joint.q, weight.pos)); the biases are kept as written, also
// when they do not sum to 1. Triangles are clockwise seen from the outside, as in version 6, and
// v runs down the picture. Lines may end in CRLF.
//
// Joints become the model's bones (bind position, bind rotation, parent) and weights keep their
// joint-space offsets, so everything after the reader treats the model as it treats version 6.
#include "model/readers.h"

#include "base/log.h"
#include "base/maths.h"
#include "model/md5text10.h"
#include "model/model.h"

#include <cstring>
#include <string>

namespace {

// Smallest text of each record: a joint "\"\" 0 ( 0 0 0 ) ( 0 0 0 )", "vert 0 ( 0 0 ) 0 0",
// "tri 0 0 0 0", "weight 0 0 0 ( 0 0 0 )", a mesh "mesh {\n}". A declared count the file could not
// hold is refused before anything is allocated.
constexpr int bytesPerJoint = 24;
constexpr int bytesPerVert = 18;
constexpr int bytesPerTri = 11;
constexpr int bytesPerWeight = 22;
constexpr int bytesPerMesh = 8;

struct Joint10 {
    std::string name;
    int32_t parent = -1;
    float position[3] = {};
    float orientation[4] = {0, 0, 0, 1};
};

struct MeshReader10 {
    Md5Text10& text;
    long long bytes;
    std::vector<Joint10> joints;
    std::vector<Mesh> meshes;
    std::vector<std::string> refusals;  // per mesh: why it is left out, empty when sound
    long long declaredRecords = 0;

    bool count(const char* keyword, int bytesPerRecord, int32_t& n)
    {
        Md5Text10::Token at = text.next();
        if (at.kind != Md5Text10::word || !tokenInt(at.text, n)) return text.fail(at, "a count");
        // Every count is also held with all the others to what the file could hold, so that many
        // mesh blocks cannot each claim the whole file.
        declaredRecords += n > 0 ? n : 0;
        if (countFits(n, bytes, bytesPerRecord) && countFits(declaredRecords, bytes, bytesPerTri)) return true;
        text.error = "line " + std::to_string(at.line) + ": " + keyword + " " + std::to_string(n) +
                     " is negative or more than the file can hold";
        return false;
    }

    bool readJoints()
    {
        if (!text.expect('{')) return false;
        for (;;) {
            Md5Text10::Token token = text.next();
            if (token.kind == Md5Text10::bracket && token.text[0] == '}') return true;
            if (token.kind != Md5Text10::quoted) return text.fail(token, "a joint name or \"}\"");
            if (!countFits(int64_t(joints.size()) + 1, bytes, bytesPerJoint))
                return text.fail(token, "the end of the joints");
            Joint10 joint;
            joint.name = std::string(token.text);
            float q[3];
            if (!text.integer(joint.parent) || !text.vector(joint.position, 3) || !text.vector(q, 3)) return false;
            joint.orientation[0] = q[0], joint.orientation[1] = q[1], joint.orientation[2] = q[2];
            joint.orientation[3] = md5QuaternionW(q[0], q[1], q[2]);
            // A radicand below 0 leaves x, y, z a hair longer than 1: scaled back to unit length.
            normalizeQuaternion(joint.orientation);
            joints.push_back(joint);
        }
    }

    // One record line of a mesh: its index, checked against the declared count.
    bool index(const char* keyword, int32_t declared, int32_t& i, std::string& refusal)
    {
        if (!text.integer(i)) return false;
        if ((i < 0 || i >= declared) && refusal.empty())
            refusal = std::string(keyword) + " " + std::to_string(i) + " is outside its " + std::to_string(declared) +
                      " records";
        return true;
    }

    bool readMesh()
    {
        if (!text.expect('{')) return false;
        Mesh mesh;
        mesh.name = text.meshName;
        text.meshName.clear();
        std::string refusal;
        int32_t vertsGiven = 0, trisGiven = 0, weightsGiven = 0;
        for (;;) {
            Md5Text10::Token token = text.next();
            // Exporters write the name comment before the block or as its first line.
            if (mesh.name.empty() && !text.meshName.empty()) mesh.name = std::move(text.meshName), text.meshName.clear();
            if (token.kind == Md5Text10::end) return text.fail(token, "\"}\" to close the mesh");
            if (token.kind == Md5Text10::bracket && token.text[0] == '}') break;
            if (token.kind != Md5Text10::word) return text.fail(token, "a mesh keyword");
            std::string_view keyword = token.text;
            int32_t i = 0;
            if (keyword == "shader") {
                if (!text.string(mesh.shader)) return false;
            } else if (keyword == "numverts") {
                if (!count("numverts", bytesPerVert, mesh.vertexCount)) return false;
                resizeVertices(mesh, 0);
                resizeVertices(mesh, size_t(mesh.vertexCount));
            } else if (keyword == "vert") {
                float uv[2];
                int32_t first = 0, n = 0;
                if (!index("vert", mesh.vertexCount, i, refusal) || !text.vector(uv, 2) || !text.integer(first) ||
                    !text.integer(n))
                    return false;
                if (i >= 0 && i < mesh.vertexCount) {
                    Vertex& v = mesh.vertices[size_t(i)];
                    v.u = uv[0];
                    v.v = 1 - uv[1];
                    v.firstWeight = first;
                    v.weightCount = n;
                    vertsGiven++;
                }
            } else if (keyword == "numtris") {
                if (!count("numtris", bytesPerTri, mesh.triangleCount)) return false;
                mesh.triangles.assign(size_t(mesh.triangleCount), Triangle());
            } else if (keyword == "tri") {
                int32_t corners[3];
                if (!index("tri", mesh.triangleCount, i, refusal) || !text.integer(corners[0]) ||
                    !text.integer(corners[1]) || !text.integer(corners[2]))
                    return false;
                if (i >= 0 && i < mesh.triangleCount) {
                    std::memcpy(mesh.triangles[size_t(i)].corners, corners, sizeof corners);
                    trisGiven++;
                }
            } else if (keyword == "numweights") {
                if (!count("numweights", bytesPerWeight, mesh.weightCount)) return false;
                mesh.weights.assign(size_t(mesh.weightCount), Weight());
            } else if (keyword == "weight") {
                Weight w;
                if (!index("weight", mesh.weightCount, i, refusal) || !text.integer(w.bone) || !text.number(w.bias) ||
                    !text.vector(w.offset, 3))
                    return false;
                if (i >= 0 && i < mesh.weightCount) {
                    mesh.weights[size_t(i)] = w;
                    weightsGiven++;
                }
            } else {
                return text.fail(token, "shader, numverts, vert, numtris, tri, numweights or weight");
            }
        }
        // A record the file does not give would be made up as zeros: a vertex without weights, a
        // triangle on vertex 0. The mesh is left out instead.
        if (refusal.empty() && (vertsGiven != mesh.vertexCount || trisGiven != mesh.triangleCount ||
                                weightsGiven != mesh.weightCount))
            refusal = "it gives " + std::to_string(vertsGiven) + " of " + std::to_string(mesh.vertexCount) +
                      " verts, " + std::to_string(trisGiven) + " of " + std::to_string(mesh.triangleCount) +
                      " tris and " + std::to_string(weightsGiven) + " of " + std::to_string(mesh.weightCount) +
                      " weights (some records repeat an index or are missing)";
        meshes.push_back(std::move(mesh));
        refusals.push_back(refusal);
        return true;
    }

    bool read()
    {
        int32_t declared = 0;
        for (;;) {
            Md5Text10::Token token = text.next();
            if (token.kind == Md5Text10::end) return true;
            if (token.kind != Md5Text10::word) return text.fail(token, "a keyword");
            std::string_view keyword = token.text;
            bool headerRead = true;
            if (text.skipHeaderLine(keyword, headerRead)) {
                if (!headerRead) return false;
            } else if (keyword == "numJoints") {
                if (!count("numJoints", bytesPerJoint, declared)) return false;
                joints.reserve(size_t(declared));
            } else if (keyword == "numMeshes") {
                if (!count("numMeshes", bytesPerMesh, declared)) return false;
            } else if (keyword == "joints") {
                if (!readJoints()) return false;
            } else if (keyword == "mesh") {
                if (!readMesh()) return false;
            } else {
                return text.fail(token, "MD5Version, commandline, numJoints, numMeshes, joints or mesh");
            }
        }
    }
};

}  // namespace

bool readMd5Mesh10(Model& model, const ReaderInput& input)
{
    const std::string& path = input.path;
    const FileBytes& bytes = *input.bytes;
    model.format = "md5v10";
    Md5Text10 text(bytes);
    MeshReader10 reader{text, (long long)bytes.size, {}, {}, {}, 0};
    if (!reader.read()) {
        logText((path + ": " + text.error + "; the model is not loaded\n").c_str());
        return true;
    }

    model.boneCount = int32_t(reader.joints.size());
    model.bones.assign(reader.joints.size(), Bone());
    for (size_t j = 0; j < reader.joints.size(); j++) {
        const Joint10& joint = reader.joints[j];
        Bone& bone = model.bones[j];
        bone.name = joint.name;
        std::memcpy(bone.bindPosition, joint.position, sizeof bone.bindPosition);
        quaternionToRotation(joint.orientation, bone.bindRotation);
        if (joint.parent >= 0 && joint.parent < model.boneCount) {
            bone.parent = joint.parent;
            bone.parentName = reader.joints[size_t(joint.parent)].name;
        } else if (joint.parent != -1) {
            logText((path + ": joint " + std::to_string(j) + " has parent " + std::to_string(joint.parent) +
                     ", outside the joints; it is a root\n").c_str());
        }
    }

    allocateMeshArrays(model, int(reader.meshes.size()));
    for (int m = 0; m < model.meshCount; m++) {
        model.meshes[m] = std::move(reader.meshes[size_t(m)]);
        Mesh& mesh = model.meshes[m];
        mesh.meshPresent = 1;
        if (!mesh.shader.empty()) findTextures(model, m, mesh.shader);
        std::string reason = reader.refusals[size_t(m)];
        if (reason.empty() && model.boneCount == 0 && mesh.triangleCount > 0) reason = "the file has no joints to skin it";
        if (reason.empty()) reason = findBadIndex(model, m);
        if (!reason.empty()) leaveOut(model, path, m, reason);
        logText(reason.empty() ? "reading mesh details successful, meshnumber " : "reading mesh details failed, meshnumber ");
        logInt(m);
        logText("\n");
    }
    return true;
}
