// GIF files written by SaveBrush, SaveAnim and anim streams keep their clear pixels clear when
// read back: LoadBrush masks them by the file's transparent slot, LoadAnim(file, colour) by the
// colour they were saved with, and neither masks a shown pixel, also when the quantiser gives a
// shown pixel the transparent colour itself.
#include <cstdlib>

#include "display/graphics.h"
#include "gfx/bitmap.h"
#include "gfx/scale.h"
#include "pictures/anim.h"
#include "tests/brush/brush_fixture.h"

namespace {

// A test picture: the colour of each pixel, which pixels are clear, and how the brush says so.
struct Picture {
    const char *what;
    int width, height;
    uint32_t key;          // the transparent colour the picture is saved with
    enum { MASK, ALPHA } shape;
    uint32_t (*colour)(int x, int y);
    bool (*clear)(int x, int y);
};

// 32 x 16 with nothing shown: the quantiser's empty box is white, the transparent colour too.
const Picture AllClear = {"all clear, key $FFFFFF", 32, 16, 0xFFFFFF, Picture::MASK,
                          [](int, int) -> uint32_t { return 0xFFFFFF; }, [](int, int) { return true; }};
// The key colour is shown, exactly and as a near colour the quantiser puts in its cell.
const Picture KeyShown = {"mask, key $64963C also shown", 12, 4, 0x64963C, Picture::MASK,
                          [](int x, int) -> uint32_t { return x < 4 ? 0x64963Cu : x < 8 ? 0x65973Du : 0xFF0000u; },
                          [](int x, int y) { return (x + y) % 3 == 0; }};
// White shown under an alpha channel, saved with the colour the quantiser gives white.
const Picture AlphaWhite = {"alpha, key $FCFEFC (quantised white)", 8, 4, 0xFCFEFC, Picture::ALPHA,
                            [](int x, int) -> uint32_t { return x < 6 ? 0xFFFFFFu : 0x336699u; },
                            [](int x, int y) { return x == 0 || (x == 3 && y == 1); }};

uint8_t AlphaOf(const Picture &p, int x, int y)
{
    // Just below and at the half-covered line, as well as fully clear and fully shown.
    if (p.clear(x, y)) return x == 0 ? 0 : 127;
    return y == 0 ? 128 : 255;
}

enum Path { SAVEBRUSH, SAVEANIM, STREAM };
const char *const PathNames[] = {"SaveBrush", "SaveAnim", "anim stream"};

struct GifTransparency : BrushTest {
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BrushTest::SetUp());
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        ASSERT_EQ(OpenAnimLib(L), 0);
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        FreeAllAnims(L);
        BrushTest::TearDown();
    }

    // Brush `id` of the picture. With `shaped` the clear pixels are left out by a mask or an
    // alpha channel; without, they have the key colour (anims are keyed by colour).
    void MakeBrush(uint32_t id, const Picture &p, bool shaped)
    {
        ASSERT_EQ(Call("CreateBrush", {id, p.width, p.height, 0}), 0);
        BrushNode *b = Brush(id);
        ASSERT_NE(b, nullptr);
        if (shaped && p.shape == Picture::MASK) b->mask = AllocMask(b->bitmap, p.width, p.height, 1);
        if (shaped && p.shape == Picture::ALPHA) b->alpha = AllocAlphaChannel(p.width, p.height, 1);
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                const bool clear = p.clear(x, y);
                WriteBitMapPixel(b->bitmap, x, y, clear && !shaped ? p.key : p.colour(x, y), 0);
                if (b->mask) PutMaskRowBit(b->mask->pixels + y * b->mask->bytesPerRow, x, !clear);
                if (b->alpha) b->alpha->pixels[y * b->alpha->bytesPerRow + x] = AlphaOf(p, x, y);
            }
    }

    void Save(const Picture &p, Path path, const std::string &file)
    {
        const Arg keyed = {{"transparency", (double)p.key}};
        switch (path) {
        case SAVEBRUSH:
            ASSERT_NO_FATAL_FAILURE(MakeBrush(1, p, true));
            ASSERT_EQ(Call("SaveBrush", {1, file, p.key, IMGFMT_GIF}), 0);
            break;
        case SAVEANIM:
            ASSERT_NO_FATAL_FAILURE(MakeBrush(1, p, false));
            ASSERT_EQ(Call("CreateAnim", {1, 1, p.width, p.height, 1, 1}), 0);
            ASSERT_EQ(Call("SaveAnim", {1, file, 0, keyed}), 0);
            ASSERT_EQ(Call("FreeAnim", {1}), 0);
            break;
        case STREAM:
            ASSERT_NO_FATAL_FAILURE(MakeBrush(1, p, false));
            ASSERT_EQ(Call("BeginAnimStream", {1, file, p.width, p.height}), 0);
            ASSERT_EQ(Call("WriteAnimFrame", {1, 1, keyed}), 0);
            ASSERT_EQ(Call("FinishAnimStream", {1}), 0);
            break;
        }
        ASSERT_EQ(Call("FreeBrush", {1}), 0);
    }

    // Every clear pixel masked, every other one shown within the quantiser's error and one step
    // of its colour. A clear pixel is one the mask or alpha left out, or, where the frame is
    // keyed by colour, one of the key colour.
    static void ExpectClearPixelsMasked(const Picture &p, Path path, const BitMap *bm, const Mask *mask)
    {
        int wrong = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                const bool clear = p.clear(x, y) || (path != SAVEBRUSH && p.colour(x, y) == p.key);
                const bool masked = mask && ReadBitMapPixel(mask, x, y, 1) == 0;
                if (masked != clear) {
                    if (wrong++ < 4) ADD_FAILURE() << "(" << x << "," << y << ") masked " << masked;
                    continue;
                }
                if (clear) continue;
                const uint32_t want = p.colour(x, y), got = ReadBitMapPixel(bm, x, y, 0) & 0xFFFFFF;
                for (int shift : {16, 8, 0})
                    EXPECT_LE(abs((int)(want >> shift & 255) - (int)(got >> shift & 255)), 5)
                        << std::hex << "(" << x << "," << y << ") " << got << " for " << want;
            }
        EXPECT_EQ(wrong, 0) << "pixels masked wrongly";
    }
};

TEST_F(GifTransparency, LoadBrushAndLoadAnimMaskExactlyTheClearPixels)
{
    const std::string file = BrushTestPath("gif_transparency.gif");
    for (const Picture *p : {&AllClear, &KeyShown, &AlphaWhite})
        for (Path path : {SAVEBRUSH, SAVEANIM, STREAM}) {
            SCOPED_TRACE(std::string(p->what) + " through " + PathNames[path]);
            ASSERT_NO_FATAL_FAILURE(Save(*p, path, file));

            ASSERT_EQ(Call("LoadBrush", {2, file}), 0);
            {
                SCOPED_TRACE("LoadBrush");
                const BrushNode *b = Brush(2);
                ExpectClearPixelsMasked(*p, path, b->bitmap, b->mask);
            }
            ASSERT_EQ(Call("FreeBrush", {2}), 0);

            ASSERT_EQ(Call("LoadAnim", {2, file, p->key}), 0);
            {
                SCOPED_TRACE("LoadAnim with the key colour");
                AnimNode *a;
                ASSERT_EQ(FindAnim({2, nullptr}, &a, 0), 0);
                BitMap *bm;
                Mask *mask;
                AlphaChannel *alpha;
                int owned;
                ASSERT_EQ(FetchAnimFrame(a, 0, 0, 0, &bm, &mask, &alpha, &owned), 0);
                ExpectClearPixelsMasked(*p, path, bm, mask);
                if (owned) FreeTriple(bm, mask, alpha);
            }
            ASSERT_EQ(Call("FreeAnim", {2}), 0);
        }
}

}  // namespace
