// The installed thumbnailer entry run as a file manager runs it: TryExec found on the PATH, the Exec
// line split into words and %i %o %s put in (no shell, so a path with a space stays one word), a
// bare environment without a display, as a sandboxed thumbnailer has.
#include "installed.h"

#include <QImage>

namespace {

// The Exec line's words with the file manager's fields filled in.
std::vector<std::string> thumbnailCommand(const std::string& exec, const fs::path& input, const fs::path& output, int size)
{
    std::vector<std::string> words = listItems(exec, ' ');
    for (std::string& word : words) {
        std::string expanded;
        for (size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                expanded += word[i];
                continue;
            }
            const char field = word[++i];
            if (field == 'i') expanded += input.string();
            else if (field == 'u') expanded += "file://" + input.string();
            else if (field == 'o') expanded += output.string();
            else if (field == 's') expanded += std::to_string(size);
            else if (field == '%') expanded += '%';
        }
        word = expanded;
    }
    return words;
}

class Thumbnailer : public ::testing::Test {
protected:
    fs::path usr, models, entry;
    std::vector<std::string> env;

    void SetUp() override
    {
        usr = installStaged();
        const ProgramRun help = runProgram({(usr / "bin/kestrane-shot").string(), "--help"}, environmentWith({}));
        ASSERT_NE(help.output.find("--thumbnail"), std::string::npos) << "kestrane-shot --help lists no --thumbnail";
        models = sampleModels(fs::current_path());
        entry = usr / "share/thumbnailers/kestrane.thumbnailer";
        fs::create_directories("home");
        env = {"PATH=" + (usr / "bin").string() + ":/usr/bin:/bin", "HOME=" + (fs::current_path() / "home").string()};
        for (const std::string& v : sanitizerVariables()) env.push_back(v);
    }

    // Runs the entry on input from a fresh working folder; the picture goes to a fresh output folder.
    // The file manager's folder is not the thumbnailer's: nothing may be left in it.
    ProgramRun thumbnail(const fs::path& input, const fs::path& output, int size)
    {
        fs::remove_all(output.parent_path());
        fs::create_directories(output.parent_path());
        const fs::path work = fs::current_path() / "work";
        fs::remove_all(work);
        fs::create_directories(work);
        ProgramRun run = runProgram(thumbnailCommand(entryValue(entry, "Exec"), input, output, size), env, work);
        for (const fs::directory_entry& left : fs::directory_iterator(work))
            ADD_FAILURE() << input << " left " << left.path().filename() << " in the folder it ran in";
        return run;
    }
};

}  // namespace

// A file manager uses the entry only when TryExec is found on its PATH.
TEST(ThumbnailerEntry, TryExecIsTheInstalledShotTool)
{
    const fs::path usr = installStaged();
    const fs::path entry = usr / "share/thumbnailers/kestrane.thumbnailer";
    EXPECT_EQ(findOnPath(entryValue(entry, "TryExec"), (usr / "bin").string() + ":/usr/bin:/bin"),
              (usr / "bin/kestrane-shot").string());
}

// One picture per sample format, of the size asked for, with the model drawn on its background.
TEST_F(Thumbnailer, DrawsEverySampleFormatAtTheSizeAsked)
{
    struct Case {
        const char* file;
        int size;
    };
    const Case cases[] = {
        {"kestrel/kestrel.md5mesh", 128},
        {"kestrel/kestrel.md5mesh", 256},
        {"kestrel/kestrel_idle.md5anim", 128},  // shows the mesh beside it
        {"tetrahedron/tetrahedron.iqm", 128},
        {"prop/prop.ase", 128},
        {"floor/floor.obj", 128},
    };
    for (const Case& c : cases) {
        const fs::path output = fs::current_path() / "thumbnails" / "thumbnail.png";
        const ProgramRun run = thumbnail(models / c.file, output, c.size);
        EXPECT_EQ(run.exitCode, 0) << c.file << ": " << run.output;
        QImage picture;
        ASSERT_TRUE(picture.load(QString::fromStdString(output.string()), "PNG")) << c.file;
        EXPECT_EQ(picture.width(), c.size) << c.file;
        EXPECT_EQ(picture.height(), c.size) << c.file;
        const QRgb background = picture.pixel(0, 0);
        int drawn = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) drawn += picture.pixel(x, y) != background;
        EXPECT_GT(drawn, 0) << c.file << " gave a picture of its background only";
    }
}

TEST_F(Thumbnailer, BadFileExitsNonZeroAndWritesNoPicture)
{
    writeFile(models / "bad/garbage.md5mesh", "this is not a mesh\n");
    writeFile(models / "bad/empty.ase", "");
    writeFile(models / "bad/cut.iqm", tetrahedronIqm().substr(0, 100));
    // An anim that does not load beside a mesh that does: the mesh in its bind pose is not the anim.
    fs::copy_file(models / "kestrel/kestrel.md5mesh", models / "bad/kestrel.md5mesh");
    writeFile(models / "bad/kestrel_idle.md5anim", "this is not an anim\n");
    for (const char* file :
         {"bad/garbage.md5mesh", "bad/empty.ase", "bad/cut.iqm", "bad/missing.obj", "bad/kestrel_idle.md5anim"}) {
        const fs::path output = fs::current_path() / "thumbnails" / "thumbnail.png";
        const ProgramRun run = thumbnail(models / file, output, 128);
        EXPECT_NE(run.exitCode, 0) << file << ": " << run.output;
        EXPECT_FALSE(fs::exists(output)) << file;
    }
}

// An anim with no mesh beside it has nothing to show.
TEST_F(Thumbnailer, AnimWithoutItsMeshGivesNoPicture)
{
    fs::create_directories(models / "alone");
    fs::copy_file(models / "kestrel/kestrel_idle.md5anim", models / "alone/kestrel_idle.md5anim");
    const fs::path output = fs::current_path() / "thumbnails" / "thumbnail.png";
    const ProgramRun run = thumbnail(models / "alone/kestrel_idle.md5anim", output, 128);
    EXPECT_FALSE(fs::exists(output)) << run.output;
}
