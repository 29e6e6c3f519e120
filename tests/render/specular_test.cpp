// The specular programs. Register combiners (absent on Mesa) are recorded through glCaps's entry
// points, checked stage by stage and evaluated on the CPU; the texture-combine programs run on
// Mesa against a row of controlled normal-map texels and the sharpened term is read back.
#include "lightscene.h"

#include <algorithm>
#include <functional>
#include <map>

using namespace lightscene;

namespace {

// ---- recorded register-combiner state, as the GL would hold it ----

struct CombinerInput {
    GLenum input = 0, mapping = 0, usage = 0;
    bool operator==(const CombinerInput&) const = default;
};

struct CombinerOutput {
    GLenum ab = 0, cd = 0, sum = 0, scale = 0, bias = 0;
    bool abDot = false, cdDot = false, mux = false;
    bool set = false;
};

struct RecordedCombiners {
    int numStages = 0;
    float constant0[4] = {};
    CombinerInput inputs[8][4];   // RGB portion, variables A to D
    bool inputSet[8][4] = {};
    CombinerOutput outputs[8];
    CombinerInput finalInputs[7]; // A to G
    bool finalSet[7] = {};
    int calls = 0;
    int rgbPortionCalls = 0;
};

RecordedCombiners recorded;

void GLAPIENTRY recordParameteri(GLenum pname, GLint value)
{
    recorded.calls++;
    if (pname == GL_NUM_GENERAL_COMBINERS_NV) recorded.numStages = value;
}

void GLAPIENTRY recordParameterfv(GLenum pname, const GLfloat* values)
{
    recorded.calls++;
    if (pname == GL_CONSTANT_COLOR0_NV) std::copy(values, values + 4, recorded.constant0);
}

void GLAPIENTRY recordInput(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping, GLenum usage)
{
    recorded.calls++;
    if (portion != GL_RGB) return;
    recorded.rgbPortionCalls++;
    int s = int(stage - GL_COMBINER0_NV), v = int(variable - GL_VARIABLE_A_NV);
    ASSERT_TRUE(s >= 0 && s < 8 && v >= 0 && v < 4);
    recorded.inputs[s][v] = {input, mapping, usage};
    recorded.inputSet[s][v] = true;
}

void GLAPIENTRY recordOutput(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale,
                             GLenum bias, GLboolean abDot, GLboolean cdDot, GLboolean mux)
{
    recorded.calls++;
    if (portion != GL_RGB) return;
    recorded.rgbPortionCalls++;
    int s = int(stage - GL_COMBINER0_NV);
    ASSERT_TRUE(s >= 0 && s < 8);
    recorded.outputs[s] = {ab, cd, sum, scale, bias, abDot != 0, cdDot != 0, mux != 0, true};
}

void GLAPIENTRY recordFinalInput(GLenum variable, GLenum input, GLenum mapping, GLenum usage)
{
    recorded.calls++;
    int v = int(variable - GL_VARIABLE_A_NV);
    ASSERT_TRUE(v >= 0 && v < 7);
    recorded.finalInputs[v] = {input, mapping, usage};
    recorded.finalSet[v] = true;
}

void installRecorders(int generalCombiners)
{
    recorded = RecordedCombiners{};
    glCaps.registerCombiners = true;
    glCaps.maxGeneralCombiners = generalCombiners;
    glCaps.glCombinerParameteriNV = recordParameteri;
    glCaps.glCombinerParameterfvNV = recordParameterfv;
    glCaps.glCombinerInputNV = recordInput;
    glCaps.glCombinerOutputNV = recordOutput;
    glCaps.glFinalCombinerInputNV = recordFinalInput;
}

// ---- the combiner arithmetic, evaluated on the CPU ----

struct Rgba {
    float c[4];
};

float clamp01(float x)
{
    return std::min(1.0f, std::max(0.0f, x));
}

float mapped(float x, GLenum mapping)
{
    switch (mapping) {
    case GL_UNSIGNED_IDENTITY_NV: return clamp01(x);
    case GL_UNSIGNED_INVERT_NV: return 1 - clamp01(x);
    case GL_EXPAND_NORMAL_NV: return 2 * clamp01(x) - 1;
    default: ADD_FAILURE() << "mapping not used by these programs: " << mapping; return 0;
    }
}

struct Registers {
    std::map<GLenum, Rgba> value;
    std::array<float, 3> read(const CombinerInput& in)
    {
        Rgba r = in.input == GL_ZERO ? Rgba{{0, 0, 0, 0}} : value.at(in.input);
        std::array<float, 3> out;
        for (int i = 0; i < 3; i++) {
            float x = in.usage == GL_RGB ? r.c[i] : in.usage == GL_ALPHA ? r.c[3] : r.c[2];
            out[i] = mapped(x, in.mapping);
        }
        return out;
    }
};

float scaleOf(GLenum scale)
{
    return scale == GL_SCALE_BY_TWO_NV ? 2.0f : scale == GL_SCALE_BY_FOUR_NV ? 4.0f
                                              : scale == GL_SCALE_BY_ONE_HALF_NV ? 0.5f : 1.0f;
}

// The final colour of the recorded program for one set of register values.
Rgba evaluate(const RecordedCombiners& program, Registers regs)
{
    for (int s = 0; s < program.numStages; s++) {
        std::array<float, 3> v[4];
        for (int i = 0; i < 4; i++) v[i] = program.inputSet[s][i] ? regs.read(program.inputs[s][i]) : std::array<float, 3>{};
        const CombinerOutput& o = program.outputs[s];
        std::array<float, 3> ab, cd, sum;
        float abDot = v[0][0] * v[1][0] + v[0][1] * v[1][1] + v[0][2] * v[1][2];
        float cdDot = v[2][0] * v[3][0] + v[2][1] * v[3][1] + v[2][2] * v[3][2];
        for (int i = 0; i < 3; i++) {
            ab[i] = o.abDot ? abDot : v[0][i] * v[1][i];
            cd[i] = o.cdDot ? cdDot : v[2][i] * v[3][i];
            sum[i] = ab[i] + cd[i];
        }
        float bias = o.bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV ? -0.5f : 0.0f;
        auto finish = [&](std::array<float, 3> x, GLenum target) {
            if (target == GL_DISCARD_NV) return;
            Rgba& r = regs.value[target];
            for (int i = 0; i < 3; i++) r.c[i] = std::min(1.0f, std::max(-1.0f, (x[i] + bias) * scaleOf(o.scale)));
        };
        finish(ab, o.ab);
        finish(cd, o.cd);
        finish(sum, o.sum);
    }
    auto finalRead = [&](int v) {
        const CombinerInput& in = program.finalInputs[v];
        if (in.input == GL_E_TIMES_F_NV) {
            auto e = regs.read(program.finalInputs[4]), f = regs.read(program.finalInputs[5]);
            return std::array<float, 3>{e[0] * f[0], e[1] * f[1], e[2] * f[2]};
        }
        return regs.read(in);
    };
    auto a = finalRead(0), b = finalRead(1), c = finalRead(2), d = finalRead(3), g = finalRead(6);
    Rgba out;
    for (int i = 0; i < 3; i++) out.c[i] = clamp01(a[i] * b[i] + (1 - a[i]) * c[i] + d[i]);
    out.c[3] = g[0];
    return out;
}

// Registers for a flat normal-map texel (0, 0, 1) against a unit half-angle vector with N . H = h,
// white specular texture and primary colour.
Registers registersFor(float h)
{
    Registers regs;
    float side = std::sqrt(std::max(0.0f, 1 - h * h));
    regs.value[GL_TEXTURE0_ARB] = {{0.5f, 0.5f, 1.0f, 1}};
    regs.value[GL_TEXTURE1_ARB] = {{(side + 1) / 2, 0.5f, (h + 1) / 2, 1}};
    regs.value[GL_TEXTURE3_ARB] = {{1, 1, 1, 1}};
    regs.value[GL_PRIMARY_COLOR_NV] = {{1, 1, 1, 1}};
    regs.value[GL_CONSTANT_COLOR0_NV] = {{recorded.constant0[0], recorded.constant0[1], recorded.constant0[2],
                                          recorded.constant0[3]}};
    regs.value[GL_SPARE0_NV] = {{0, 0, 0, 1}};
    return regs;
}

// S = 0 below `zeroBelow`, S = 1 from `oneFrom` on, strictly between in between; checked over h.
void expectThresholds(const std::function<float(float)>& s, float zeroBelow, float oneFrom, float margin)
{
    for (int i = 0; i <= 1000; i++) {
        float h = i / 1000.0f;
        float value = s(h);
        if (h < zeroBelow - margin) {

            EXPECT_EQ(value, 0.0f) << "h = " << h;

        }
        if (h > zeroBelow + margin) {
            EXPECT_GT(value, 0.0f) << "h = " << h;
        }
        if (h >= oneFrom + margin) {

            EXPECT_EQ(value, 1.0f) << "h = " << h;

        }
        if (h < oneFrom - margin) {
            EXPECT_LT(value, 1.0f) << "h = " << h;
        }
    }
}

// ---- the stage tables of the specular programs ----

struct StageRow {
    CombinerInput a, b, c, d;
    GLenum ab, cd, sum, scale, bias;
    bool abDot;
};

const CombinerInput unset{0, 0, 0};
const StageRow stageTable[3] = {
    {{GL_TEXTURE0_ARB, GL_EXPAND_NORMAL_NV, GL_RGB}, {GL_TEXTURE1_ARB, GL_EXPAND_NORMAL_NV, GL_RGB}, unset, unset,
     GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, true},
    {{GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB}, {GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
     {GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB}, {GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB},
     GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, false},
    {{GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB}, {GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB},
     {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB}, {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
     GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, false},
};

const CombinerInput finalFourUnit[7] = {
    {GL_TEXTURE3_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB}, {GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
    {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB},         {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
    {GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB},    {GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
    {GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA}};

const CombinerInput finalTwoUnit[7] = {
    {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB}, {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
    {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB}, {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
    {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB}, {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
    {GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_BLUE}};

void expectStages(int stages)
{
    ASSERT_EQ(recorded.numStages, stages);
    EXPECT_FLOAT_EQ(recorded.constant0[0], 0.04f);
    EXPECT_FLOAT_EQ(recorded.constant0[1], 0.04f);
    EXPECT_FLOAT_EQ(recorded.constant0[2], 0.04f);
    EXPECT_FLOAT_EQ(recorded.constant0[3], 1.0f);
    for (int s = 0; s < stages; s++) {
        SCOPED_TRACE("stage " + std::to_string(s));
        const StageRow& row = stageTable[s];
        const CombinerInput* expected[4] = {&row.a, &row.b, &row.c, &row.d};
        for (int v = 0; v < 4; v++) {
            EXPECT_EQ(recorded.inputSet[s][v], expected[v]->mapping != 0) << "variable " << v;
            if (expected[v]->mapping) {

                EXPECT_TRUE(recorded.inputs[s][v] == *expected[v]) << "variable " << v;

            }
        }
        const CombinerOutput& o = recorded.outputs[s];
        ASSERT_TRUE(o.set);
        EXPECT_EQ(o.ab, row.ab);
        EXPECT_EQ(o.cd, row.cd);
        EXPECT_EQ(o.sum, row.sum);
        EXPECT_EQ(o.scale, row.scale);
        EXPECT_EQ(o.bias, row.bias);
        EXPECT_EQ(o.abDot, row.abDot);
        EXPECT_FALSE(o.cdDot);
        EXPECT_FALSE(o.mux);
    }
}

void expectFinal(const CombinerInput (&table)[7])
{
    for (int v = 0; v < 7; v++) {
        EXPECT_TRUE(recorded.finalSet[v]) << "final variable " << v;
        EXPECT_TRUE(recorded.finalInputs[v] == table[v]) << "final variable " << v;
    }
}

// A specular-only bumped quad: its highlights are the only light drawn.
struct SpecularQuad {
    Frame frame;
    Model model;
    Light light;
    void build(Hardware hardware, const std::vector<Vec3>& normals = {{0, 0, 1}}, int size = 32)
    {
        frame.size = size;
        frame.begin(false);
        capTo(hardware);
        MeshData quad = rectangle(-1, -1, 1, 1, -1);
        quad.normalMap = normalMapTexture(normals);
        quad.specular = solidTexture(255, 255, 255);
        addMesh(model, quad);
        lightPassOptions.specular = true;
        // Light and viewer far along the normal: the half-angle vector is +z everywhere.
        light = pointLight({0, 0, 10000});
    }
    void draw(bool shadowed = true)
    {
        const float viewer[3] = {0, 0, 10000};
        const float* positions[1] = {light.position};
        drawPointLightMesh(model, 0, shadowed, &light, positions, 1, viewer);
    }
};

struct CombinerCase {
    Hardware hardware;
    int generalCombiners;
    int stages;                   // 0: the texture-combine program runs instead
    const CombinerInput (*final)[7];
    float zeroBelow, oneFrom;
};

const CombinerCase combinerCases[] = {
    {Hardware::FourUnits, 8, 3, &finalFourUnit, 0.8426f, 0.9798f},
    {Hardware::FourUnits, 3, 3, &finalFourUnit, 0.8426f, 0.9798f},
    {Hardware::TwoUnits, 3, 3, &finalTwoUnit, 0.8426f, 0.9798f},
    {Hardware::TwoUnits, 2, 2, &finalTwoUnit, 0.6782f, 0.9798f},
    {Hardware::FourUnits, 2, 0, nullptr, 0, 0},  // four units need three stages
};

TEST(RegisterCombinerSpecular, ProgramsMatchTheirTablesAndThresholds)
{
    for (const CombinerCase& c : combinerCases) {
        SCOPED_TRACE(std::string(hardwareName(c.hardware)) + ", " + std::to_string(c.generalCombiners) +
                     " general combiners");
        SpecularQuad scene;
        scene.build(c.hardware);
        installRecorders(c.generalCombiners);
        scene.draw();
        drainGlErrors();  // the combiner enable itself is unknown to this GL
        if (c.stages == 0) {
            EXPECT_EQ(recorded.calls, 0);
            EXPECT_GT(pixelAt(0, 0).r, 200) << "the texture-combine program drew the highlight";
            continue;
        }
        expectStages(c.stages);
        expectFinal(*c.final);
        const bool fourUnit = c.final == &finalFourUnit;
        // Each stage's RGB portion is set once per load: inputs and output.
        EXPECT_EQ(recorded.rgbPortionCalls, c.stages == 3 ? 2 + 1 + 4 + 1 + 4 + 1 : 2 + 1 + 4 + 1);
        expectThresholds(
            [&](float h) {
                Rgba out = evaluate(recorded, registersFor(h));
                return fourUnit ? out.c[0] : out.c[3];
            },
            c.zeroBelow, c.oneFrom, 0.002f);
    }
}

// ---- texture-combine programs on Mesa ----

struct TextureCombineCase {
    Hardware hardware;
    float zeroBelow, oneFrom;
    std::function<float(float)> formula;
};

TEST(TextureCombineSpecular, SharpenedTermReadBackMatchesThresholds)
{
    auto sat = [](float x) { return std::min(1.0f, std::max(0.0f, x)); };
    const TextureCombineCase cases[] = {
        {Hardware::FourUnits, 0.90f, 0.9625f,
         [&](float h) { return sat(4 * (sat(4 * (sat(h) - 0.72f)) - 0.72f)); }},
        {Hardware::TwoUnits, 0.72f, 0.97f, [&](float h) { return sat(4 * (sat(h) - 0.72f)); }},
    };
    const int width = 128;
    std::vector<Vec3> normals;
    for (int k = 0; k < width; k++) {
        float h = 0.6f + 0.4f * k / (width - 1);
        normals.push_back({std::sqrt(1 - h * h), 0, h});
    }
    // The half-angle vector looked up along +z: the four central texels of the +z face, blended.
    const float cubeZ = 2 * 254 / 255.0f - 1;
    for (const TextureCombineCase& c : cases) {
        SCOPED_TRACE(hardwareName(c.hardware));
        SpecularQuad scene;
        scene.build(Hardware::FourUnits, normals, width);
        capTo(c.hardware);
        scene.draw();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<uint8_t> rgba;
        readHeadlessPixels(rgba);
        const size_t row = size_t(width / 2) * width * 4;
        int zeros = 0, ones = 0;
        for (int k = 0; k < width; k++) {
            Vec3 u = normalized(normals[k]);
            float texelZ = 2 * encodeUnit(u[2]) / 255.0f - 1;
            float h = texelZ * cubeZ;
            float s = rgba[row + k * 4] / 255.0f;
            if (h < c.zeroBelow - 0.01f) {
                EXPECT_LE(s, 1 / 255.0f) << "h = " << h;
                zeros++;
            }
            if (h > c.zeroBelow + 0.01f) {

                EXPECT_GT(s, 0.0f) << "h = " << h;

            }
            if (h >= c.oneFrom + 0.01f) {
                EXPECT_GE(s, 254 / 255.0f) << "h = " << h;
                ones++;
            }
            if (h < c.oneFrom - 0.01f) {

                EXPECT_LT(s, 1.0f) << "h = " << h;

            }
            EXPECT_NEAR(s, c.formula(h), 0.07f) << "h = " << h;
        }
        EXPECT_GT(zeros, 3);
        EXPECT_GE(ones, 2);
    }
}

}  // namespace
