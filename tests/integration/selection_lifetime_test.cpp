// What drawing goes into while an object is selected as the output stays alive and in bounds,
// whatever the commands that free objects or claim their ids do meanwhile: after each command
// the display's output planes and the selection's planes are planes of live objects, the
// selected node is still listed, and the selection's clip region fits it. Each selection kind
// (brush, its mask, its alpha channel, both at once, an anim frame and its mask, a BGPic's source
// images, a layer) meets the claims and failing copies of every kind of object.
#include <set>
#include <string>
#include <vector>

#include "display/clipregion.h"
#include "display/graphics.h"
#include "display/sprite.h"
#include "pictures/anim.h"
#include "tests/integration/wiring_fixture.h"

namespace {

enum { BGPIC = 1, BRUSH = 3, ANIM = 4, LAYER = 22, SPRITE = 32, COMBO = 1 };

struct Step {
    const char *name;
    std::vector<Arg> args;
};

std::string Describe(const Step &s)
{
    std::string text = s.name;
    for (const Arg &a : s.args) text += " " + (a.kind == Arg::NUM ? std::to_string((long long)a.num) : "?");
    return text;
}

// Every plane some object owns or a display draws from.
std::set<const void *> LivePlanes()
{
    std::set<const void *> live;
    auto add = [&](const void *p) {
        if (p) live.insert(p);
    };
    for (BrushNode *b = BrushList; b; b = b->next) {
        add(b->bitmap);
        add(b->mask);
        add(b->alpha);
    }
    for (AnimNode *a = AnimList; a; a = a->next)
        for (int32_t i = 0; i < a->frameCount; i++) {
            if (a->bitmaps) add(a->bitmaps[i]);
            if (a->masks) add(a->masks[i]);
            if (a->alphas) add(a->alphas[i]);
        }
    for (SpriteNode *s = SpriteList; s; s = s->next)
        for (int32_t i = 0; i < s->frameCount && s->bitmaps; i++) {
            add(s->bitmaps[i]);
            if (s->masks) add(s->masks[i]);
            if (s->alphas) add(s->alphas[i]);
        }
    for (BGPicNode *b = BGPicList; b; b = b->next) {
        for (const void *p : {(const void *)b->bitmap, (const void *)b->mask, (const void *)b->alpha,
                              (const void *)b->sourceBitMap, (const void *)b->sourceMask, (const void *)b->sourceAlpha,
                              (const void *)b->shownBitMap, (const void *)b->shownMask, (const void *)b->shownAlpha})
            add(p);
        if (!b->layers.first) continue;
        for (ListNode *n = b->layers.first; n->succ; n = n->succ) {
            const kvLayer *l = (const kvLayer *)n;
            for (const LayerState *s : {l->sourceState, l->transformedState, l->drawnState})
                if (s) {
                    add(s->bitmap);
                    add(s->mask);
                    add(s->alpha);
                }
        }
    }
    for (DisplayRecord *d = DisplayList; d; d = d->next) {
        add(d->displayBitMap);
        add(d->backBuffer);
        add(d->doubleBufferBitMap);
    }
    return live;
}

template <class Node> bool InList(Node *head, const void *node)
{
    for (Node *n = head; n; n = n->next)
        if (n == node) return true;
    return false;
}

bool NodeListed(const BGPicNode *sel)
{
    const void *node = sel->selectionSource;
    switch (sel->selectionKind) {
    case BRUSH: return InList(BrushList, node);
    case ANIM: return InList(AnimList, node);
    case BGPIC: return InList(BGPicList, node);
    case LAYER:
        for (BGPicNode *b = BGPicList; b; b = b->next)
            if (GetLayerIndex(b, (const kvLayer *)node)) return true;
        return false;
    default: return true;
    }
}

struct SelectionLifetime : WiringTest {
    void MakeObjects()
    {
        d = OpenDisplay(160, 120);
        ASSERT_TRUE(d);
        ASSERT_EQ(Call("CreateBrush", {1, 32, 24, 0xFF0000, Arg({{"mask", 1}})}), 0);
        ASSERT_EQ(Call("CreateBrush", {2, 16, 16, 0x00FF00}), 0);
        ASSERT_EQ(Call("CreateAnim", {1, 1, 16, 12, 2, 2}), 0);
        ASSERT_EQ(Call("CreateBGPic", {2, 64, 48, 0x0000FF}), 0);
        ASSERT_EQ(Call("CreateSprite", {1, BRUSH, 1}), 0);
        ASSERT_EQ(Call("CreateSprite", {2, SPRITE, 1}), 0);
        ASSERT_EQ(Call("CreateClipRegion", {1, 14, 0, 0, 60, 40}), 0);
    }
    // What of the current output is gone or out of bounds: empty when all is well.
    std::string DeadOutput()
    {
        const std::set<const void *> live = LivePlanes();
        auto dead = [&](const void *p) { return p && !live.count(p); };
        std::string problems;
        if (dead(d->outputBitMap)) problems += " output bitmap;";
        if (dead(d->outputMask)) problems += " output mask;";
        if (dead(d->outputAlpha)) problems += " output alpha channel;";
        const BGPicNode *sel = d->selection;
        if (!sel || CurrentPicture != sel) return problems;
        if (dead(sel->bitmap) || dead(sel->mask) || dead(sel->alpha)) problems += " selected planes;";
        if (!NodeListed(sel)) problems += " selected object;";
        if (const ClipRegionNode *r = sel->clipRegion)
            if ((int64_t)r->x + r->width > sel->width || (int64_t)r->y + r->height > sel->height)
                problems += " clip region larger than the selection;";
        return problems;
    }
};

TEST_F(SelectionLifetime, ClaimsAndFailedCopiesLeaveTheOutputAlive)
{
    const std::vector<Step> selections = {
        {"SelectBrush", {1}},
        {"SelectMask", {1}},
        {"SelectAlphaChannel", {2}},
        {"SelectBrush", {1, COMBO}},
        {"SelectAnim", {1, 2}},
        {"SelectMask", {1, ANIM, 1}},
        {"SelectAlphaChannel", {1, ANIM, 2}},
        {"SelectBGPic", {2, 0}},
        {"SelectBGPic", {2, COMBO}},
        {"SelectLayer", {1}},
    };
    // Failing copies first, then claims by creating and copying commands, then frees.
    const std::vector<Step> claims = {
        {"CopyBrush", {9, 1}},
        {"CopyAnim", {9, 1}},
        {"CopyBGPic", {9, 2}},
        {"CopySprite", {9, 1}},
        {"CreateSprite", {1, BRUSH, 9}},
        {"CreateSprite", {3, ANIM, 1}},
        {"CopyBrush", {2, 1}},
        {"GetAnimFrame", {1, 1, 1}},
        {"ConvertToBrush", {SPRITE, 1, 1}},
        {"CreateBrush", {1, 8, 8, 0xFF}},
        {"CreateAnim", {1, 2, 8, 8, 2, 2}},
        {"ScaleAnim", {1, 4, 4}},
        {"ModifyAnimFrames", {1, -1}},
        {"CreateBGPic", {2, 8, 8, 0xFF}},
        {"ScaleBGPic", {2, 4, 4}},
        {"CopySprite", {2, 1}},
        {"FreeSprite", {3}},
        {"FreeAnim", {1}},
        {"FreeBGPic", {2}},
        {"FreeBrush", {1}},
        {"FreeBrush", {2}},
    };
    for (const Step &select : selections) {
        const std::string what = Describe(select);
        MakeObjects();
        if (select.name == std::string("SelectLayer")) {
            ASSERT_EQ(Call("EnableLayers", {}), 0);
            ASSERT_EQ(Call("DisplayBrush", {1, 0, 0}), 0);
        }
        // A region set on a larger output first.
        ASSERT_EQ(Call("SelectBGPic", {2, 0}), 0);
        ASSERT_EQ(Call("SetClipRegion", {1}), 0);
        ASSERT_EQ(Call("EndSelect", {}), 0);
        ASSERT_EQ(Call(select.name, select.args), 0) << what;
        EXPECT_EQ(DeadOutput(), "") << what;
        for (const Step &claim : claims) {
            Call(claim.name, claim.args);
            const std::string problems = DeadOutput();
            if (!problems.empty()) {
                ADD_FAILURE() << what << ", then " << Describe(claim) << ":" << problems;
                break;
            }
            Call("Box", {0, 0, 300, 300, 0xFF00});
        }
        EXPECT_EQ(Call("EndSelect", {}), 0) << what;
        CloseAllLibraries(L);
        lua_close(L);
        FreeRuntime();
        ASSERT_NO_FATAL_FAILURE(WiringTest::SetUp());
    }
}

// An object drawn while its own bitmap, mask or alpha channel is the selected output, before
// anything else went into the selection: the first drawing prepares the target, which makes the
// missing plane and frees the other one (a new alpha channel replaces the object's mask, or the
// other way round). That must not pull the planes from under the drawing. A brush or anim frame
// ends the selection and shows on the display; a BGPic's part goes into its own selected planes;
// a sprite made of the selected brush is refused with the selection's error.
TEST_F(SelectionLifetime, DrawingTheSelectedObjectItself)
{
    enum Source { BRUSHSRC, ANIMSRC, BGPICSRC, SPRITESRC };
    enum Part { BITMAP, MASK, ALPHA };
    const char *const sourceNames[] = {"brush", "anim frame", "BGPic part", "sprite"};
    const char *const partNames[] = {"bitmap", "mask", "alpha channel"};
    const int spriteErrors[] = {1082, 1147, 1167};
    for (int layers = 0; layers <= 1; layers++)
        for (Source source : {BRUSHSRC, ANIMSRC, BGPICSRC, SPRITESRC})
            for (Part part : {BITMAP, MASK, ALPHA}) {
                const std::string what = std::string(sourceNames[source]) + ", its " + partNames[part] +
                                         " selected, layers " + (layers ? "on" : "off");
                d = OpenDisplay(64, 64);
                ASSERT_TRUE(d);
                if (layers) {
                    ASSERT_EQ(Call("EnableLayers", {}), 0);
                }
                // The object has the plane the selection does not ask for.
                const char *own = part == MASK ? "alphachannel" : "mask";
                ASSERT_EQ(Call("CreateBrush", {2, 96, 32, 0x00FF00, Arg({{own, 1}})}), 0) << what;
                const int frame = layers ? 2 : 1;
                std::vector<Arg> id = {2};
                const char *selectBitmap = "SelectBrush";
                if (source == ANIMSRC) {
                    ASSERT_EQ(Call("CreateAnim", {3, 2, 4, 4, 2, 2}), 0);
                    id = {3, ANIM, frame};
                    selectBitmap = "SelectAnim";
                } else if (source == BGPICSRC) {
                    ASSERT_EQ(Call("BrushToBGPic", {2, 4}), 0);
                    // A red first column, so that a part drawn over itself shows how it was read.
                    ASSERT_EQ(Call("SelectBGPic", {4, 0}), 0);
                    ASSERT_EQ(Call("Box", {0, 0, 1, 32, 0xFF0000}), 0);
                    ASSERT_EQ(Call("EndSelect", {}), 0);
                    id = {4, BGPIC};
                    selectBitmap = "SelectBGPic";
                } else if (source == SPRITESRC) {
                    ASSERT_EQ(Call("CreateSprite", {5, BRUSH, 2}), 0);
                }
                std::vector<Arg> selectArgs = id;
                if (part == BITMAP) selectArgs = source == ANIMSRC ? std::vector<Arg>{3, frame}
                                                 : source == BGPICSRC ? std::vector<Arg>{4, 0}
                                                                      : std::vector<Arg>{2};
                const char *select = part == BITMAP ? selectBitmap : part == MASK ? "SelectMask" : "SelectAlphaChannel";
                ASSERT_EQ(Call(select, selectArgs), 0) << what;
                const uint32_t selectedType = d->outputType;

                int code = 0;
                if (source == BRUSHSRC) code = Call("DisplayBrush", {2, 0, 0});
                else if (source == ANIMSRC) code = Call("DisplayAnimFrame", {3, 0, 0, frame});
                // The part lands on the area it comes from, shifted by a pixel.
                else if (source == BGPICSRC) code = Call("DisplayBGPicPart", {4, 0, 0, 80, 16, 1, 1});
                else code = Call("DisplaySprite", {5, 0, 0});

                if (source == BRUSHSRC || source == ANIMSRC) {
                    EXPECT_EQ(code, 0) << what;
                    EXPECT_EQ(d->outputType, (uint32_t)OBJTYPE_DISPLAY) << what;
                    EXPECT_EQ(d->layersEnabled, layers) << what;
                    ASSERT_EQ(Call("ReadPixel", {1, 1}), 0) << what;
                    ASSERT_EQ(results.size(), 1u) << what;
                    EXPECT_EQ((uint32_t)results[0], 0x00FF00u) << what;
                } else if (source == BGPICSRC) {
                    EXPECT_EQ(code, 0) << what;
                    EXPECT_EQ(d->outputType, selectedType) << what;
                    BGPicNode *b = nullptr;
                    ASSERT_EQ(GetBGPicNode({4, nullptr}, &b, 0), 0) << what;
                    EXPECT_EQ(b->sourceMask != nullptr, part != ALPHA) << what;
                    EXPECT_EQ(b->sourceAlpha != nullptr, part == ALPHA) << what;
                    // Drawn from the part as it was: the red column moves by one pixel, no further.
                    EXPECT_EQ(ReadBitMapPixel(b->sourceBitMap, 1, 5, 0), part == BITMAP ? 0xFF0000u : 0x00FF00u)
                        << what;
                    EXPECT_EQ(ReadBitMapPixel(b->sourceBitMap, 2, 5, 0), 0x00FF00u) << what;
                    EXPECT_EQ(DeadOutput(), "") << what;
                } else {
                    EXPECT_EQ(code, spriteErrors[part]) << what;
                    EXPECT_EQ(d->outputType, selectedType) << what;
                }
                if (d->outputType != OBJTYPE_DISPLAY) {
                    EXPECT_EQ(Call("EndSelect", {}), 0) << what;
                }
                CloseAllLibraries(L);
                lua_close(L);
                FreeRuntime();
                ASSERT_NO_FATAL_FAILURE(WiringTest::SetUp());
            }
}

}  // namespace
