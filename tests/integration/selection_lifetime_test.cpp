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

}  // namespace
