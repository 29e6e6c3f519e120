// Reload on change: every file the scene's loads opened (meshes, material libraries, anims,
// textures) and the scene file are watched; a model whose files changed is loaded anew in place,
// keeping the camera, the clock and the focus, and a load that fails keeps the old model and says
// why. Editors that save by writing a new file and renaming it over the old one replace the file
// the watch was on, so the folders are watched too and every file's stamp is compared.
// Uses: QFileSystemWatcher, scene (modelFiles, sceneFile), the start-up's scene loading.
//
//   [SECTION] state       the watcher and the stamps
//   [SECTION] watching    watchLoadedFiles, the change signals
//   [SECTION] reloading   reloadSlot, reloadSceneFile, reloadChangedFiles, reloadEverything
#include "app/shell.h"
#include "base/log.h"
#include "base/state.h"
#include "model/model.h"
#include "scene/scene.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

// [SECTION] state

namespace {

// What tells a file's contents apart without reading it: a rename-save makes a new inode, an
// in-place save a new time or size.
struct FileStamp {
    bool exists = false;
    long long inode = 0, size = 0, modified = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.inode = (long long)st.st_ino;
    stamp.size = (long long)st.st_size;
    stamp.modified = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return stamp;
}

struct FileWatch {
    QFileSystemWatcher* watcher = nullptr;
    std::map<std::string, FileStamp> stamps;   // every watched file as it was when loaded
    std::set<std::string> changed;             // files whose stamp differs, waiting to settle
    std::chrono::steady_clock::time_point lastEvent;
};
FileWatch fileWatch;

// An editor writes a file in several steps; the reload waits until the writes have stopped this long.
constexpr auto settleTime = std::chrono::milliseconds(150);

void compareStamps()
{
    for (const auto& [path, stamp] : fileWatch.stamps)
        if (!(stampOf(path) == stamp)) fileWatch.changed.insert(path);
    fileWatch.lastEvent = std::chrono::steady_clock::now();
}

}  // namespace

// [SECTION] watching

void watchLoadedFiles()
{
    if (!QCoreApplication::instance()) return;
    if (!fileWatch.watcher) {
        fileWatch.watcher = new QFileSystemWatcher;
        QObject::connect(fileWatch.watcher, &QFileSystemWatcher::fileChanged, [](const QString&) { compareStamps(); });
        QObject::connect(fileWatch.watcher, &QFileSystemWatcher::directoryChanged, [](const QString&) { compareStamps(); });
    }
    std::set<std::string> files;
    for (const std::vector<std::string>& opened : scene.modelFiles) files.insert(opened.begin(), opened.end());
    if (!scene.sceneFile.empty()) files.insert(scene.sceneFile);

    std::map<std::string, FileStamp> stamps;
    std::set<std::string> folders;
    for (const std::string& file : files) {
        stamps[file] = stampOf(file);
        folders.insert(fs::path(file).parent_path().string());
    }
    fileWatch.stamps = std::move(stamps);
    QStringList old = fileWatch.watcher->files() + fileWatch.watcher->directories();
    if (!old.isEmpty()) fileWatch.watcher->removePaths(old);
    QStringList paths;
    for (const std::string& file : files)
        if (fileWatch.stamps[file].exists) paths.push_back(QString::fromStdString(file));
    for (const std::string& folder : folders) paths.push_back(QString::fromStdString(folder));
    if (!paths.isEmpty()) fileWatch.watcher->addPaths(paths);
}

void resetFileWatch()
{
    delete fileWatch.watcher;
    fileWatch = FileWatch();
}

// [SECTION] reloading

bool reloadSlot(int slot)
{
    if (slot < 0 || slot >= scene.modelCount || size_t(slot) >= scene.models.size() || !scene.models[slot]) return false;
    const std::string& name = scene.modelFileNames[size_t(slot)];
    std::vector<std::string> opened;
    // The animation comes back when the model shows one: a mesh loaded on its own stays without.
    std::string anim = scene.models[slot]->animation && size_t(slot) < scene.modelAnimNames.size()
                           ? scene.modelAnimNames[size_t(slot)] : std::string();
    Model* model = loadModelFiles(name, anim, opened);
    if (!modelLoaded(*model, !anim.empty())) {
        delete model;
        appState.notice = "reloading " + name + " failed; the model as it was stays (debuglog.txt says why)";
        logText((appState.notice + "\n").c_str());
        return false;
    }
    model->setPlacement(scene.models[slot]->placement);
    delete scene.models[slot];
    scene.models[slot] = model;
    if (scene.modelFiles.size() <= size_t(slot)) scene.modelFiles.resize(size_t(slot) + 1);
    scene.modelFiles[size_t(slot)] = opened;
    appState.notice = "reloaded " + name;
    logText((appState.notice + "\n").c_str());
    return true;
}

// The scene file read again from its own folder: lights, colours and models as it now says, with
// the camera, the clock and the focus kept, and the light pictures already in GL given to the
// lights that project them.
static void reloadSceneFile()
{
    GLuint sharp = 0, blurred = 0;
    for (const Light& light : scene.lights)
        if (light.hasCubeMap) sharp = light.cubeMapTexture, blurred = light.blurredCubeMapTexture;
    std::string sceneFile = scene.sceneFile, title = scene.title;
    for (Model* model : scene.models) delete model;
    scene = Scene();
    if (!loadSceneFile(fs::path(sceneFile).filename().c_str())) logText((sceneFile + ": not opened\n").c_str());
    scene.sceneFile = sceneFile;
    scene.title = title;
    for (Light& light : scene.lights)
        if (light.hasCubeMap) light.cubeMapTexture = sharp, light.blurredCubeMapTexture = blurred;
    scene.models.assign(size_t(scene.modelCount), nullptr);
    for (int j = 0; j < scene.modelCount; ++j) {
        scene.models[size_t(j)] = loadSlotModel(j);
        placeModel(j);
    }
    appState.focusedModel = std::clamp(appState.focusedModel, 0, std::max(scene.modelCount - 1, 0));
    appState.selectedLight = std::clamp(appState.selectedLight, 0, std::max(scene.lightCount - 1, 0));
    appState.notice = "reloaded " + sceneFile;
    logText((appState.notice + "\n").c_str());
}

void reloadChangedFiles()
{
    if (fileWatch.changed.empty() || std::chrono::steady_clock::now() - fileWatch.lastEvent < settleTime) return;
    std::set<std::string> changed = std::move(fileWatch.changed);
    fileWatch.changed.clear();
    if (!scene.sceneFile.empty() && changed.count(scene.sceneFile)) {
        reloadSceneFile();
    } else {
        for (int j = 0; j < scene.modelCount && size_t(j) < scene.modelFiles.size(); ++j) {
            const std::vector<std::string>& opened = scene.modelFiles[size_t(j)];
            if (std::any_of(opened.begin(), opened.end(), [&](const std::string& f) { return changed.count(f) > 0; }))
                reloadSlot(j);
        }
    }
    // A failed reload watches the files as they are now: the next save of them tries again.
    watchLoadedFiles();
}

void reloadEverything()
{
    fileWatch.changed.clear();
    if (!scene.sceneFile.empty() && !scene.defaultRig) {
        reloadSceneFile();
    } else {
        int failed = 0;
        for (int j = 0; j < scene.modelCount; ++j) failed += !reloadSlot(j);
        if (failed == 0 && scene.modelCount > 0) appState.notice = "reloaded every model";
    }
    watchLoadedFiles();
}

std::chrono::steady_clock::time_point reloadDueTime()
{
    if (fileWatch.changed.empty()) return std::chrono::steady_clock::time_point::max();
    return fileWatch.lastEvent + settleTime;
}
