// The file watch: every file the scene's loads opened (meshes, material libraries, anims,
// textures) and the scene file are watched for changes. Editors that save by writing a new file and
// renaming it over the old one replace the file the watch was on, so the folders are watched too
// and every file's stamp is compared. The viewer's reload (app/reload.cpp) takes what changed.
// Uses: QFileSystemWatcher, scene (modelFiles, sceneFile).
//
//   [SECTION] state       the watcher and the stamps
//   [SECTION] watching    watchLoadedFiles, the change signals, the settled changes
#include "platform/platform.h"

#include "scene/scene.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QStringList>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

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
        auto compare = [](const QString&) { compareStamps(); };
        QObject::connect(fileWatch.watcher, &QFileSystemWatcher::fileChanged, compare);
        QObject::connect(fileWatch.watcher, &QFileSystemWatcher::directoryChanged, compare);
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

std::set<std::string> takeSettledChanges()
{
    if (fileWatch.changed.empty() || std::chrono::steady_clock::now() - fileWatch.lastEvent < settleTime) return {};
    std::set<std::string> changed = std::move(fileWatch.changed);
    fileWatch.changed.clear();
    return changed;
}

void forgetChangedFiles() { fileWatch.changed.clear(); }

std::chrono::steady_clock::time_point changesSettleAt()
{
    if (fileWatch.changed.empty()) return std::chrono::steady_clock::time_point::max();
    return fileWatch.lastEvent + settleTime;
}
