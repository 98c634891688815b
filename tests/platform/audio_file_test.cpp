// The platform's sound file reader on files held in memory, large ones among them (the bytes
// given, then zeros up to the length the callbacks report): headers on which the decoder would
// go round for ever are refused within a second, and files of 4 GB and more that it reads open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/bounded_child.h"
#include "tests/common/hex_bytes.h"
#include "tests/common/memory_audio_file.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Opens the bytes (followed by zeros up to `size`, 0: just the bytes) in a child process killed
// after a second: the reader's code and the frames, -1 when it had not answered by then.
int64_t OpenInChild(const Bytes &bytes, int64_t size, int64_t *frames)
{
    int64_t answer = -1;
    bool ended = RunBounded(
        [&]() -> int64_t {
            MemoryAudioFile m = {bytes.data(), (int64_t)bytes.size(), size ? size : (int64_t)bytes.size(), 0};
            OsAudioFileIO io = MemoryAudioIo(&m);
            OsAudioFile *file = nullptr;
            OsAudioFileInfo info = {};
            int code = OsOpenAudioFile(&io, 1, &file, &info);
            if (file) OsCloseAudioFile(file);
            return code ? -code : info.frames;
        },
        1000, &answer);
    if (!ended) return -1;
    if (answer < 0) return -answer;
    *frames = answer;
    return 0;
}

const char *const FMT = "666d7420 10000000 01000100 401f0000 803e0000 02001000";  // 16-bit mono, 8 kHz
const int64_t BIG = (int64_t)5 << 30;

TEST(AudioFile, HeadersTheDecoderWouldWalkForEverAreRefused)
{
    const struct {
        const char *what;
        std::string hex;
        int64_t size;
    } hung[] = {
        // beyond 4 GB no 32-bit length reaches the file's end, and a skip of -8 steps back onto
        // the chunk just read
        {"RIFF junk", std::string("52494646 f0ffffff 57415645 ") + FMT + " 4a554e4b f8ffffff", BIG},
        {"RIFX junk",
         "52494658 fffffff0 57415645 666d7420 00000010 00010001 00001f40 00003e80 00020010 4a554e4b fffffff8", BIG},
        {"RF64 junk",
         std::string("52463634 ffffffff 57415645 64733634 1c000000 00000040 01000000 00000000 01000000 "
                     "00000080 00000000 00000000 ") + FMT + " 4a554e4b f8ffffff", BIG},
        {"AIFF sound effect", "464f524d fffffff0 41494646 434f4d4d 00000012 00010000 03e80010 400bfa00 00000000 "
                              "0000 53465821 fffffff8", BIG},
        // a CAF data chunk skips its length less four cut to 32 bits: -16, back onto its mark
        {"CAF data", "63616666 00010000 64657363 00000000 00000020 40bf4000 00000000 6c70636d 00000002 "
                     "00000002 00000001 00000001 00000010 64617461 00000000 fffffff4 00000000", BIG},
        // an 8SVX annotation of length -8 steps back onto itself in any file
        {"8SVX annotation", "464f524d 00000068 38535658 56484452 00000014 00000064 00000000 00000000 1f400100 "
                            "00010000 414e4e4f fffffff8" + std::string(2 * 64, '0'), 0},
        // camera fields counted twice let a LIST walk step back out of its chunk onto a "data"
        // word before it, and the chunk walk goes round over the LIST again
        {"LIST stepping out of its chunk",
         std::string("52494646 3c010000 57415645 ") + FMT + " 4a554e4b 08000000 64617461 00000000 4c495354 c8000000 " +
             "65786966 656d6e74 00000000 656d6e74 00000000 656d6e74 00000000 656d6e74 00100000 41424344 c4ffffff" +
             std::string(2 * (200 - 44 + 64), '0'), 0},
    };
    for (const auto &c : hung) {
        SCOPED_TRACE(c.what);
        int64_t frames = 0;
        EXPECT_EQ(1235, OpenInChild(HexBytes(c.hex.c_str()), c.size, &frames));
    }
}

// The frames the decoder itself finds in the bytes followed by zeros up to `size`.
int64_t DecoderFrames(const Bytes &bytes, int64_t size)
{
    MemoryAudioFile m = {bytes.data(), (int64_t)bytes.size(), size, 0};
    SF_VIRTUAL_IO vio = MemoryAudioVirtualIo();
    SF_INFO info = {};
    SNDFILE *f = sf_open_virtual(&vio, SFM_READ, &info, &m);
    if (!f) return -1;
    sf_close(f);
    return info.frames;
}

TEST(AudioFile, LargeFilesOpen)
{
    // RF64 and AIFF files beyond 4 GB open with the frames the decoder finds
    const struct {
        const char *what;
        std::string hex;
    } large[] = {
        {"RF64", std::string("52463634 ffffffff 57415645 64733634 1c000000 00000040 01000000 00000000 01000000 "
                             "00000080 00000000 00000000 ") + FMT + " 64617461 ffffffff"},
        {"AIFF", "464f524d fffffff0 41494646 434f4d4d 00000012 00010000 03e80010 400bfa00 00000000 0000 53534e44 "
                 "ffffffe0 00000000 00000000"},
    };
    for (const auto &c : large) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = HexBytes(c.hex.c_str());
        const int64_t expected = DecoderFrames(bytes, BIG);
        ASSERT_GT(expected, (int64_t)1 << 30);
        int64_t frames = 0;
        EXPECT_EQ(0, OpenInChild(bytes, BIG, &frames));
        EXPECT_EQ(expected, frames);
    }
}

}  // namespace
