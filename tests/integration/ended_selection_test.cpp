// A selection that has ended steers nothing: whatever was selected and ended before, a command
// gives the code, draws where and keeps or ends the running selection just as it does when
// nothing was selected before. The commands are those that ask whether their object is what
// drawing goes into: showing, playing, changing and freeing an anim or a brush, and a BGPic
// transition, whose BGPic may be the very one selected.
#include <cstdio>
#include <string>
#include <vector>

#include "pictures/anim.h"
#include "tests/integration/wiring_fixture.h"

namespace {

enum { BGPIC = 1, BRUSH = 3, ANIM = 4, LAYER = 22, SELMODE_LAYERS = 2 };
enum : uint32_t { RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, YELLOW = 0xFFFF00, WHITE = 0xFFFFFF };

struct Step {
    const char *name;
    std::vector<Arg> args;
};

struct EndedSelection : WiringTest {
    // The display (160 x 120, its own black BGPic); brushes 1 (red) and 2 (green); anim 3 of two
    // red 4 x 4 frames; BGPics 4 (blue) and 5 (yellow), 64 x 48.
    void MakeObjects()
    {
        d = OpenDisplay(160, 120);
        ASSERT_TRUE(d);
        ASSERT_EQ(Call("CreateBrush", {1, 32, 32, RED}), 0);
        ASSERT_EQ(Call("CreateBrush", {2, 32, 32, GREEN}), 0);
        ASSERT_EQ(Call("CreateAnim", {3, 1, 4, 4, 2, 2}), 0);
        ASSERT_EQ(Call("CreateBGPic", {4, 64, 48, BLUE}), 0);
        ASSERT_EQ(Call("CreateBGPic", {5, 64, 48, YELLOW}), 0);
    }
    void Restart()
    {
        CloseAllLibraries(L);
        lua_close(L);
        FreeRuntime();
        ASSERT_NO_FATAL_FAILURE(WiringTest::SetUp());
    }
    static BGPicNode *BGPic(uint32_t n)
    {
        BGPicNode *b = nullptr;
        GetBGPicNode({n, nullptr}, &b, 0);
        return b;
    }
    static bool Holds(const BitMap *bm, int x, int y, uint32_t rgb)
    {
        return bm && x < bm->width && y < bm->height && ReadBitMapPixel(bm, x, y, 0) == rgb;
    }
    // Where a pixel of this colour is: the display's picture, BGPic 5's own images, brush 2, the
    // double buffer.
    std::string WhereIs(int x, int y, uint32_t rgb)
    {
        std::string where;
        BGPicNode *five = BGPic(5);
        BrushNode *two = Brush(2);
        if (Holds(d->displayBitMap, x, y, rgb) || Holds(d->backBuffer, x, y, rgb)) where += " display";
        if (five && Holds(five->sourceBitMap, x, y, rgb)) where += " BGPic 5";
        if (two && Holds(two->bitmap, x, y, rgb)) where += " brush 2";
        if (d->doubleBuffer && Holds(d->doubleBufferBitMap, x, y, rgb)) where += " double buffer";
        return where.empty() ? "nowhere" : where.substr(1);
    }
    // What drawing goes into now.
    std::string Output()
    {
        BGPicNode *five = BGPic(5);
        BrushNode *two = Brush(2);
        if (d->doubleBuffer) return "double buffer";
        switch (d->outputType) {
        case OBJTYPE_DISPLAY: return "display";
        case OBJTYPE_BGPIC:
            if (CurrentPicture == d->bgpic) return "the shown BGPic with layers";
            return five && CurrentPicture == five ? "BGPic 5 with layers" : "another BGPic with layers";
        case OBJTYPE_BRUSH:
            if (five && d->outputBitMap == five->sourceBitMap) return "BGPic 5";
            if (two && d->outputBitMap == two->bitmap) return "brush 2";
            return "another bitmap";
        default: return "a mask or alpha channel";
        }
    }
    static void Digest(uint64_t *h, const BitMap *bm)
    {
        auto mix = [h](uint64_t v) { *h = (*h ^ v) * 1099511628211ull; };
        if (!bm) return mix(0);
        mix((uint64_t)bm->width << 32 | (uint32_t)bm->height);
        for (int y = 0; y < bm->height; y++)
            for (int x = 0; x < bm->width; x++) mix(ReadBitMapPixel(bm, x, y, 0));
    }
    // Every picture the commands may touch, and the layers on BGPics 4 and 5.
    std::string World()
    {
        uint64_t h = 14695981039346656037ull;
        Digest(&h, d->displayBitMap);
        Digest(&h, d->backBuffer);
        Digest(&h, d->doubleBuffer ? d->doubleBufferBitMap : nullptr);
        for (uint32_t n : {1u, 2u}) {
            BrushNode *b = Brush(n);
            Digest(&h, b ? b->bitmap : nullptr);
        }
        for (uint32_t n : {4u, 5u}) {
            BGPicNode *b = BGPic(n);
            Digest(&h, b ? b->sourceBitMap : nullptr);
        }
        AnimNode *a = nullptr;
        FindAnim({3, nullptr}, &a, 0);
        for (int32_t i = 0; a && i < a->frameCount; i++) Digest(&h, a->bitmaps[i]);
        char text[96];
        snprintf(text, sizeof text, "pictures %016llx, layers on BGPic 4: %d, on BGPic 5: %d", (unsigned long long)h,
                 CountLayers(BGPic(4)), CountLayers(BGPic(5)));
        return text;
    }
};

struct Earlier {
    const char *what;
    std::vector<Step> steps;
};

struct State {
    const char *what;
    int layers;
    std::vector<Step> steps;
    const char *output;   // what drawing goes into while the state lasts
};

struct Command {
    const char *what;
    Step step;
    // The codes in the states, in their order; -1 ends the state's output (the display then).
    std::vector<int> codes;
};

enum { ENDS = -1 };

TEST_F(EndedSelection, CommandsAfterAnEndedSelectionActAsIfNoneWasMade)
{
    const std::vector<Earlier> earlier = {
        {"nothing selected before", {}},
        {"SelectAnim(3, 1) ended", {{"SelectAnim", {3, 1}}}},
        {"SelectBrush(1) ended", {{"SelectBrush", {1}}}},
        {"SelectMask(1) ended", {{"SelectMask", {1}}}},
        {"SelectBGPic(4, 0) ended", {{"SelectBGPic", {4, 0}}}},
        {"SelectBGPic(4, 1) ended", {{"SelectBGPic", {4, 1}}}},
        {"SelectBGPic(4) ended", {{"SelectBGPic", {4, SELMODE_LAYERS}}}},
    };
    const std::vector<State> states = {
        {"no selection", 0, {}, "display"},
        {"no selection, layers on", 1, {}, "display"},
        {"SelectBGPic(5, 0)", 0, {{"SelectBGPic", {5, 0}}}, "BGPic 5"},
        {"SelectBGPic(5) with layers", 1, {{"SelectBGPic", {5, SELMODE_LAYERS}}}, "BGPic 5 with layers"},
        {"double buffering", 0, {{"BeginDoubleBuffer", {}}}, "double buffer"},
        {"SelectBrush(2)", 0, {{"SelectBrush", {2}}}, "brush 2"},
    };
    const Arg once = {{"speed", 0}, {"times", 1}};
    const Arg quick = {{"type", 0}, {"speed", 1000}};
    const std::vector<Command> commands = {
        {"DisplayAnimFrame of the earlier frame", {"DisplayAnimFrame", {3, 0, 0, 1}}, {0, 0, 0, 0, 0, 0}},
        {"ScaleAnim", {"ScaleAnim", {3, 8, 8}}, {0, 0, 0, 0, 0, 0}},
        {"FreeAnim", {"FreeAnim", {3}}, {0, 0, 0, 0, 0, 0}},
        {"PlayAnim", {"PlayAnim", {3, 0, 0, once}}, {0, 0, 1082, 1056, 1229, 1082}},
        {"ScaleBrush", {"ScaleBrush", {1, 16, 16}}, {0, 0, 0, 0, 0, 0}},
        {"FreeBrush", {"FreeBrush", {1}}, {0, 0, 0, 0, 0, 0}},
        {"DisplayTransitionFX of BGPic 4", {"DisplayTransitionFX", {4, quick}}, {ENDS, ENDS, 1082, 1056, ENDS, 1082}},
        // BGPic 5 is the one selected in the third and fourth states: its transition runs.
        {"DisplayTransitionFX of BGPic 5", {"DisplayTransitionFX", {5, quick}}, {ENDS, ENDS, ENDS, ENDS, ENDS, 1082}},
    };
    for (size_t s = 0; s < states.size(); s++)
        for (const Command &c : commands) {
            std::string without;
            for (const Earlier &e : earlier) {
                const std::string what = std::string(e.what) + ", " + states[s].what + ", " + c.what;
                ASSERT_NO_FATAL_FAILURE(MakeObjects());
                ASSERT_EQ(Call("EnableLayers", {}), 0);
                for (const Step &step : e.steps) ASSERT_EQ(Call(step.name, step.args), 0) << what;
                ASSERT_EQ(Call("EndSelect", {}), 0) << what;
                if (!states[s].layers) {
                    ASSERT_EQ(Call("DisableLayers", {}), 0) << what;
                }
                for (const Step &step : states[s].steps) ASSERT_EQ(Call(step.name, step.args), 0) << what;

                const int code = Call(c.step.name, c.step.args);
                const std::string output = Output();
                const int32_t layersOfFive = CountLayers(BGPic(5));
                const int boxCode = Call("Box", {10, 10, 5, 5, WHITE});
                std::string box = WhereIs(10, 10, WHITE);
                if (CountLayers(BGPic(5)) > layersOfFive && BGPic(5) != d->bgpic) box = "a layer of BGPic 5";
                const std::string result = "code " + std::to_string(code) + ", then drawing into " + output +
                                           ", the frame at" + WhereIs(1, 1, RED) + ", a box (" +
                                           std::to_string(boxCode) + ") at " + box + "; " + World();
                if (without.empty()) {
                    const int want = c.codes[s];
                    const char *stays = want == ENDS ? "display" : states[s].output;
                    EXPECT_EQ(code, want == ENDS ? 0 : want) << what;
                    EXPECT_EQ(output, stays) << what;
                    EXPECT_EQ(boxCode, 0) << what;
                    // A box drawn into BGPic 5 with its layers is a layer of it.
                    EXPECT_EQ(box, std::string(stays) == "BGPic 5 with layers" ? "a layer of BGPic 5" : stays) << what;
                    without = result;
                } else {
                    EXPECT_EQ(result, without) << what;
                }
                if (d->doubleBuffer) Call("EndDoubleBuffer", {});
                Call("EndSelect", {});
                ASSERT_NO_FATAL_FAILURE(Restart());
            }
        }
}

// Each way a selection ends leaves nothing that later commands take for a selection: under
// double buffering the brush and the anim it named change freely, and under another BGPic's
// selection a transition of the BGPic it named is refused as any other.
TEST_F(EndedSelection, EveryEndOfASelectionForgetsIt)
{
    const Arg quick = {{"type", 0}, {"speed", 1000}};
    const Arg once = {{"speed", 0}, {"times", 1}};
    const std::vector<Earlier> ends = {
        {"SelectBrush ended by EndSelect", {{"SelectBrush", {1}}, {"EndSelect", {}}}},
        {"SelectAnim ended by EndSelect", {{"SelectAnim", {3, 1}}, {"EndSelect", {}}}},
        {"SelectBGPic(4, 0) ended by EndSelect", {{"SelectBGPic", {4, 0}}, {"EndSelect", {}}}},
        {"SelectBrush ended by showing the brush", {{"SelectBrush", {1}}, {"DisplayBrush", {1, 0, 0}}}},
        {"SelectMask ended by a transition of the brush",
         {{"SelectMask", {1}}, {"DisplayBrushFX", {1, 0, 0, quick}}}},
        {"SelectAnim ended by showing the frame", {{"SelectAnim", {3, 1}}, {"DisplayAnimFrame", {3, 0, 0, 1}}}},
        {"SelectAnim ended by playing the anim", {{"SelectAnim", {3, 1}}, {"PlayAnim", {3, 0, 0, once}}}},
        {"SelectBGPic(4, 1) ended by a transition of the BGPic",
         {{"SelectBGPic", {4, 1}}, {"DisplayTransitionFX", {4, quick}}}},
        {"SelectBrush ended by making another display current",
         {{"SelectBrush", {1}}, {"CreateDisplay", {2, Arg({{"width", 40}, {"height", 30}})}}, {"SelectDisplay", {2, 1}},
          {"SelectDisplay", {1, 1}}}},
    };
    for (const Earlier &e : ends) {
        ASSERT_NO_FATAL_FAILURE(MakeObjects());
        for (const Step &step : e.steps) ASSERT_EQ(Call(step.name, step.args), 0) << e.what << ": " << step.name;
        EXPECT_EQ(Output(), "display") << e.what;
        ASSERT_EQ(Call("BeginDoubleBuffer", {}), 0) << e.what;
        EXPECT_EQ(Call("ScaleBrush", {1, 16, 16}), 0) << e.what;
        EXPECT_EQ(Call("ScaleAnim", {3, 8, 8}), 0) << e.what;
        ASSERT_EQ(Call("EndDoubleBuffer", {}), 0) << e.what;
        ASSERT_EQ(Call("EnableLayers", {}), 0) << e.what;
        ASSERT_EQ(Call("SelectBGPic", {5, SELMODE_LAYERS}), 0) << e.what;
        EXPECT_EQ(Call("DisplayTransitionFX", {4, quick}), 1056) << e.what;
        EXPECT_EQ(Output(), "BGPic 5 with layers") << e.what;
        ASSERT_EQ(Call("EndSelect", {}), 0) << e.what;
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
}

// A brush transition while a BGPic is selected with its layers: an asynchronous one runs while
// the shown BGPic stays selected, and shows once the selection ends; under another BGPic's
// selection, or run synchronously, it is refused.
TEST_F(EndedSelection, TransitionsWhileABGPicIsSelectedWithItsLayers)
{
    struct Case {
        const char *what;
        Arg selected;
        int async;
        int code;
        const char *output;
    };
    const std::vector<Case> cases = {
        {"asynchronous, the shown BGPic selected", nullptr, 1, 0, "the shown BGPic with layers"},
        {"asynchronous, BGPic 5 selected", 5, 1, 1056, "BGPic 5 with layers"},
        {"synchronous, the shown BGPic selected", nullptr, 0, 1056, "the shown BGPic with layers"},
    };
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(MakeObjects());
        ASSERT_EQ(Call("EnableLayers", {}), 0);
        ASSERT_EQ(Call("SelectBGPic", {c.selected}), 0) << c.what;
        EXPECT_EQ(Call("DisplayBrushFX", {1, 40, 40, Arg({{"type", 0}, {"speed", 8}, {"async", c.async}})}), c.code)
            << c.what;
        void *fx = handle;
        EXPECT_EQ(Output(), c.output) << c.what;
        if (c.async && !c.code) {
            ASSERT_TRUE(fx) << c.what;
            for (int frame = 0; frame < 1000 && (results.empty() || !results[0]); frame++)
                ASSERT_EQ(Call("AsyncDrawFrame", {Arg::Handle(fx)}), 0) << c.what;
            ASSERT_FALSE(results.empty()) << c.what;
            EXPECT_EQ(results[0], 1) << c.what;
            EXPECT_EQ(Output(), c.output) << c.what;
        }
        Call("EndSelect", {});
        if (!c.code) {
            EXPECT_EQ(ReadBitMapPixel(d->backBuffer, 50, 50, 0), RED) << c.what;
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
}

// SelectMask and SelectAlphaChannel of a layer: the first drawing gives the layer's own picture a
// mask (all visible) or an alpha channel (all opaque) and draws into it, and the end of the
// selection shows the layer with it. A box drawn invisible over the layer's top left corner lets
// the black display through there; the objects the layers were made of stay as they were.
TEST_F(EndedSelection, LayerMaskAndAlphaSelectionsDrawIntoTheLayer)
{
    struct Kind {
        const char *what;
        Step show;
        std::vector<Arg> id;    // the selection's id, type and frame
        uint32_t rgb;
        int scale;
    };
    const std::vector<Kind> kinds = {
        {"brush layer", {"DisplayBrush", {1, 0, 0}}, {1, LAYER}, RED, 1},
        {"scaled brush layer", {"DisplayBrush", {1, 0, 0, Arg({{"scalex", 2}, {"scaley", 2}})}}, {1, LAYER}, RED, 2},
        {"anim layer", {"DisplayAnimFrame", {3, 0, 0, 2}}, {1, LAYER, 2}, RED, 1},
        {"BGPic part layer", {"DisplayBGPicPart", {4, 0, 0, 32, 32, 0, 0}}, {1, LAYER}, BLUE, 1},
    };
    for (const Kind &k : kinds)
        for (const char *select : {"SelectMask", "SelectAlphaChannel"}) {
            const std::string what = std::string(select) + " of a " + k.what;
            // The mask mode and alpha intensity reach the drawing as they do in the player.
            ASSERT_EQ(AddSetTagHandler(GraphicsSetTagHandler), 0);
            ASSERT_EQ(AddGetTagHandler(GraphicsGetTagHandler), 0);
            d = OpenDisplay(64, 64);
            ASSERT_TRUE(d && d->backBuffer);
            ASSERT_EQ(Call("EnableLayers", {}), 0);
            ASSERT_EQ(Call("CreateBrush", {1, 32, 32, RED}), 0);
            ASSERT_EQ(Call("CreateAnim", {3, 1, 32, 16, 2, 1}), 0);
            ASSERT_EQ(Call("CreateBGPic", {4, 64, 48, BLUE}), 0);
            ASSERT_EQ(Call(k.show.name, k.show.args), 0) << what;
            ASSERT_EQ(Call(select, k.id), 0) << what;
            ASSERT_EQ(Call("SetFillStyle", {1}), 0);
            ASSERT_EQ(Call("SetMaskMode", {1}), 0);
            ASSERT_EQ(Call("SetAlphaIntensity", {0}), 0);
            EXPECT_EQ(Call("Box", {0, 0, 8, 8, WHITE}), 0) << what;
            EXPECT_EQ(Call("EndSelect", {}), 0) << what;
            EXPECT_EQ(d->outputType, (uint32_t)OBJTYPE_DISPLAY) << what;
            EXPECT_EQ(Count(), 1) << what;
            EXPECT_EQ(Back(2 * k.scale, 2 * k.scale), 0u) << what;
            EXPECT_EQ(Back(10 * k.scale, 10 * k.scale), k.rgb) << what;
            EXPECT_EQ(Back(20 * k.scale, 12 * k.scale), k.rgb) << what;
            BrushNode *brush = Brush(1);
            AnimNode *anim = nullptr;
            ASSERT_EQ(FindAnim({3, nullptr}, &anim, 0), 0);
            BGPicNode *bgpic = BGPic(4);
            EXPECT_TRUE(brush && !brush->mask && !brush->alpha) << what;
            EXPECT_TRUE(!anim->masks[1] && !anim->alphas[1]) << what;
            EXPECT_TRUE(bgpic && !bgpic->mask && !bgpic->alpha) << what;
            ASSERT_NO_FATAL_FAILURE(Restart());
        }
}

}  // namespace
