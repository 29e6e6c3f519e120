// kestrane-report's walk of the data directory: every file of a kind it checks, and what it could not
// look at, with why.
#include "report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;




namespace {

std::string mtimeOf(const struct stat& st)
{
    char mtime[48];
    std::snprintf(mtime, sizeof mtime, "%lld.%09ld", (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return mtime;
}

const char* fileSortOf(mode_t mode)
{
    return S_ISFIFO(mode) ? "a FIFO" : S_ISCHR(mode) ? "a character device" : S_ISBLK(mode) ? "a block device"
         : S_ISSOCK(mode) ? "a socket" : S_ISDIR(mode) ? "a folder" : "a file of another sort";
}

}  // namespace

// The folders are walked one by one (a deep tree takes no stack), links to folders left alone: a link
// may lead out of DIR or round in a loop.
Walk walkDirectory(const std::string& dir, const std::string& out)
{
    Walk walk;
    std::error_code error;
    const fs::path root = fs::absolute(dir, error);
    const fs::path skip = fs::weakly_canonical(fs::absolute(out, error), error);
    auto leaveOut = [&](const fs::path& p, const FileType& type, const struct stat* st, const std::string& why) {
        struct stat own;
        if (!st && ::lstat(p.c_str(), &own) == 0) st = &own;
        std::string relative = p.lexically_relative(root).generic_string();
        walk.unchecked.push_back(Unchecked{relative.empty() ? "." : relative, type, st ? int64_t(st->st_size) : 0,
                                           st ? mtimeOf(*st) : "", why});
    };
    const FileType folderType{"folder", ""};
    std::vector<fs::path> folders = {root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        fs::directory_iterator it(folder, error), end;
        if (error) {
            leaveOut(folder, folderType, nullptr, "the folder cannot be read: " + error.message());
            continue;
        }
        for (; it != end; it.increment(error)) {
            const fs::path p = it->path();
            const std::string relative = p.lexically_relative(root).generic_string();
            FileType type;
            const bool named = fileTypeOf(relative, type);
            struct stat link, st;
            if (::lstat(p.c_str(), &link) != 0) {
                // Gone since the folder was read, or in a folder that can be listed but not entered.
                const int lost = errno;
                std::error_code e;
                const bool folder = it->symlink_status(e).type() == fs::file_type::directory;
                if (lost != ENOENT && (named || folder))
                    leaveOut(p, folder ? folderType : type, nullptr,
                             std::string("cannot be looked at: ") + std::strerror(lost));
                continue;
            }
            const bool isLink = S_ISLNK(link.st_mode);
            const bool reached = !isLink || ::stat(p.c_str(), &st) == 0;
            const int why = errno;
            if (!isLink) st = link;
            if (reached && S_ISDIR(st.st_mode)) {
                if (fs::weakly_canonical(p, error) == skip) continue;  // an OUT inside DIR holds no game data
                if (isLink) leaveOut(p, folderType, &link, "a symbolic link to a folder, not followed");
                else folders.push_back(p);
                continue;
            }
            if (!named) continue;
            if (!reached) {
                std::error_code e;
                const std::string target = fs::read_symlink(p, e).string();
                leaveOut(p, type, &link, why == ENOENT ? "a symbolic link to " + target + ", which is not there"
                                                       : "a symbolic link to " + target + " that cannot be followed: " +
                                                             std::strerror(why));
            } else if (!S_ISREG(st.st_mode)) {
                leaveOut(p, type, &link, std::string(isLink ? "a symbolic link to " : "") + fileSortOf(st.st_mode) +
                                             ", not a regular file");
            } else {
                walk.files.push_back(Entry{p.string(), relative, type, int64_t(st.st_size), mtimeOf(st)});
            }
        }
        if (error) {
            leaveOut(folder, folderType, nullptr, "the folder could not be read to its end: " + error.message());
            error.clear();
        }
    }
    std::sort(walk.files.begin(), walk.files.end(), [](const Entry& a, const Entry& b) { return a.relative < b.relative; });
    return walk;
}
