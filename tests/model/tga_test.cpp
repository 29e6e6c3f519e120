#include "model/tga.h"

#include "model_files.h"

#include <gtest/gtest.h>

// A 2 x 2 image with four distinct pixels. In the file the pixels are blue, green, red; stored in
// the order the descriptor's origin bits say. Whatever the origin, the image must come out bottom
// row first, left to right, red, green, blue.
TEST(ReadTga, OriginBitsGiveBottomRowFirstLeftToRight)
{
    // Screen positions: A bottom-left, B bottom-right, C top-left, D top-right (R, G, B).
    const std::vector<uint8_t> A = {10, 11, 12}, B = {20, 21, 22}, C = {30, 31, 32}, D = {40, 41, 42};
    auto bgr = [](const std::vector<uint8_t>& p) { return std::vector<uint8_t>{p[2], p[1], p[0]}; };
    struct Case { uint8_t descriptor; std::vector<std::vector<uint8_t>> fileOrder; uint8_t idLength; };
    const Case cases[] = {
        {0x00, {A, B, C, D}, 0},  // bottom-left origin
        {0x10, {B, A, D, C}, 0},  // bottom-right: rows run right to left
        {0x20, {C, D, A, B}, 3},  // top-left: top row first (with an identification field to skip)
        {0x30, {D, C, B, A}, 0},  // top-right
    };
    const std::string dir = freshDir("tga_origin");
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels;
        for (auto& p : c.fileOrder) for (uint8_t b : bgr(p)) pixels.push_back(b);
        const std::string path = dir + "origin" + std::to_string(c.descriptor) + ".tga";
        writeBytes(path, tgaBytes(2, 2, 2, 24, c.descriptor, pixels, c.idLength));
        TgaImage image;
        ASSERT_EQ(readTga(path.c_str(), image), 1) << int(c.descriptor);
        std::vector<uint8_t> expected;
        for (auto& p : {A, B, C, D}) expected.insert(expected.end(), p.begin(), p.end());
        EXPECT_EQ(image.pixels, expected) << "descriptor " << int(c.descriptor);
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.bitsPerPixel, 24);
        EXPECT_EQ(image.imageType, 2);
    }
}

TEST(ReadTga, ThirtyTwoBitKeepsAlphaLastAndGreyKeepsItsBytes)
{
    const std::string dir = freshDir("tga_depths");
    // 3 x 1, odd width: the flip of a right-origin row must keep the middle pixel.
    writeBytes(dir + "rgba.tga", tgaBytes(2, 3, 1, 32, 0x18, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    TgaImage rgba;
    ASSERT_EQ(readTga((dir + "rgba.tga").c_str(), rgba), 1);
    EXPECT_EQ(rgba.pixels, (std::vector<uint8_t>{11, 10, 9, 12, 7, 6, 5, 8, 3, 2, 1, 4}));

    writeBytes(dir + "grey.tga", tgaBytes(3, 2, 2, 8, 0x20, {1, 2, 3, 4}));
    TgaImage grey;
    ASSERT_EQ(readTga((dir + "grey.tga").c_str(), grey), 1);
    EXPECT_EQ(grey.imageType, 3);
    EXPECT_EQ(grey.pixels, (std::vector<uint8_t>{3, 4, 1, 2}));

    freeTga(grey);
    EXPECT_EQ(grey.width, 0);
    EXPECT_EQ(grey.height, 0);
    EXPECT_EQ(grey.bitsPerPixel, 0);
    EXPECT_TRUE(grey.pixels.empty());
}

TEST(ReadTga, FilesItCannotReadGiveZeroAnEmptyImageAndALogLine)
{
    const std::string dir = freshDir("tga_bad");
    std::vector<uint8_t> twelve(12, 7);
    std::vector<uint8_t> wholeHeader = tgaBytes(2, 2, 2, 24, 0, twelve);
    struct Case { const char* name; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"runlength", tgaBytes(10, 2, 2, 24, 0, twelve)},
        {"colourmapped", tgaBytes(1, 2, 2, 24, 0, twelve)},
        {"sixteenbits", tgaBytes(2, 2, 3, 16, 0, twelve)},
        {"zerowidth", tgaBytes(2, 0, 2, 24, 0, twelve)},
        {"negativeheight", tgaBytes(2, 2, -2, 24, 0, twelve)},
        {"shortdata", tgaBytes(2, 2, 2, 24, 0, std::vector<uint8_t>(11, 7))},
        // Claims 32767 x 32767 x 4 bytes in a file of 30: must not allocate 4 GB to find out.
        {"hugeclaim", tgaBytes(2, 32767, 32767, 32, 0, twelve)},
        {"truncatedheader", std::vector<uint8_t>(wholeHeader.begin(), wholeHeader.begin() + 10)},
        {"idpastend", tgaBytes(2, 1, 1, 24, 0, {1, 2, 3}, 200)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        if (std::string(c.name) == "idpastend") bytes.resize(18 + 3);  // id field says 200 bytes, file has 3
        const std::string path = dir + c.name + ".tga";
        writeBytes(path, bytes);
        TgaImage image;
        image.width = 5;
        image.pixels.assign(4, 1);  // whatever the record held before is released
        const size_t mark = logLength();
        EXPECT_EQ(readTga(path.c_str(), image), 0) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
        EXPECT_EQ(image.width, 0) << c.name;
        EXPECT_NE(logSince(mark).find(path), std::string::npos) << c.name;
    }
    TgaImage missing;
    EXPECT_EQ(readTga((dir + "missing.tga").c_str(), missing), 0);
}

TEST(ReadTga, OpensWindowsPathsWithoutRegardToCase)
{
    const std::string dir = freshDir("tga_case");
    writeBytes(dir + "Models/Skin.TGA", tgaBytes(3, 1, 1, 8, 0, {200}));
    TgaImage image;
    ASSERT_EQ(readTga((dir + "models\\skin.tga").c_str(), image), 1);
    EXPECT_EQ(image.pixels, std::vector<uint8_t>{200});
}
