// The recent model files: kept for the next run with QSettings (organisation and application
// "Kestrane", key "recentFiles"), newest first, each once, at most recentFileLimit.
// Uses: QSettings, the panel's list (showRecentFiles).
#include "panel/panel.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>

static QSettings& recentSettings()
{
    static QSettings settings(QStringLiteral("Kestrane"), QStringLiteral("Kestrane"));
    return settings;
}

// Counts the changes this process made to the list, so that a copy of it knows when it is old.
static int recentChanges = 0;

int recentFilesVersion() { return recentChanges; }

std::vector<std::string> recentFiles()
{
    std::vector<std::string> files;
    for (const QString& file : recentSettings().value(QStringLiteral("recentFiles")).toStringList())
        files.push_back(file.toStdString());
    if (files.size() > size_t(recentFileLimit)) files.resize(size_t(recentFileLimit));
    return files;
}

void rememberRecentFile(const std::string& path)
{
    if (path.empty()) return;
    std::vector<std::string> files = recentFiles();
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
    files.insert(files.begin(), path);
    if (files.size() > size_t(recentFileLimit)) files.resize(size_t(recentFileLimit));
    QStringList list;
    for (const std::string& file : files) list.push_back(QString::fromStdString(file));
    recentSettings().setValue(QStringLiteral("recentFiles"), list);
    recentSettings().sync();
    ++recentChanges;
    showRecentFiles();
}
