// The status line, the hints and the help screen, drawn with the real bitmap font.
#include "viewer.h"

using namespace viewer;

namespace {

class Overlay : public testing::Test {
protected:
    void SetUp() override
    {
        // Tall enough that each text row (3.5 percent of the height) is apart from the next.
        ASSERT_TRUE(createHeadlessContext(900, height));
        appState.fontBase = createBitmapFont("Arial", 16);
        ASSERT_NE(appState.fontBase, 0u);
    }
    void TearDown() override
    {
        deleteBitmapFont(appState.fontBase);
        destroyHeadlessContext();
    }
    // The text rows 0 to 27 that hold lit pixels.
    static std::vector<int> litRows()
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        drawTextOverlay();
        Frame f = readFrame();
        std::vector<int> rows;
        for (int row = 0; row < 28; ++row) {
            int baseline = int(0.035 * row * height + 0.5);
            bool lit = false;
            for (int y = baseline - 5; y < baseline + 16 && y < height; ++y)
                for (int x = 0; x < f.width && y >= 0 && !lit; ++x) lit = f.at(x, y)[0] > 128;
            if (lit) rows.push_back(row);
        }
        return rows;
    }
    static constexpr int height = 1200;
};

}  // namespace

TEST_F(Overlay, StatusAndHintsOrStatusAndHelp)
{
    EXPECT_EQ(litRows(), (std::vector<int>{1, 2, 3}));
    renderOptions.showHelp = true;
    std::vector<int> help = {1};
    for (int row = 4; row <= 24; ++row) help.push_back(row);
    EXPECT_EQ(litRows(), help);  // 22 lines
}

TEST_F(Overlay, StatusLineNamesTheModelInFocus)
{
    EXPECT_STREQ(statusLineText(), "current model in focus (PgUp/Dwn): 0  no models loaded");
    Model* named = new Model();
    named->fileName = "models/kestrel/kestrel.md5mesh";
    addModel(named);
    addModel(new Model());
    struct Case {
        int focus;
        const char* line;
    } cases[] = {
        {0, "current model in focus (PgUp/Dwn): 0 models/kestrel/kestrel.md5mesh"},
        {1, "current model in focus (PgUp/Dwn): 1 (null)"},
        {2, "current model in focus (PgUp/Dwn): 2  no models loaded"},
        {-1, "current model in focus (PgUp/Dwn): -1  no models loaded"},
    };
    for (const Case& c : cases) {
        appState.focusedModel = c.focus;
        EXPECT_STREQ(statusLineText(), c.line);
    }
}

// Text takes the current colour, sits in its cell, and bytes outside the font draw nothing.
TEST_F(Overlay, TextCellsAndColour)
{
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(0, 1, 0, 1);
    drawText(appState.fontBase, "\x01\x1f\xc8\xff", 0, 10);  // no glyphs
    Frame blank = readFrame();
    EXPECT_EQ(pixelsWhere(blank, 0, blank.width, [](const std::array<int, 3>& c) { return c[1] > 0; }), 0);

    glClear(GL_COLOR_BUFFER_BIT);
    drawText(appState.fontBase, "M", 10, 10);
    Frame f = readFrame();
    std::array<int, 2> columns = columnsWhere(f, 0, f.width, [](const std::array<int, 3>& c) { return c[1] > 128; });
    EXPECT_NEAR(columns[0], 0.035 * 10 * f.width, 3);  // column 10 starts 35 percent across
    EXPECT_EQ(f.at(columns[0], int(0.035 * 10 * height) + 3)[0], 0);  // green, not white
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    drawText(0, "no font", 0, 0);  // nothing, and no error
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
