// The MD5 anim reader, version 6: channels of keyed values, read from the file's bytes. A channel
// drives one attribute of one joint at a fixed frame rate; anim/bind.cpp binds the channels to a
// model's bones by their joints' names. The table of formats hands version 10 files to md5anim10.cpp.
#include "model/model.h"

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "model/readers.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int lineSize = 4096;
constexpr size_t maxStringLength = 29;

// Smallest text each record needs in a file: "channel 0\n", "0 " per key, "\"\" " per string.
constexpr int bytesPerChannel = 10;
constexpr int bytesPerKey = 2;
constexpr int bytesPerString = 3;

// Lines that can open a channel block ("channel " anywhere in the line). The channels a file
// declares are held to these, so that a count no block follows allocates nothing.
int32_t countChannelLines(const FileBytes& file)
{
    char line[lineSize];
    LineTally tally;
    int32_t lines = 0;
    const char* at = file.data;
    while (nextTextLine(at, file.data + file.size, line, lineSize, tally))
        if (std::strstr(line, "channel ") && lines < INT32_MAX) lines++;
    return lines;
}

struct AnimReader {
    const char* path;
    const char* at;   // the next line of the file read whole
    const char* end;
    long bytes;
    int32_t channelLines;  // the most channels the file can give
    Animation* animation;
    MadeUpRecords madeUp;
    int current = 0;  // current channel number
    bool declared = false;  // a "numchannels" line was met
    LineTally tally;
    char line[lineSize];

    bool nextLine() { return nextTextLine(at, end, line, lineSize, tally); }
    bool has(const char* keyword) const { return std::strstr(line, keyword) != nullptr; }

    std::string_view secondToken(const char* separators = tokenSeparators) const
    {
        std::string_view tokens[2];
        return splitTokens(line, tokens, 2, separators) == 2 ? tokens[1] : std::string_view();
    }

    // The count of the line's second token, or fallback when it does not parse. A negative count or
    // one the file could not hold is logged and read as 0.
    int32_t count(const char* what, int32_t fallback, int bytesPerRecord)
    {
        int32_t n = fallback;
        tokenInt(secondToken(), n);
        if (countFits(n, bytes, bytesPerRecord)) return n;
        logText(path);
        logText(": ");
        logText(what);
        logText(" ");
        logInt(n);
        logText("is negative or more than the file can hold; read as 0\n");
        return 0;
    }

    Channel* channel() const
    {
        return current >= 0 && current < int(animation->channels.size()) ? &animation->channels[size_t(current)] : nullptr;
    }

    // The keys grow with the values the lines give, up to the declared count; the keys it lacks are
    // then made up as zeros.
    void readKeys(Channel& c)
    {
        c.keys.clear();
        bool ended = false;
        while (!ended && nextLine()) {
            float values[8];
            int n = scanFloats(line, values, 8);
            for (int i = 0; i < n; i++)
                if (int32_t(c.keys.size()) < c.keyCount) c.keys.push_back(values[i]);
            ended = n < 8;  // the ending line goes on to the keywords after "keys "
        }
        if (!ended) line[0] = 0;
        madeUp.given(int64_t(c.keys.size()));
        c.keyCount = heldToRecords(madeUp, path, "keys", c.keyCount, int32_t(c.keys.size()), "keys");
        c.keys.resize(size_t(c.keyCount), 0.0f);
    }

    // One " \"%[a-zA-Z0123456789_ ]\"" conversion: true when a string was taken, however the
    // closing quote matched; *matched tells whether the pattern may go on after it.
    static bool scanQuoted(const char*& p, std::string& out, bool& matched)
    {
        while (std::isspace((unsigned char)*p)) p++;
        if (*p != '"') return matched = false;
        const char* start = ++p;
        while (std::isalnum((unsigned char)*p) || *p == '_' || *p == ' ') p++;
        if (p == start) return matched = false;
        out.assign(start, size_t(p - start));
        matched = *p == '"';
        if (matched) p++;
        return true;
    }

    void readStrings(Channel& c)
    {
        while (nextLine()) {
            const char* p = line;
            int n = 0;
            bool matched = true;
            std::string s;
            while (n < 8 && matched && scanQuoted(p, s, matched)) {
                if (int32_t(c.strings.size()) < c.stringCount) c.strings.push_back(s.substr(0, maxStringLength));
                n++;
            }
            if (n < 8) break;
        }
        madeUp.given(int64_t(c.strings.size()));
        c.stringCount = heldToRecords(madeUp, path, "strings", c.stringCount, int32_t(c.strings.size()), "strings");
        c.strings.resize(size_t(c.stringCount));
    }

    void handleLine()
    {
        if (has("commandline ")) {
            const char* range = std::strstr(line, "-range");
            int32_t values[2] = {animation->rangeFirst, animation->rangeLast};
            if (range) scanAfterWord(range, "-range", values, 2);
            else values[0] = values[1] = 0;
            animation->rangeFirst = values[0];
            animation->rangeLast = values[1];
        }
        if (has("numchannels ")) {
            declared = true;
            int32_t n = count("numchannels", animation->channelCount, bytesPerChannel);
            animation->channelCount = heldToRecords(madeUp, path, "numchannels", n, channelLines, "channel lines");
            animation->channels.assign(size_t(animation->channelCount), Channel());
        }
        if (has("channel ")) tokenInt(secondToken(), current);

        // The lines of a channel; ignored before "numchannels" and for channel numbers out of range.
        Channel* c = channel();
        if (!c) return;
        if (has("joint ")) c->joint = textUpTo(std::strstr(line, "joint ") + 6, "\"", "\"\t\n");
        if (has("attribute ")) c->attribute = std::string(secondToken(nameSeparators));
        if (has("starttime ")) {
            tokenFloat(secondToken(), c->startTime);
            if (c->startTime < animation->startTime) animation->startTime = c->startTime;
        }
        if (has("endtime ")) {
            tokenFloat(secondToken(), c->endTime);
            if (c->endTime > animation->endTime) animation->endTime = c->endTime;
        }
        if (has("framerate ")) tokenFloat(secondToken(), c->frameRate);
        if (has("range ")) {
            int32_t values[2] = {c->rangeFirst, c->rangeLast};
            scanAfterWord(line, "range", values, 2);
            c->rangeFirst = values[0];
            c->rangeLast = values[1];
        }
        if (has("keys ")) {
            c->keyCount = count("keys", c->keyCount, bytesPerKey);
            readKeys(*c);
        }
        if (has("strings ")) {
            c->stringCount = count("strings", c->stringCount, bytesPerString);
            c->strings.clear();
            if (c->stringCount > 0) readStrings(*c);
        }
    }
};

}  // namespace

Animation* readMd5Anim6(const ReaderInput& input)
{
    const char* path = input.path.c_str();
    FileBytes& file = *input.bytes;
    AnimReader reader{path, file.data, file.data + file.size, long(file.size), countChannelLines(file), new Animation(),
                      {}, 0, false, {}, {}};
    reader.madeUp.given(reader.channelLines);
    while (reader.nextLine()) reader.handleLine();
    file.clear();
    logCutLines(path, reader.tally);
    if (!reader.declared) {
        logText(path);
        logText(": no MD5 anim data (no numchannels line)\n");
    }

    for (size_t i = 0; i < reader.animation->channels.size(); i++) {
        const Channel& c = reader.animation->channels[i];
        if (playable(c)) continue;
        logText(path);
        logText(": channel ");
        logInt(int(i));
        logText(c.keyCount > 0 ? "has no time span (endtime equals starttime); it is not played\n"
                               : "has no keys; it is not played\n");
    }
    return reader.animation;
}
