// kestrane-report on file names that are not UTF-8, or only nearly so: report.json stays readable
// by a strict decoder, and a name is the same bytes from the walk through the worker's record and an
// earlier report back to the walk, so a picture in a legacy code page is found used and reused.
#include "report_run.h"

#include "../own_folder.h"

#include <cstdio>

namespace {

void writeTga(const std::string& path)
{
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write("\x28\x78\xc8", 3);
}

// Whether python3 reads the file as UTF-8 (strictly: no surrogates, no overlong forms) holding JSON.
bool strictJson(const std::string& path)
{
    const std::string command =
        "python3 -c 'import json, sys; json.loads(open(sys.argv[1], \"rb\").read().decode(\"utf-8\"))' '" + path +
        "' 2>/dev/null && python3 -m json.tool '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The record of path as the report spells path in JSON, read from its line of report.json (a record
// to a line; the first follows the head).
JsonValue recordLine(const std::string& out, const std::string& spelledPath)
{
    std::ifstream in(out + "/report.json", std::ios::binary);
    const std::string head = "{\"path\":\"" + spelledPath + "\"";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(head);
        JsonValue v;
        if (at != std::string::npos && parseJson(line.substr(at), v)) return v;
    }
    ADD_FAILURE() << "no record spelled " << spelledPath;
    return JsonValue();
}

TEST(ReportNames, ReportIsStrictUtf8WhateverBytesTheNamesHold)
{
    // Each name's bytes between "a" and "z.tga", and how report.json must spell them: well-formed
    // sequences as they are, every byte of one that is not as the escape of its Latin-1 reading.
    const struct { const char* bytes; const char* json; } names[] = {
        {"\xC3\xA9", "\xC3\xA9"},                                  // U+00E9
        {"\xE0\xA0\x80", "\xE0\xA0\x80"},                          // U+0800, the lowest three-byte form
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},                          // U+D7FF, just below the surrogates
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},                  // U+10000
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                  // U+10FFFF, the last
        {"\xC0\xAF", "\\u00c0\\u00af"},                            // overlong "/"
        {"\xE0\x80\xAF", "\\u00e0\\u0080\\u00af"},                 // overlong, three bytes
        {"\xE0\x9F\xBF", "\\u00e0\\u009f\\u00bf"},
        {"\xF0\x80\x80\xAF", "\\u00f0\\u0080\\u0080\\u00af"},      // overlong, four bytes
        {"\xF0\x8F\xBF\xBF", "\\u00f0\\u008f\\u00bf\\u00bf"},
        {"\xED\xA0\x80", "\\u00ed\\u00a0\\u0080"},                 // a high surrogate
        {"\xED\xBF\xBF", "\\u00ed\\u00bf\\u00bf"},                 // a low one
        {"\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},      // past U+10FFFF
        {"\xF5\x80\x80\x80", "\\u00f5\\u0080\\u0080\\u0080"},
        {"\xFF", "\\u00ff"},
        {"\xE2\x82", "\\u00e2\\u0082"},                            // cut short
        {"\x80", "\\u0080"},                                       // a lone continuation byte
    };
    std::filesystem::create_directories("data/names");
    for (const auto& n : names) writeTga("data/names/a" + std::string(n.bytes) + "z.tga");
    runReport("data", "out", "--shot /bin/false");
    EXPECT_TRUE(strictJson("out/report.json"));
    const std::string report = readWhole("out/report.json");
    for (const auto& n : names) {
        const std::string spelled = "\"path\":\"names/a" + std::string(n.json) + "z.tga\"";
        EXPECT_NE(report.find(spelled), std::string::npos) << n.json;
    }
    // The page inlines the same text.
    const std::string page = readWhole("out/index.html");
    EXPECT_NE(page.find("names/a\\u00ed\\u00a0\\u0080z.tga"), std::string::npos);
}

// A picture named in Latin-1 that an OBJ's material names with the same bytes, beside one spelled
// with the same letters in UTF-8 that nothing uses: the first is used (by the model), the second
// not, both at the first run and when their records are taken again.
TEST(ReportNames, NamesAreComparedAsBytesFromTheWalkToTheReuse)
{
    std::filesystem::create_directories("data/legacy");
    std::ofstream("data/legacy/crate.obj", std::ios::binary)
        << "mtllib crate.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl wood\nf 1/1 2/2 3/3\n";
    std::ofstream("data/legacy/crate.mtl", std::ios::binary) << "newmtl wood\nmap_Kd bo\xEEte.tga\n";
    writeTga("data/legacy/bo\xEEte.tga");      // Latin-1
    writeTga("data/legacy/bo\xC3\xAEte.tga");  // UTF-8
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run ? "reused" : "first run");
        runReport("data", "out", "--shot /bin/false");
        const JsonValue report = readReport("out");
        EXPECT_EQ(numberOf(report, "summary", "reused"), run ? 3 : 0);  // the OBJ and both pictures
        const JsonValue latin = recordLine("out", "legacy/bo\\u00eete.tga");
        EXPECT_FALSE(hasProblem(latin, "unused-picture"));
        ASSERT_EQ(latin["usedBy"].size(), 1u);
        EXPECT_EQ(textOf(latin, "usedBy", 0), "legacy/crate.obj");
        const JsonValue utf8 = recordLine("out", "legacy/bo\xC3\xAEte.tga");
        EXPECT_TRUE(hasProblem(utf8, "unused-picture"));
        EXPECT_EQ(utf8["usedBy"].size(), 0u);
    }
}

}  // namespace
