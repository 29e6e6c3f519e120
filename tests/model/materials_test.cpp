#include "base/pool.h"
#include "model/materials.h"
#include "model/model.h"
#include "model/readers.h"
#include "model/textures.h"

#include "model_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

MaterialTable parsed(const std::string& text, const char* path = "test.mtr")
{
    MaterialTable table;
    parseMaterials(text.data(), text.size(), path, table);
    return table;
}

ModelConfig config(const std::string& text, const std::string& modelFile = "model.md5mesh")
{
    ModelConfig c;
    parseModelConfig(text.data(), text.size(), "dir/md5.cfg", "md5", modelFile, "dir/", c);
    return c;
}

}  // namespace

// Each way a material names its maps, with the syntax around them skipped: comments of both kinds,
// tables, stages, quoted names and map functions.
TEST(Materials, EachFormOfAMaterialsMaps)
{
    const MaterialTable t = parsed(
        "// models/x/commented { diffusemap no.tga }\n"
        "table sinTable { snap { 0, 1, 0, -1 } }\n"
        "/* models/x/blocked\n{ diffusemap no.tga } */\n"
        "Models\\X\\Plain\n{\n  diffusemap models/x/plain_d\n  bumpmap models/x/plain_local.tga\n"
        "  specularmap \"models/x/plain s.tga\"\n  qer_editorimage models/x/editor\n}\n"
        "models/x/both { bumpmap addnormals ( models/x/n.tga , heightmap ( models/x/h.tga , 6 ) ) }\n"
        "models/x/height { bumpmap heightmap(models/x/h2.tga, 2) }\n"
        "models/x/staged {\n  { blend diffusemap map makeintensity(models/x/s_d.tga) alphatest 0.5 }\n"
        "  { blend specularmap map models/x/s_s.tga }\n  { blend bumpmap map models/x/s_n.tga }\n  { map other.tga }\n}\n"
        "material models/x/kinded { diffusemap models/x/k.tga }\n"
        "models/x/plain { diffusemap second/definition.tga }\n");
    struct Case {
        const char* key;
        MaterialMaps maps;
    };
    const Case cases[] = {
        {"models/x/plain", {"models/x/plain_d", "models/x/plain_local.tga", "", "models/x/plain s.tga", "models/x/editor"}},
        {"models/x/both", {"", "models/x/n.tga", "models/x/h.tga", "", ""}},
        {"models/x/height", {"", "", "models/x/h2.tga", "", ""}},
        {"models/x/staged", {"models/x/s_d.tga", "models/x/s_n.tga", "", "models/x/s_s.tga", ""}},
        {"models/x/kinded", {"models/x/k.tga", "", "", "", ""}},
    };
    EXPECT_EQ(t.size(), std::size(cases));
    for (const Case& c : cases) {
        auto found = t.find(c.key);
        ASSERT_NE(found, t.end()) << c.key;
        EXPECT_EQ(found->second.diffuse, c.maps.diffuse) << c.key;
        EXPECT_EQ(found->second.local, c.maps.local) << c.key;
        EXPECT_EQ(found->second.height, c.maps.height) << c.key;
        EXPECT_EQ(found->second.specular, c.maps.specular) << c.key;
        EXPECT_EQ(found->second.editorImage, c.maps.editorImage) << c.key;
    }
}

// Broken material text logs a line naming the file and keeps what came before the fault.
TEST(Materials, BrokenTextIsLoggedAndWhatCameBeforeKept)
{
    struct Case {
        const char* text;
        const char* logged;
        size_t kept;
    };
    const Case cases[] = {
        {"a { diffusemap a.tga }\nb { diffusemap b.tga\n  { blend diffusemap map c.tga }\n", "has no closing \"}\"", 2},
        {"a { diffusemap a.tga }\n/* never closed\nb { diffusemap b.tga }", "comment without its end", 1},
        {"a { diffusemap a.tga }\nb { diffusemap \"b.tga }\n", "string without its closing quote", 2},
        {"} a { diffusemap a.tga }\n", "a \"}\" without its \"{\"", 1},
    };
    for (const Case& c : cases) {
        const size_t mark = logLength();
        const MaterialTable t = parsed(c.text, "broken.mtr");
        const std::string log = logSince(mark);
        EXPECT_NE(log.find("broken.mtr: "), std::string::npos) << c.text;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(t.size(), c.kept) << c.text;
        EXPECT_EQ(t.at("a").diffuse, "a.tga") << c.text;
    }
}

// Materials are read once per base path from every .mtr file of its materials folder.
TEST(Materials, ReadOncePerBasePath)
{
    const std::string dir = std::filesystem::absolute(freshDir("mtr_base")).string() + "/";
    writeText(dir + "Materials/a.mtr", "m/one { diffusemap one.tga }\n");
    writeText(dir + "Materials/b.MTR", "m/two { diffusemap two.tga }\n");
    writeText(dir + "Materials/notes.txt", "m/three { diffusemap three.tga }\n");
    const MaterialTable& t = materialsOf(dir);
    EXPECT_EQ(t.size(), 2u);
    writeText(dir + "Materials/c.mtr", "m/four { diffusemap four.tga }\n");
    EXPECT_EQ(&materialsOf(dir), &t);
    EXPECT_EQ(materialsOf(dir).size(), 2u) << "not read again";
    forgetMaterials();
    EXPECT_EQ(materialsOf(dir).size(), 3u);
}

// A model config: skins, bump maps and anims of its own section, names beside the config.
TEST(ModelConfigs, SkinsBumpMapsAndAnimsOfTheModelsSection)
{
    const ModelConfig c = config("// a comment \"with quotes\"\n"
                                 "md5load other.md5mesh; md5skin * other.png\n"
                                 "md5load \"sub/Model.md5mesh\"\n"
                                 "md5skin \"*\" \"<dds>skin.png\" \"<ffmask:0.5>masks.png\" 0.5 0.1\n"
                                 "md5skin visor visor.png // its own\n"
                                 "md5bumpmap * normals.png; md5anim idle \"idle.md5anim\" 0.5\n"
                                 "md5anim run run.md5anim\n"
                                 "exec [ md5skin * inside.png ]\n"
                                 "md5skin short\n");
    ASSERT_EQ(c.skins.size(), 2u);
    EXPECT_EQ(c.skins[0].mesh, "*");
    EXPECT_EQ(c.skins[0].diffuse, "dir/skin.png");
    EXPECT_TRUE(c.skins[0].preferDds);
    EXPECT_EQ(c.skins[0].masks, "dir/masks.png");
    EXPECT_EQ(c.skins[1].mesh, "visor");
    EXPECT_EQ(c.skins[1].diffuse, "dir/visor.png");
    EXPECT_FALSE(c.skins[1].preferDds);
    ASSERT_EQ(c.bumpMaps.size(), 1u);
    EXPECT_EQ(c.bumpMaps[0].normalMap, "dir/normals.png");
    ASSERT_EQ(c.animations.size(), 2u);
    EXPECT_EQ(c.animations[0].name, "idle");
    EXPECT_EQ(c.animations[0].file, "idle.md5anim");
    EXPECT_EQ(c.animations[1].name, "run");

    // Without load lines the config is the model's own.
    EXPECT_EQ(config("md5skin * a.png\n").skins.size(), 1u);
}

TEST(ModelConfigs, UnbalancedBracketsAndQuotesAreLogged)
{
    struct Case {
        const char* text;
        const char* logged;
        size_t skins;
    };
    const Case cases[] = {
        {"md5skin * a.png\nexec [ md5skin * b.png\nmd5skin * c.png\n", "unbalanced brackets", 1},
        {"md5skin * \"a.png\nmd5skin * b.png\n", "a quote without its end", 2},
    };
    for (const Case& c : cases) {
        const size_t mark = logLength();
        EXPECT_EQ(config(c.text).skins.size(), c.skins) << c.text;
        const std::string log = logSince(mark);
        EXPECT_NE(log.find("dir/md5.cfg: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// The config beside a model follows its format, and its anims reach the model.
TEST(ModelConfigs, TheConfigBesideTheModelGivesItsAnims)
{
    const std::string dir = freshDir("cfg_beside");
    writeText(dir + "md5.cfg", "md5anim idle idle.md5anim\n");
    writeText(dir + "obj.cfg", "objskin * skin.png\n");
    writeText(dir + "m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ModelConfig c;
    readModelConfig(dir + "x.md5mesh", c);
    EXPECT_EQ(c.path, dir + "md5.cfg");
    ASSERT_EQ(c.animations.size(), 1u);
    readModelConfig(dir + "x.iqm", c);
    EXPECT_EQ(c.path, "");
    Model model;
    readObj(model, {dir + "m.obj"});
    loadModelTextures(model, dir + "m.obj", "");
    ASSERT_EQ(model.meshCount, 1);
    EXPECT_EQ(model.meshes[0].texturesTried.front(), dir + "skin.png");
}

// A model's meshes are searched and decoded on the worker pool: with several threads each mesh gets
// its own pictures, and the log lines come in mesh order, as with one thread.
TEST(TextureSearchOnThePool, EachMeshGetsItsOwnPicturesAndTheLogKeepsMeshOrder)
{
    const std::string dir = freshDir("pool_textures");
    const std::string pictures = std::string(KESTRANE_SOURCE_DIR) + "/tests/fixtures/pictures/";
    const char* fixtures[] = {"png_rgb.png", "png_palette.png", "bmp_rgb.bmp", "tga_rle24.tga", "dds_bgr.dds"};
    std::string mtl, obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const int meshes = 24;
    for (int m = 0; m < meshes; m++) {
        const std::string name = "t" + std::to_string(m);
        // Every third mesh names a picture that is not there.
        if (m % 3 != 2) {
            const std::string fixture = fixtures[m % 5];
            std::filesystem::copy_file(pictures + fixture, dir + name + fixture.substr(fixture.rfind('.')),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        mtl += "newmtl " + name + "\nmap_Kd " + name + ".tga\n";
        obj += "usemtl " + name + "\nf 1 2 3\n";
    }
    writeText(dir + "m.mtl", mtl);
    writeText(dir + "m.obj", obj);

    std::string logs[2];
    for (int run = 0; run < 2; run++) {
        setenv("KESTRANE_THREADS", run == 0 ? "1" : "4", 1);
        resetWorkerPool();
        const size_t mark = logLength();
        Model model;
        readObj(model, {dir + "m.obj"});
        loadModelTextures(model, dir + "m.obj", "");
        logs[run] = logSince(mark);
        ASSERT_EQ(model.meshCount, meshes);
        for (int m = 0; m < meshes; m++) {
            EXPECT_EQ(model.meshes[m].hasDiffuse, m % 3 != 2) << m;
            if (m % 3 == 2) continue;
            const std::string fixture = fixtures[m % 5];
            EXPECT_EQ(model.meshes[m].diffuseImage.pixels, fileBytes(pictures + fixture.substr(0, fixture.rfind('.')) + ".rgba"))
                << m;
        }
    }
    unsetenv("KESTRANE_THREADS");
    resetWorkerPool();
    EXPECT_EQ(logs[1], logs[0]);
    size_t at = 0;
    for (int m = 2; m < meshes; m += 3) {
        const std::string name = "t" + std::to_string(m);
        at = logs[1].find("couldn't find texture " + name + "; tried: " + dir + name + ".tga, ", at);
        ASSERT_NE(at, std::string::npos) << m;
    }
}

// A NUL byte inside the text is a character like any other, not the end of a word that never comes.
TEST(ModelConfigs, ANulByteIsPartOfAWord)
{
    const std::string text("md5skin * a\0b.png\nmd5skin * c.png\n", 33);
    const ModelConfig c = config(text);
    ASSERT_EQ(c.skins.size(), 2u);
    EXPECT_EQ(c.skins[0].diffuse, std::string("dir/a\0b.png", 11));
    const MaterialTable t = parsed(std::string("m\0x { diffusemap a\0.tga }\nn { diffusemap b.tga }\n", 47));
    EXPECT_EQ(t.at("n").diffuse, "b.tga");
}
