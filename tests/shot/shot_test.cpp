// kestrane-shot as its users run it: the built program in a scene folder written for the case,
// its exit code, its PNG, its standard output and its messages.
#include <QImage>
#include <gtest/gtest.h>

#include "../box_obj.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ShotRun {
    int exitCode = -1;
    std::string out, err;
    QImage image;
};

std::string readText(const fs::path& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A scene folder of its own per test (CTest runs the tests side by side).
fs::path sceneFolder(const std::string& sceneText)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    fs::path folder = fs::current_path() / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "scene.txt") << sceneText;
    return folder;
}

ShotRun shoot(const fs::path& folder, const std::string& arguments)
{
    ShotRun run;
    std::string command = "cd '" + folder.string() + "' && '" KESTRANE_BINARY_DIR "/bin/kestrane-shot' " + arguments +
                          " > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readText(folder / "out.txt");
    run.err = readText(folder / "err.txt");
    if (fs::exists(folder / "shot.png")) run.image.load(QString::fromStdString((folder / "shot.png").string()));
    return run;
}

std::array<int, 3> pixel(const QImage& image, int x, int y)  // y from the top, as the PNG stores it
{
    QRgb c = image.pixel(x, y);
    return {qRed(c), qGreen(c), qBlue(c)};
}

// An untextured 100 x 100 floor around the origin, seen from straight above by the orbit camera.
const char* floorObj =
    "v -50 0 50\nv 50 0 50\nv 50 0 -50\nv -50 0 -50\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "f 1/1 2/2 3/3 4/4\n";
const char* floorScene =
    "basepath \"./\"\n"
    "backgroundcolor 0 0 1\n"
    "lightcolor_a 0.5 0.25 0\n"
    "numlights 1\nlight 0\nlightpos 30 30 20\nlightcolor_d 0 1 0\n"
    "nummodels 1\nmodel 0\nmodelname \"floor.obj\"\n";
const char* fromAbove = "--animated-camera 0 --camera 0,90,0,0,100 --size 64x48";

}  // namespace

TEST(Shot, UsageErrorsExitWithTwo)
{
    fs::path folder = sceneFolder("basepath \"./\"\n");
    for (const char* arguments : {"", "--size 0x5 shot.png", "--size 10 shot.png", "--stereo 3 shot.png",
                                  "--frames 0 shot.png", "--camera 1,2,3 shot.png", "--bogus shot.png",
                                  "a.png b.png", "--without"}) {
        ShotRun run = shoot(folder, arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_NE(run.err.find("Usage: kestrane-shot"), std::string::npos) << arguments;
        EXPECT_FALSE(fs::exists(folder / "shot.png")) << arguments;
    }
}

// The default picture is the viewer's first render area; message boxes go to stderr; the
// capability messages go to stdout as the viewer prints them.
TEST(Shot, DefaultSizeBackgroundAndMessages)
{
    fs::path folder = sceneFolder("backgroundcolor 0.2 0.4 0.6\n");
    ShotRun run = shoot(folder, "shot.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.image.width(), 470);
    EXPECT_EQ(run.image.height(), 480);
    EXPECT_EQ(pixel(run.image, 400, 100), (std::array<int, 3>{51, 102, 153}));
    EXPECT_NE(run.err.find("Don't forget to edit the basepath in scene.txt."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("couldn't find cubemap texture"), std::string::npos) << run.err;
    EXPECT_NE(readText(folder / "debuglog.txt").find("Max. Texture Units: "), std::string::npos);
}

// The headless context is EGL's, whose swap interval is part of its core interface: a plain run
// has swap control and says nothing of it; hiding the extension brings the line that names it.
TEST(Shot, SwapControlComesFromEglAndCanBeHidden)
{
    fs::path folder = sceneFolder("basepath \"./\"\n");
    struct Case {
        const char* options;
        bool complains;
    } cases[] = {
        {"", false},
        {"--without WGL_EXT_swap_control", true},
        {"--without WGL_EXT_swap_control_tear", false},  // another name: the extension stays
    };
    for (const Case& c : cases) {
        ShotRun run = shoot(folder, std::string("--size 32x32 ") + c.options + " shot.png");
        ASSERT_EQ(run.exitCode, 0) << c.options << run.err;
        const char* line = "No swap control: the window system has no eglSwapInterval (EGL); the viewer runs without it.\n";
        EXPECT_EQ(run.out.find(line) != std::string::npos, c.complains) << c.options << ": " << run.out;
        EXPECT_EQ(run.out.find("Exiting"), std::string::npos) << c.options << ": " << run.out;
    }
}

// The options reach the frame: mesh mode, light markers, stereo, camera, and the capability limits.
TEST(Shot, OptionsChangeThePicture)
{
    fs::path folder = sceneFolder(floorScene);
    std::ofstream(folder / "floor.obj") << floorObj;

    ShotRun plain = shoot(folder, std::string(fromAbove) + " shot.png");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(plain.image.width(), 64);
    std::array<int, 3> floor = pixel(plain.image, 20, 12);  // above the text and its backdrop
    EXPECT_GE(floor[0], 120);  // the ambient red at least, lit further by the green light
    EXPECT_EQ(floor[2], 0);
    EXPECT_EQ(pixel(plain.image, 0, 0), (std::array<int, 3>{0, 0, 255}));  // outside the floor

    struct Case {
        const char* options;
        bool changes;
    } cases[] = {
        {"--mesh-mode 2", true},
        {"--shadow-mode 0", false},
        {"--stereo 1", true},
        {"--camera 45,90,0,0,100", true},
        {"--glow", true},
        {"--no-specular", false},
        {"--light 5", true},             // no light selected: the marker shrinks from 8 to 5 pixels
        {"--focus 3", false},            // not a slot: the camera orbits the origin, as for slot 0 here
        {"--frames 3 --time 7.5", false},  // a held clock: every frame the same picture
    };
    for (const Case& c : cases) {
        ShotRun run = shoot(folder, std::string(fromAbove) + " " + c.options + " shot.png");
        ASSERT_EQ(run.exitCode, 0) << c.options << run.err;
        EXPECT_EQ(run.image != plain.image, c.changes) << c.options;
    }

    // The light marker: green pixels where the light stands, gone with --no-lights-display.
    auto greenPixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += pixel(image, x, y) == std::array<int, 3>{0, 255, 0};
        return n;
    };
    EXPECT_GT(greenPixels(plain.image), 0);
    ShotRun hidden = shoot(folder, std::string(fromAbove) + " --no-lights-display shot.png");
    EXPECT_EQ(greenPixels(hidden.image), 0);
}

TEST(Shot, WeakerHardwareThroughTheCapabilityLimits)
{
    fs::path folder = sceneFolder(floorScene);
    std::ofstream(folder / "floor.obj") << floorObj;
    ShotRun strong = shoot(folder, std::string(fromAbove) + " shot.png");
    EXPECT_EQ(strong.err.find("Hardware Capabilities"), std::string::npos) << strong.err;

    ShotRun weak = shoot(folder, std::string(fromAbove) + " --without GL_ARB_multitexture --without GL_EXT_bgra shot.png");
    ASSERT_EQ(weak.exitCode, 0) << weak.err;
    EXPECT_NE(weak.out.find("I require the GL_ARB_multitexture OpenGL extension to work.\n"), std::string::npos);
    EXPECT_NE(weak.out.find("I require the GL_EXT_bgra OpenGL extension to work.\n"), std::string::npos);
    EXPECT_NE(weak.err.find("Hardware Capabilities"), std::string::npos) << weak.err;
    EXPECT_EQ(weak.image.width(), 64);

    ShotRun capped = shoot(folder, std::string(fromAbove) + " --max-texture-units 1 shot.png");
    EXPECT_NE(capped.err.find("Hardware Capabilities"), std::string::npos) << capped.err;
    EXPECT_NE(readText(folder / "debuglog.txt").find("Max. Texture Units: 1 \n"), std::string::npos);
}

// File names are bytes: an output name that is not UTF-8 is written exactly as given, and a scene's
// model whose name is not UTF-8 is read.
TEST(Shot, FileNamesAreBytesAsGiven)
{
    std::string scene = floorScene;
    scene.replace(scene.find("floor.obj"), 9, "fl\xe9or.obj");
    fs::path folder = sceneFolder(scene);
    std::ofstream(folder / "fl\xe9or.obj") << floorObj;
    ShotRun run = shoot(folder, std::string(fromAbove) + " 'sh\xf6t.png'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> pictures;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png") pictures.push_back(entry.path().filename().string());
    EXPECT_EQ(pictures, std::vector<std::string>{"sh\xf6t.png"});
    QImage image;
    ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(readText(folder / "sh\xf6t.png")), "PNG"));
    EXPECT_GE(pixel(image, 20, 12)[0], 120);  // the floor, ambient red and lit
}

// The help screen draws its 21 lines over the picture; the output path must be writable.
TEST(Shot, HelpScreenAndUnwritableOutput)
{
    fs::path folder = sceneFolder("basepath \"./\"\n");
    ShotRun hints = shoot(folder, "--size 400x600 shot.png");
    ShotRun help = shoot(folder, "--size 400x600 --help-screen shot.png");
    auto litRows = [](const QImage& image) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            bool lit = false;
            for (int x = 0; x < image.width() && !lit; ++x) lit = qRed(image.pixel(x, y)) > 128;
            rows += lit;
        }
        return rows;
    };
    EXPECT_GT(litRows(help.image), 3 * litRows(hints.image));

    ShotRun bad = shoot(folder, "--size 8x8 no/such/folder/shot.png");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("cannot write"), std::string::npos) << bad.err;
}

// Buffer objects change how the frame reaches the GL, never what it draws: the sample scene (a
// skinned, bump-mapped model, a static OBJ floor and ASE crate, point and cube-map lights, shadows)
// gives the same picture, bit for bit, with GL_ARB_vertex_buffer_object hidden, in every mode and
// on every hardware class the options reach.
TEST(Shot, BufferObjectsDrawTheSamePicturesAsClientArrays)
{
    fs::path folder = sceneFolder("");
    fs::copy(KESTRANE_SOURCE_DIR "/samples", folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const char* modes[] = {
        "",
        "--time 1.3 --shadow-mode 2",
        "--time 0.4 --shadow-mode 0 --no-specular",
        "--time 0.7 --max-texture-units 2",
        "--time 0.7 --max-texture-units 3",
        "--max-texture-units 1",
        "--without GL_ARB_texture_env_dot3",
        "--without GL_NV_texture_env_combine4 --without GL_ARB_texture_env_crossbar",
        "--mesh-mode 1 --skeleton",
        "--mesh-mode 2",
        "--stereo 2 --glow --frames 3",
        "--animated-camera 0 --camera 30,40,0,20,90 --light 1",
    };
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        const std::string size = " --size 200x150 ";
        ShotRun buffers = shoot(folder, size + mode + " shot.png");
        ASSERT_EQ(buffers.exitCode, 0) << buffers.err;
        const QImage picture = buffers.image;
        fs::remove(folder / "shot.png");
        ShotRun clientArrays = shoot(folder, size + "--without GL_ARB_vertex_buffer_object " + mode + " shot.png");
        ASSERT_EQ(clientArrays.exitCode, 0) << clientArrays.err;
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture == clientArrays.image) << "the pictures differ";
    }
}

// The sample scene with its kestrel as MD5 version 6, MD5 version 10 and IQM: the three pictures
// differ by no more than a few pixels of rounding (IQM keeps its frames in 16-bit channels).
TEST(Shot, TheKestrelLooksAlikeInEveryFormat)
{
    const fs::path samples = fs::path(KESTRANE_SOURCE_DIR) / "samples";
    const std::string scene = readText(samples / "scene.txt");
    const struct {
        const char* mesh;
        const char* anim;
    } kestrels[] = {
        {"models/kestrel/kestrel.md5mesh", "models/kestrel/kestrel_idle.md5anim"},
        {"models/kestrel/kestrel10.md5mesh", "models/kestrel/kestrel10_idle.md5anim"},
        {"models/kestrel/kestrel.iqm", "models/kestrel/kestrel_anims.iqm:idle"},
    };
    std::vector<QImage> pictures;
    for (const auto& k : kestrels) {
        std::string text = scene;
        auto swap = [&](const std::string& from, const std::string& to) {
            size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
        swap("\"models/kestrel/kestrel.md5mesh\"", std::string("\"") + k.mesh + "\"");
        swap("\"models/kestrel/kestrel_idle.md5anim\"", std::string("\"") + k.anim + "\"");
        fs::path folder = sceneFolder(text);
        fs::copy(samples / "models", folder / "models", fs::copy_options::recursive);
        fs::copy(samples / "data", folder / "data", fs::copy_options::recursive);
        ShotRun run = shoot(folder, "--time 0.7 --no-lights-display shot.png");
        ASSERT_EQ(run.exitCode, 0) << k.mesh << run.err;
        pictures.push_back(run.image);
    }
    for (size_t i = 1; i < pictures.size(); i++) {
        ASSERT_EQ(pictures[i].size(), pictures[0].size());
        int differing = 0;
        for (int y = 0; y < pictures[0].height(); ++y)
            for (int x = 0; x < pictures[0].width(); ++x) {
                std::array<int, 3> a = pixel(pictures[0], x, y), b = pixel(pictures[i], x, y);
                differing += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24;
            }
        EXPECT_LT(differing, 40) << kestrels[i].mesh;
    }
}

// [SECTION] files opened as the command-line viewer opens them

namespace {

// Pixels apart from the background colour of the top-left corner, as a share of the picture.
double coveredShare(const QImage& image)
{
    std::array<int, 3> background = pixel(image, 0, 0);
    long covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            std::array<int, 3> p = pixel(image, x, y);
            if (std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]) > 12)
                ++covered;
        }
    return double(covered) / (double(image.width()) * image.height());
}

}  // namespace

// A model is framed whatever its size: a box of a hundredth of a unit and one of a hundred thousand
// both fill a good part of the picture, lit by the default rig (some faces brighter than others).
TEST(ShotOpen, FramesTinyAndHugeModels)
{
    fs::path folder = sceneFolder("");
    fs::remove(folder / "scene.txt");
    for (double half : {0.005, 1.0, 50000.0}) {
        std::ofstream(folder / "box.obj") << boxObj(half);
        fs::remove(folder / "shot.png");
        ShotRun run = shoot(folder, "--no-overlay --open box.obj shot.png");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        double share = coveredShare(run.image);
        EXPECT_GT(share, 0.15) << "half size " << half;
        EXPECT_LT(share, 0.85) << "half size " << half;
        // The camera-following light lights the faces turned to it more than the ambient term alone.
        int brightest = 0, darkest = 255 * 3;
        for (int y = 0; y < run.image.height(); y += 4)
            for (int x = 0; x < run.image.width(); x += 4) {
                std::array<int, 3> p = pixel(run.image, x, y);
                int sum = p[0] + p[1] + p[2];
                brightest = std::max(brightest, sum);
                darkest = std::min(darkest, sum);
            }
        EXPECT_GT(brightest - darkest, 90) << "half size " << half;
    }
}

// Without scene.txt and the light pictures nothing is asked of the user: no message box at all.
TEST(ShotOpen, NeedsNoSceneFileAndNoPictures)
{
    fs::path folder = sceneFolder("");
    fs::remove(folder / "scene.txt");
    std::ofstream(folder / "box.obj") << boxObj(10);
    ShotRun run = shoot(folder, "--open box.obj shot.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("basepath"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cubemap"), std::string::npos) << run.err;
}

// --no-overlay takes the text away and nothing else: the pictures differ only in the rows the text
// takes, the model-info line at the top and the status line and hints at the bottom.
TEST(ShotOpen, NoOverlayTakesOnlyTheText)
{
    fs::path folder = sceneFolder("");
    std::ofstream(folder / "box.obj") << boxObj(10);
    ShotRun with = shoot(folder, "--open box.obj shot.png");
    fs::remove(folder / "shot.png");
    ShotRun without = shoot(folder, "--no-overlay --open box.obj shot.png");
    ASSERT_EQ(with.exitCode, 0);
    ASSERT_EQ(without.exitCode, 0);
    int height = with.image.height(), top = 0, middle = 0, bottom = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < with.image.width(); ++x)
            if (with.image.pixel(x, y) != without.image.pixel(x, y)) ++(y < height / 4 ? top : y < height * 3 / 4 ? middle : bottom);
    EXPECT_GT(top, 0) << "no model-info line";
    EXPECT_GT(bottom, 0) << "no status line";
    EXPECT_EQ(middle, 0);
}

// The desktop's thumbnailer form: SIZE x SIZE; a file that does not load fails and writes nothing;
// an anim shows the model beside it, and without one it fails too.
TEST(ShotOpen, Thumbnails)
{
    fs::path folder = sceneFolder("");
    std::ofstream(folder / "box.obj") << boxObj(10);
    std::ofstream(folder / "broken.obj") << "this is no model\n";
    fs::create_directories(folder / "lonely");
    fs::copy_file(KESTRANE_SOURCE_DIR "/samples/models/kestrel/kestrel_idle.md5anim", folder / "lonely/idle.md5anim");
    fs::create_directories(folder / "bird");
    fs::copy_file(KESTRANE_SOURCE_DIR "/samples/models/kestrel/kestrel_idle.md5anim", folder / "bird/kestrel_idle.md5anim");
    fs::copy_file(KESTRANE_SOURCE_DIR "/samples/models/kestrel/kestrel.md5mesh", folder / "bird/kestrel.md5mesh");
    struct Case {
        const char* file;
        bool written;
    } cases[] = {
        {"box.obj", true}, {"broken.obj", false}, {"missing.obj", false},
        {"bird/kestrel_idle.md5anim", true}, {"lonely/idle.md5anim", false},
    };
    for (const Case& c : cases) {
        fs::remove(folder / "shot.png");
        ShotRun run = shoot(folder, std::string("--thumbnail 96 --open ") + c.file + " shot.png");
        EXPECT_EQ(run.exitCode == 0, c.written) << c.file << run.err;
        EXPECT_EQ(fs::exists(folder / "shot.png"), c.written) << c.file;
        if (!c.written) continue;
        EXPECT_EQ(run.image.width(), 96);
        EXPECT_EQ(run.image.height(), 96);
        EXPECT_GT(coveredShare(run.image), 0.02) << c.file;  // the bird is slim
    }
    ShotRun usage = shoot(folder, "--thumbnail 96 shot.png");
    EXPECT_EQ(usage.exitCode, 2);
}

// What did not load is said, on the status notice (kestrane-shot prints it on stderr as well): a
// file that gives no mesh, and a model whose meshes found no texture.
TEST(ShotOpen, LoadProblemsAreNoticed)
{
    fs::path folder = sceneFolder("");
    std::ofstream(folder / "broken.obj") << "this is no model\n";
    std::ofstream(folder / "box.obj") << boxObj(10);
    struct Case {
        const char* file;
        const char* notice;
    } cases[] = {{"broken.obj", "could not load"}, {"box.obj", "without a texture"}, {"gone.obj", "no such file"}};
    for (const Case& c : cases) {
        ShotRun run = shoot(folder, std::string("--open ") + c.file + " shot.png");
        EXPECT_EQ(run.exitCode, 0) << c.file;
        EXPECT_NE(run.err.find(c.notice), std::string::npos) << c.file << ": " << run.err;
    }
}

// A vertex-animated MD3 plays on the clock: the lantern stretches to one and a half times its
// height by its third frame, so at 0.2 s (10 frames a second) it covers more of the picture than
// at 0, with the same framing; its pictures are found from its shader names.
TEST(ShotOpen, VertexFramesPlayOnTheClock)
{
    fs::path folder = sceneFolder("");
    fs::remove(folder / "scene.txt");
    fs::copy(fs::path(KESTRANE_SOURCE_DIR) / "tests/fixtures/md3/data", folder / "data", fs::copy_options::recursive);
    double share[2] = {};
    for (int k = 0; k < 2; k++) {
        fs::remove(folder / "shot.png");
        ShotRun run = shoot(folder, std::string("--no-overlay --open data/models/lantern/lantern.md3 --time ") +
                                        (k ? "0.2" : "0") + " shot.png");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("without a texture"), std::string::npos) << run.err;
        share[k] = coveredShare(run.image);
    }
    EXPECT_GT(share[0], 0.05);
    EXPECT_GT(share[1], share[0] * 1.2) << share[0] << " " << share[1];
}
