// Picture files of kinds that cameras and document programs write and that the decoder reads,
// though bytes past what it reads look like larger pictures.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/os.h"
#include "tests/common/hex_bytes.h"

// A 3 x 2 JPEG of one colour followed by a video, as phone cameras write motion photos: the
// video's bytes hold a frame header of 16385 x 16385 (past the picture size limit), which no
// decoder reads.
inline std::vector<uint8_t> JpegWithVideoAfter()
{
    const uint32_t px[6] = {0x336699, 0x336699, 0x336699, 0x336699, 0x336699, 0x336699};
    OsData *data = nullptr;
    if (OsEncodeJPEGToMemory(px, 12, 3, 2, 80, &data) != 0) return {};
    const uint8_t *bytes;
    const size_t n = OsGetDataBytes(data, &bytes);
    std::vector<uint8_t> file(bytes, bytes + n);
    OsReleaseData(data);
    const std::vector<uint8_t> video = HexBytes("00000018 66747970 69736f6d 00000200 69736f6d 6d703431 00000020 6d646174 "
                                                "ffc00011 08400140 01030111 00021101 03110100 00000000");
    file.insert(file.end(), video.begin(), video.end());
    return file;
}

// A grey TIFF of two pages: the first 3 x 2, the second 20000 x 14000 (past the picture size
// limit; its strip is the first page's). The decoder reads the first page only.
inline std::vector<uint8_t> TiffWithLargeSecondPage()
{
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint32_t v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const uint32_t ifdBytes = 2 + 7 * 12 + 4, dataAt = 8 + 2 * ifdBytes;
    auto page = [&](uint32_t width, uint32_t height, uint32_t next) {
        // width, height, 8 bits a sample, no compression, black is zero, strip offset, strip bytes
        const uint32_t entries[7][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},     {259, 3, 1},
                                        {262, 3, 1},     {273, 4, dataAt}, {279, 4, 6}};
        u16(7);
        for (const auto &e : entries) {
            u16(e[0]);
            u16(e[1]);
            u32(1);
            if (e[1] == 3) u16(e[2]), u16(0);
            else u32(e[2]);
        }
        u32(next);
    };
    page(3, 2, 8 + ifdBytes);
    page(20000, 14000, 0);
    for (int i = 0; i < 6; i++) b.push_back((uint8_t)(40 * i));
    return b;
}
