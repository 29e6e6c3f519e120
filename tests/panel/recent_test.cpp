// The recent files of the Scene page: kept between runs, newest first, each once, and opened into
// the slot in focus from the page's list.
#include "panel_fixture.h"

#include "../box_obj.h"

#include <QComboBox>
#include <QSettings>

#include <filesystem>
#include <fstream>

namespace {

void forgetRecentFiles()
{
    QSettings(QStringLiteral("Kestrane"), QStringLiteral("Kestrane")).remove(QStringLiteral("recentFiles"));
}

}  // namespace

TEST_F(PanelTest, RecentFilesAreNewestFirstEachOnceAndFew)
{
    forgetRecentFiles();
    for (int i = 0; i < recentFileLimit + 3; ++i) rememberRecentFile("/data/m" + std::to_string(i) + ".obj");
    rememberRecentFile("/data/m5.obj");
    std::vector<std::string> files = recentFiles();
    ASSERT_EQ(files.size(), size_t(recentFileLimit));
    EXPECT_EQ(files[0], "/data/m5.obj");
    EXPECT_EQ(files[1], "/data/m12.obj");
    EXPECT_EQ(std::count(files.begin(), files.end(), "/data/m5.obj"), 1);

    // Another run reads them back from the settings.
    QSettings settings(QStringLiteral("Kestrane"), QStringLiteral("Kestrane"));
    EXPECT_EQ(settings.value(QStringLiteral("recentFiles")).toStringList().front(), QStringLiteral("/data/m5.obj"));

    auto* list = control<QComboBox>(appWindows.scenePage, sceneId::recentFiles);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), recentFileLimit + 1);  // the list's own first entry, then the files
    EXPECT_EQ(list->itemText(1), QStringLiteral("m5.obj"));
    // Inside the panel of the viewer's first 640 x 480 frame.
    QPoint bottomRight = list->mapTo(frame, QPoint(list->width(), list->height()));
    EXPECT_LE(bottomRight.y(), 480);
    EXPECT_LE(bottomRight.x(), 640);
    forgetRecentFiles();
}

TEST_F(PanelTest, ARecentFileOpensInTheSlotInFocus)
{
    forgetRecentFiles();
    addSlots(2);
    appState.focusedModel = 1;
    std::string path = (std::filesystem::current_path() / "box.obj").string();
    std::ofstream(path) << boxObj(5);
    rememberRecentFile(path);
    auto* list = control<QComboBox>(appWindows.scenePage, sceneId::recentFiles);
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(1);
    emit list->activated(1);
    EXPECT_EQ(scene.models[1]->fileName, path);
    EXPECT_EQ(scene.modelFileNames[1], path);
    EXPECT_TRUE(scene.models[0]->fileName.empty());
    EXPECT_EQ(list->currentIndex(), 0);  // the list names itself again
    forgetRecentFiles();
}
