// The texture search on real GL: each rule finds its file, the texels reach the texture objects
// (read back with glGetTexImage), and DDS pictures go to GL as their own blocks where the driver
// takes them and as decoded texels where it does not.
#include "../fresh_state.h"
#include "../own_folder.h"
#include "app/shell.h"
#include "base/log.h"
#include "base/state.h"
#include "load/load.h"
#include "model/images.h"
#include "model/model.h"
#include "model/textures.h"
#include "platform/headless.h"
#include "render/glcaps.h"
#include "render/upload.h"
#include "scene/scene.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

inline const bool freshStateInstalled = resetBeforeEveryTest(resetGfxState);

namespace {

const std::string pictures = std::string(KESTRANE_SOURCE_DIR) + "/tests/fixtures/pictures/";

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A fixture picture copied under another name.
void place(const std::string& path, const std::string& fixture)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(pictures + fixture, path, std::filesystem::copy_options::overwrite_existing);
}

std::vector<uint8_t> expectedTexels(const std::string& fixture)
{
    return fileBytes(pictures + fixture.substr(0, fixture.rfind('.')) + ".rgba");
}

std::vector<uint8_t> textureLevel(GLuint name, int level, GLenum format)
{
    glBindTexture(GL_TEXTURE_2D, name);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> texels(size_t(w) * size_t(h) * (format == GL_RGBA ? 4 : 3));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

GLint textureParameter(GLuint name, int level, GLenum parameter)
{
    glBindTexture(GL_TEXTURE_2D, name);
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, parameter, &value);
    return value;
}

struct TextureSearch : ::testing::Test {
    std::string dir;
    Model model;
    void SetUp() override
    {
        ASSERT_TRUE(createHeadlessContext(4, 4));
        glCaps.textureCompressionS3tc = hasGlExtension("GL_EXT_texture_compression_s3tc");
        glCaps.textureCompressionRgtc = hasGlExtension("GL_ARB_texture_compression_rgtc");
        installTextureUpload();
        dir = std::filesystem::absolute(testing::UnitTest::GetInstance()->current_test_info()->name()).string() + "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        model.destroy();
        destroyHeadlessContext();
    }
    // One present mesh with the given shader (and file name for the mesh), its textures searched as
    // a model read from dir + modelFile would have them.
    Mesh& search(const std::string& shader, const std::string& name = "", const std::string& modelFile = "model.md5mesh")
    {
        model.destroy();
        allocateMeshArrays(model, 1);
        Mesh& mesh = model.meshes[0];
        mesh.meshPresent = 1;
        mesh.shader = shader;
        mesh.material.diffuse = shader;
        mesh.name = name;
        return mesh;
    }
    void run(const std::string& modelFile = "model.md5mesh") { loadModelTextures(model, dir + modelFile, scene.basePath); }
};

}  // namespace

// Every picture format reaches GL as the texels its generator wrote, the right way up.
TEST_F(TextureSearch, EveryFormatReachesGLAsItsTexels)
{
    const char* fixtures[] = {"png_rgb.png", "png_rgba.png", "png_palette.png", "png_rgb16.png", "bmp_rgb.bmp",
                              "tga_rle24.tga", "tga_rle32_top.tga", "tga_rlemapped.tga", "tga_16.tga",
                              "dds_bgra.dds", "dds_bgr.dds"};
    for (const char* fixture : fixtures) {
        const std::string ext = std::string(fixture).substr(std::string(fixture).rfind('.'));
        place(dir + "skin" + ext, fixture);
        Mesh& mesh = search(dir + "skin" + ext);
        run();
        ASSERT_EQ(mesh.hasDiffuse, 1) << fixture;
        const GLenum format = mesh.diffuseImage.bitsPerPixel == 32 ? GL_RGBA : GL_RGB;
        EXPECT_EQ(textureLevel(mesh.diffuseTexture, 0, format), expectedTexels(fixture)) << fixture;
        std::filesystem::remove(dir + "skin" + ext);
    }
}

// Grey pictures (a grey PNG specular map, say) go to GL too, as luminance: sampled as (L, L, L).
TEST_F(TextureSearch, GreyPicturesReachGL)
{
    place(dir + "skin.tga", "tga_plain24.tga");
    place(dir + "skin_s.png", "png_grey.png");
    Mesh& mesh = search(dir + "skin.tga");
    run();
    ASSERT_EQ(mesh.hasSpecular, 1);
    ASSERT_NE(mesh.specularTexture, 0u);
    EXPECT_GT(textureParameter(mesh.specularTexture, 0, GL_TEXTURE_LUMINANCE_SIZE), 0);
    const std::vector<uint8_t> grey = expectedTexels("png_grey.png");
    std::vector<uint8_t> got(grey.size());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, got.data());
    EXPECT_EQ(got, grey);
}

// A JPEG (written here: no Python encoder makes one) reaches GL the right way up within its loss.
TEST_F(TextureSearch, JpegReachesGLWithinItsLoss)
{
    const int w = 16, h = 8;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(x * 16), p[1] = uint8_t(y * 32), p[2] = uint8_t(200 - x * 8);
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_444, 100, TJFLAG_BOTTOMUP), 0);
    std::ofstream(dir + "skin.jpg", std::ios::binary).write(reinterpret_cast<const char*>(out), std::streamsize(size));
    tjFree(out);
    tjDestroy(tj);
    Mesh& mesh = search(dir + "skin.tga");
    run();
    ASSERT_EQ(mesh.hasDiffuse, 1);
    EXPECT_EQ(mesh.textureFiles[0], dir + "skin.jpg");
    const std::vector<uint8_t> got = textureLevel(mesh.diffuseTexture, 0, GL_RGB);
    ASSERT_EQ(got.size(), rgb.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); i++) worst = std::max(worst, std::abs(got[i] - rgb[i]));
    EXPECT_LE(worst, 6);
}

// DXT1, DXT3, DXT5 and BC5 go to GL as their blocks and stored levels when it takes them, and as
// decoded texels otherwise; both read back as the same texels.
TEST_F(TextureSearch, BlockCompressedPicturesUploadCompressedOrDecoded)
{
    ASSERT_TRUE(glCaps.textureCompressionS3tc && glCaps.textureCompressionRgtc) << "llvmpipe offers both";
    struct Case {
        const char* fixture;
        GLenum compressedFormat;
    };
    const Case cases[] = {{"dds_dxt1.dds", GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
                          {"dds_dxt3.dds", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
                          {"dds_dxt5.dds", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
                          {"dds_bc5.dds", GL_COMPRESSED_RG_RGTC2}};
    for (const Case& c : cases) {
        for (bool driverTakesBlocks : {true, false}) {
            glCaps.textureCompressionS3tc = glCaps.textureCompressionRgtc = driverTakesBlocks;
            place(dir + "skin.dds", c.fixture);
            Mesh& mesh = search(dir + "skin.dds");
            run();
            ASSERT_EQ(mesh.hasDiffuse, 1) << c.fixture;
            const std::string what = std::string(c.fixture) + (driverTakesBlocks ? " compressed" : " decoded");
            EXPECT_EQ(textureParameter(mesh.diffuseTexture, 0, GL_TEXTURE_COMPRESSED), driverTakesBlocks) << what;
            if (driverTakesBlocks) {
                EXPECT_EQ(GLenum(textureParameter(mesh.diffuseTexture, 0, GL_TEXTURE_INTERNAL_FORMAT)), c.compressedFormat)
                    << what;
                // The stored level 1, not one made from level 0.
                std::vector<uint8_t> level1;
                TgaImage again;
                ASSERT_EQ(readImage((dir + "skin.dds").c_str(), again), 1);
                decodeBlocks(again.compressedLevels[1], again.blockFormat, level1);
                std::vector<uint8_t> got = textureLevel(mesh.diffuseTexture, 1, GL_RGBA);
                ASSERT_EQ(got.size(), level1.size()) << what;
                for (size_t i = 0; i < got.size(); i++) {
                    if (again.blockFormat == bc5Blocks && i % 4 >= 2) continue;  // GL's RG texture has no z
                    if (again.blockFormat == dxt1Blocks && i % 4 == 3) continue;
                    ASSERT_EQ(got[i], level1[i]) << what << " level 1 byte " << i;
                }
            }
            std::vector<uint8_t> want = expectedTexels(c.fixture);
            const bool rgba = mesh.diffuseImage.bitsPerPixel == 32;
            std::vector<uint8_t> got = textureLevel(mesh.diffuseTexture, 0, rgba ? GL_RGBA : GL_RGB);
            ASSERT_EQ(got.size(), want.size()) << what;
            if (driverTakesBlocks && c.compressedFormat == GL_COMPRESSED_RG_RGTC2)
                for (size_t i = 0; i < want.size(); i += 4) want[i + 2] = 0, want[i + 3] = 255;
            EXPECT_EQ(got, want) << what;
            EXPECT_TRUE(mesh.diffuseImage.compressedLevels.empty()) << "released once in GL: " << what;
        }
    }
}

// The rules after the suffix table, each finding its own files: what each kind read, and the
// diffuse texels in GL.
TEST_F(TextureSearch, EachRuleFindsItsPictures)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;  // path under dir -> fixture or text
        std::string shader;                        // under dir unless it starts with "@" (base-path relative)
        std::string meshName;
        std::string diffuse, specular, local, height;  // expected paths under dir, "" for none
        std::string diffuseFixture;
    };
    const std::string material =
        "// a table and comments the reader skips\n"
        "table sinTable { { 0, 1, 0, -1 } }\n"
        "/* models/m/body { diffusemap models/m/wrong.tga } */\n"
        "models/m/body\n{\n  qer_editorimage models/m/editor.tga\n  diffusemap models/m/body_col\n"
        "  bumpmap addnormals(models/m/body_n.tga, heightmap(models/m/body_h.tga, 4))\n"
        "  specularmap models/m/body_spec.bmp\n}\n"
        "models/m/staged\n{\n  { blend diffusemap\n    map models/m/stage.png\n  }\n"
        "  { blend bumpmap map heightmap(models/m/stage_h.tga, 3) }\n}\n"
        "models/m/editorOnly { qer_editorimage \"models/m/editor.tga\" }\n";
    const Case cases[] = {
        {"a .tga name finds the .png beside it", {{"skin.png", "png_rgb.png"}}, "skin.tga", "", "skin.png", "", "", "",
         "png_rgb.png"},
        {"the suffix rules stay first", {{"skin.png", "png_rgb.png"}, {"skin.tga", "tga_plain24.tga"}}, "skin.tga", "",
         "skin.tga", "", "", "", "tga_plain24.tga"},
        {"a suffix candidate in another format", {{"skin.tga", "tga_plain24.tga"}, {"skin_s.dds", "dds_dxt1.dds"},
         {"skin_local.png", "png_rgb.png"}}, "skin.tga", "", "skin.tga", "skin_s.dds", "skin_local.png", "",
         "tga_plain24.tga"},
        {"the dds/ copy under the base path", {{"dds/models/a/skin.dds", "dds_dxt5.dds"}}, "@models/a/skin.tga", "",
         "dds/models/a/skin.dds", "", "", "", "dds_dxt5.dds"},
        {"a material's maps", {{"materials/m.mtr", "=" + material}, {"models/m/body_col.png", "png_rgba.png"},
         {"models/m/body_n.tga", "tga_plain24.tga"}, {"models/m/body_h.tga", "tga_plain8.tga"},
         {"models/m/body_spec.bmp", "bmp_rgb.bmp"}, {"models/m/editor.tga", "tga_plain32.tga"}},
         "@models/m/body", "", "models/m/body_col.png", "models/m/body_spec.bmp", "models/m/body_n.tga",
         "models/m/body_h.tga", "png_rgba.png"},
        {"a material's stages", {{"materials/m.mtr", "=" + material}, {"models/m/stage.png", "png_palette.png"},
         {"models/m/stage_h.tga", "tga_plain8.tga"}}, "@models/m/staged", "", "models/m/stage.png", "", "",
         "models/m/stage_h.tga", "png_palette.png"},
        {"qer_editorimage comes last", {{"materials/m.mtr", "=" + material}, {"models/m/editor.tga", "tga_plain32.tga"}},
         "@models/m/editorOnly", "", "models/m/editor.tga", "", "", "", "tga_plain32.tga"},
        {"a config's skin for every mesh, its masks and bump map",
         {{"md5.cfg", "=md5skin \"*\" \"skin2.png\" \"masks.png\" // all meshes\nmd5bumpmap * normals.tga\n"},
          {"skin2.png", "png_rgb.png"}, {"masks.png", "png_rgba.png"}, {"normals.tga", "tga_plain24.tga"}},
         "nothing/there", "", "skin2.png", "masks.png", "normals.tga", "", "png_rgb.png"},
        {"a config's line for the mesh's own name wins",
         {{"md5.cfg", "=md5skin * all.png\nmd5skin visor visor.png; md5skin other other.png\n"},
          {"all.png", "png_rgb.png"}, {"visor.png", "png_palette.png"}, {"other.png", "png_rgba.png"}},
         "nothing/there", "Visor", "visor.png", "", "", "", "png_palette.png"},
        {"<dds> prefers the .dds beside the name",
         {{"md5.cfg", "=md5skin * <dds>skin3.png\n"}, {"skin3.png", "png_rgb.png"}, {"skin3.dds", "dds_bgr.dds"}},
         "nothing/there", "", "skin3.dds", "", "", "", "dds_bgr.dds"},
        {"a config section of another model is passed over",
         {{"md5.cfg", "=md5load other.md5mesh\nmd5skin * wrong.png\nmd5load \"model.md5mesh\"\nmd5skin * right.png\n"},
          {"wrong.png", "png_rgba.png"}, {"right.png", "png_rgb.png"}},
         "nothing/there", "", "right.png", "", "", "", "png_rgb.png"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        forgetMaterials();
        scene.basePath = dir;
        for (const auto& [path, what] : c.files) {
            if (what[0] == '=') writeFile(dir + path, what.substr(1));
            else place(dir + path, what);
        }
        const std::string shader = c.shader[0] == '@' ? c.shader.substr(1) : dir + c.shader;
        Mesh& mesh = search(shader, c.meshName);
        run();
        const std::string expected[4] = {c.diffuse, c.specular, c.local, c.height};
        const char* kinds[4] = {"diffuse", "specular", "local", "height"};
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(mesh.textureFiles[k], expected[k].empty() ? "" : dir + expected[k]) << c.name << ": " << kinds[k];
        ASSERT_EQ(mesh.hasDiffuse, 1) << c.name;
        const GLenum format = mesh.diffuseImage.bitsPerPixel == 32 ? GL_RGBA : GL_RGB;
        EXPECT_EQ(textureLevel(mesh.diffuseTexture, 0, format), expectedTexels(c.diffuseFixture)) << c.name;
        EXPECT_EQ(mesh.normalMapTexture != 0, !c.local.empty() || !c.height.empty()) << c.name;
    }
    scene.basePath.clear();
}

// A config's masks picture: its red channel is the specular map.
TEST_F(TextureSearch, AConfigsMasksRedChannelIsTheSpecularMap)
{
    writeFile(dir + "md5.cfg", "md5skin * skin.png masks.png\n");
    place(dir + "skin.png", "png_rgb.png");
    place(dir + "masks.png", "png_rgba.png");
    Mesh& mesh = search("none");
    run();
    ASSERT_EQ(mesh.hasSpecular, 1);
    const std::vector<uint8_t> masks = expectedTexels("png_rgba.png");
    std::vector<uint8_t> red;
    for (size_t i = 0; i < masks.size(); i += 4) red.insert(red.end(), {masks[i], masks[i], masks[i]});
    EXPECT_EQ(textureLevel(mesh.specularTexture, 0, GL_RGB), red);
}

// MTL maps: map_Ks the specular map, map_Bump a height map, map_d the diffuse alpha.
TEST_F(TextureSearch, MtlMapsGiveSpecularHeightAndAlpha)
{
    place(dir + "base.tga", "tga_plain24.tga");
    place(dir + "gloss.png", "png_rgb.png");
    place(dir + "bumps.tga", "tga_plain8.tga");
    place(dir + "cut.png", "png_grey.png");
    writeFile(dir + "m.mtl", "newmtl skin\nKd 0.5 0.5 0.5\nmap_Kd base.tga\nmap_Ks -o 0 0 gloss.png\n"
                             "map_Bump -bm 0.5 bumps.tga\nmap_d cut.png\n");
    writeFile(dir + "m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl skin\nf 1/1 2/1 3/1\n");
    loadModel(model, sceneLoadContext(), dir + "m.obj");
    ASSERT_EQ(model.meshCount, 1);
    Mesh& mesh = model.meshes[0];
    EXPECT_EQ(mesh.textureFiles[0], dir + "base.tga");
    EXPECT_EQ(mesh.textureFiles[1], dir + "gloss.png");
    EXPECT_EQ(mesh.textureFiles[3], dir + "bumps.tga");
    EXPECT_NE(mesh.normalMapTexture, 0u);
    EXPECT_EQ(textureLevel(mesh.specularTexture, 0, GL_RGB), expectedTexels("png_rgb.png"));
    // The diffuse texels keep their colour and take the alpha map's grey as their alpha.
    const std::vector<uint8_t> rgb = expectedTexels("tga_plain24.tga"), grey = expectedTexels("png_grey.png");
    const std::vector<uint8_t> got = textureLevel(mesh.diffuseTexture, 0, GL_RGBA);
    ASSERT_EQ(got.size(), grey.size() * 4);
    for (size_t i = 0; i < grey.size(); i++) {
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + std::ptrdiff_t(4 * i), got.begin() + std::ptrdiff_t(4 * i + 3)),
                  std::vector<uint8_t>(rgb.begin() + std::ptrdiff_t(3 * i), rgb.begin() + std::ptrdiff_t(3 * i + 3)));
        EXPECT_EQ(got[4 * i + 3], grey[i]) << i;
    }
}

// A mesh whose diffuse map is not found says so once, naming every path it tried.
TEST_F(TextureSearch, AMissingDiffuseMapNamesEveryPathTried)
{
    scene.basePath = dir + "base/";
    Mesh& mesh = search("models/gone/skin.tga");
    openDebugLog();
    run();
    EXPECT_EQ(mesh.hasDiffuse, 0);
    std::ifstream in("debuglog.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    const std::string start = "couldn't find texture models/gone/skin.tga; tried: models/gone/skin.tga, ";
    ASSERT_NE(log.find(start), std::string::npos) << log;
    EXPECT_EQ(log.find("couldn't find texture", log.find(start) + 1), std::string::npos) << "one line";
    for (const std::string& path : {dir + "base/models/gone/skin.tga", std::string("models/gone/skin.png"),
                                    dir + "base/models/gone/skin.jpg", dir + "base/dds/models/gone/skin.dds",
                                    std::string("models/gone/skin_d.tga")})
        EXPECT_NE(log.find(", " + path), std::string::npos) << path;
    EXPECT_FALSE(mesh.texturesTried.empty());
    scene.basePath.clear();
}

// A material, config or library that names a picture which is not there says so, naming itself.
TEST_F(TextureSearch, ANamedPictureThatIsMissingIsLoggedWithWhatNamedIt)
{
    scene.basePath = dir;
    writeFile(dir + "materials/m.mtr", "models/m/gone { diffusemap models/m/nothing.tga }\n");
    writeFile(dir + "md5.cfg", "md5skin * skin.png masks.png\nmd5bumpmap * normals.png\n");
    place(dir + "skin.png", "png_rgb.png");
    Mesh& mesh = search("models/m/gone");
    openDebugLog();
    run();
    EXPECT_EQ(mesh.hasDiffuse, 1);
    std::ifstream in("debuglog.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    for (const std::string& line : {std::string("material models/m/gone: diffuse map models/m/nothing.tga not found\n"),
                                    dir + "md5.cfg: specular map " + dir + "masks.png not found\n",
                                    dir + "md5.cfg: local map " + dir + "normals.png not found\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find("couldn't find texture"), std::string::npos) << "the diffuse map was found";
    scene.basePath.clear();
}

// Meshes that share a material are searched once; each gets what it would find searched alone,
// its own texture objects and its own log lines, in mesh order. A config line for one mesh's name
// sets it apart from the others with its material.
TEST_F(TextureSearch, MeshesSharingAMaterialFindWhatEachFindsAlone)
{
    writeFile(dir + "md5.cfg", "md5skin visor visor.png\n");
    place(dir + "skin.png", "png_rgb.png");
    place(dir + "skin_s.tga", "tga_plain24.tga");
    place(dir + "skin_h.tga", "tga_plain8.tga");
    place(dir + "visor.png", "png_palette.png");
    struct Part {
        const char* name;
        const char* material;  // under dir
    } parts[] = {{"a", "skin.tga"}, {"c", "gone.tga"}, {"b", "skin.tga"}, {"Visor", "gone.tga"}, {"d", "gone.tga"},
                 {"e", "skin.tga"}};
    auto load = [&](const std::vector<Part>& meshes, std::string& log) {
        model.destroy();
        allocateMeshArrays(model, int(meshes.size()));
        for (size_t m = 0; m < meshes.size(); m++) {
            Mesh& mesh = model.meshes[m];
            mesh.meshPresent = 1;
            mesh.name = meshes[m].name;
            mesh.shader = dir + meshes[m].material;
            mesh.material.diffuse = mesh.shader;
        }
        openDebugLog();
        run();
        std::ifstream in("debuglog.txt");
        log.assign(std::istreambuf_iterator<char>(in), {});
    };
    struct Found {
        std::string files[4];
        std::vector<std::string> tried;
        std::vector<uint8_t> diffuse, specular;
        size_t normalLevels;
        std::string log;
    };
    std::vector<Found> alone;
    for (const Part& part : parts) {
        Found f;
        load({part}, f.log);
        const Mesh& mesh = model.meshes[0];
        for (int k = 0; k < 4; k++) f.files[k] = mesh.textureFiles[k];
        f.tried = mesh.texturesTried;
        f.diffuse = mesh.hasDiffuse ? textureLevel(mesh.diffuseTexture, 0, GL_RGB) : std::vector<uint8_t>();
        f.specular = mesh.hasSpecular ? textureLevel(mesh.specularTexture, 0, GL_RGB) : std::vector<uint8_t>();
        f.normalLevels = mesh.normalMapTexture ? size_t(textureParameter(mesh.normalMapTexture, 0, GL_TEXTURE_WIDTH)) : 0;
        alone.push_back(f);
    }
    EXPECT_EQ(alone[0].files[0], dir + "skin.png");
    EXPECT_EQ(alone[0].files[1], dir + "skin_s.tga");
    EXPECT_EQ(alone[3].files[0], dir + "visor.png");
    EXPECT_NE(alone[1].log.find("couldn't find texture"), std::string::npos);

    std::string log;
    load(std::vector<Part>(std::begin(parts), std::end(parts)), log);
    std::string logs;
    std::vector<GLuint> names;
    for (size_t m = 0; m < std::size(parts); m++) {
        SCOPED_TRACE(parts[m].name);
        const Mesh& mesh = model.meshes[m];
        for (int k = 0; k < 4; k++) EXPECT_EQ(mesh.textureFiles[k], alone[m].files[k]) << k;
        EXPECT_EQ(mesh.texturesTried, alone[m].tried);
        EXPECT_EQ(mesh.hasDiffuse ? textureLevel(mesh.diffuseTexture, 0, GL_RGB) : std::vector<uint8_t>(), alone[m].diffuse);
        EXPECT_EQ(mesh.hasSpecular ? textureLevel(mesh.specularTexture, 0, GL_RGB) : std::vector<uint8_t>(),
                  alone[m].specular);
        EXPECT_EQ(mesh.normalMapTexture ? size_t(textureParameter(mesh.normalMapTexture, 0, GL_TEXTURE_WIDTH)) : 0,
                  alone[m].normalLevels);
        for (GLuint name : {mesh.diffuseTexture, mesh.specularTexture, mesh.normalMapTexture})
            if (name) names.push_back(name);
        logs += alone[m].log;
    }
    EXPECT_EQ(log, logs);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "every mesh has texture objects of its own";
}
