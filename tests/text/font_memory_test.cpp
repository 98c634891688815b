// The font engines' bounded allocator: a font whose header declares more than its data can hold
// fails without the block being granted, while the glyphs of legitimate fonts at large sizes and
// scales, far larger than any parsing needs, are still drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx/bitmap.h"
#include "runtime/errors.h"
#include "runtime/filelayer.h"
#include "tests/text/font_fixtures.h"
#include "text/font.h"
#include "text/font_memory.h"
#include "text/inbuilt_font.h"
#include "text/native_font.h"

namespace {

using namespace fontfix;

// Every test starts both engines afresh, so the allocators' counts are its own.
class FontMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseTestFontFolder(KV_BINARY_DIR, "memory"); }
    void SetUp() override { ASSERT_EQ(0, InitFontSystem(nullptr)); }
    void TearDown() override
    {
        FreeFontCache();
        FontSystemCleanup();
    }
};

TEST_F(FontMemory, BoundFollowsDataAndSizeWithinThePlaneLimit)
{
    const size_t floor = FontBlockBound(0, 0);
    EXPECT_GE(floor, (size_t)4 << 20);
    EXPECT_EQ(floor, FontBlockBound(20, 12));
    EXPECT_EQ(floor, FontBlockBound(-5, NAN));
    EXPECT_EQ(16 * ((size_t)8 << 20), FontBlockBound((int64_t)8 << 20, 12));
    EXPECT_EQ((size_t)16384 * 16384, FontBlockBound(20, 4096));
    EXPECT_EQ((size_t)16384 * 16384, FontBlockBound(20, -4096));
    // Sizes of any magnitude stay within the graphics core's largest plane.
    EXPECT_EQ(kMaxPlaneBytes, FontBlockBound(INT64_MAX, 0));
    EXPECT_EQ(kMaxPlaneBytes, FontBlockBound(0, 1e300));
    EXPECT_EQ(kMaxPlaneBytes, FontBlockBound(0, INFINITY));
}

// A linked font file: the flags word (an outline font), then a Type 1 font whose first segment
// header declares 3,364,540,051 bytes in a file of 20.
TEST_F(FontMemory, DeclaredSegmentPastTheDataIsRefused)
{
    static const uint8_t file[] = {0x3f, 0x82, 0x86, 0x02, 0x80, 0x01, 0x93, 0xce, 0x8a, 0xc8, 0x25, 0x21,
                                   0x50, 0x53, 0x2d, 0x41, 0x64, 0x6f, 0x62, 0x65, 0x46, 0x6f, 0x6e, 0x74};
    ASSERT_EQ(0, RegisterMemorySection(file, sizeof file));
    char name[KV_PATH_SIZE];
    ASSERT_NE(nullptr, MakeChunkName("bad2.pfb", name, sizeof name, -1, sizeof file, 0, nullptr, file));
    struct Engine {
        int engine;
        const FontAllocator *allocator;
    } engines[] = {{FONTENGINE_INBUILT, InbuiltFontAllocator()}, {FONTENGINE_NATIVE, NativeFontAllocator()}};
    for (const Engine &e : engines) {
        FontHandle *font = nullptr;
        EXPECT_EQ(1064, LoadFont(name, 12, e.engine, 1, 1, &font)) << e.engine;
        EXPECT_STREQ("Cannot open font bad2.pfb with size 12!", GetErrorArgString()) << e.engine;
        EXPECT_LE(e.allocator->largestGranted, FontBlockBound(20, 100)) << e.engine;
    }
    // The inbuilt engine streams the file, so the segment reaches the allocator and is refused.
    EXPECT_GE(InbuiltFontAllocator()->refused, 1u);
    EXPECT_EQ((size_t)3364540051u, InbuiltFontAllocator()->largestRefused);
    UnregisterMemorySection(file);
}

// A glyph of several ems at a large size or scale takes more than any face's data accounts for.
TEST_F(FontMemory, LargeGlyphsOfLegitimateFontsAreDrawn)
{
    struct Case {
        const char *name;
        int engine, size;
        double scale;
    } cases[] = {
        {":::default_sans", FONTENGINE_INBUILT, 8000, 1.0},
        {":::default_sans", FONTENGINE_INBUILT, 2000, 4.0},
        {KV_TEST_SANS " Regular", FONTENGINE_NATIVE, 8000, 1.0},
        {KV_TEST_SANS " Regular", FONTENGINE_NATIVE, 2000, 4.0},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        std::string what = std::string(c.name) + " " + std::to_string(c.size) + " x" + std::to_string(c.scale);
        FontHandle *font = nullptr;
        ASSERT_EQ(0, OpenCachedFont(c.name, c.size, c.engine, 0, 0, &font)) << what;
        SetFontScale(font, c.scale, c.scale);
        TextMetrics m = {};
        ASSERT_EQ(0, MeasureFontRun(font, "W", 1, TEXTSTYLE_ANTIALIAS, 0, &m)) << what;
        // The glyph is about an em wide and three quarters of one high.
        EXPECT_GT(m.inkRight - m.inkLeft, c.size * c.scale / 2) << what;
        EXPECT_GT(m.inkBottom - m.inkTop, c.size * c.scale / 2) << what;
        const FontAllocator *a = c.engine == FONTENGINE_INBUILT ? InbuiltFontAllocator() : NativeFontAllocator();
        EXPECT_EQ(0u, a->refused) << what;
        EXPECT_GT(a->largestGranted, FontBlockBound(0, 0)) << what;
    }
}

}  // namespace
