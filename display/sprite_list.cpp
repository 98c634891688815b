// The sprite list: adding, looking up and freeing sprites, their frame images, and building the
// images of sprites that were loaded before a display existed.
#include "display/sprite.h"

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/settings.h"

// Head of the singly linked sprite list. AddSpriteRecord appends at the tail, so the list keeps
// creation order, and every lookup, count and free walks it from here.
SpriteNode *SpriteList = nullptr;

static int ConvertOneSprite(SpriteNode *s);

// Returns the first sprite whose id matches, in list order. Sprites marked beingFreed are passed
// over unless flags contains GETSPRITE_FREED.
static SpriteNode *FindSprite(ObjectId id, int flags)
{
    for (SpriteNode *s = SpriteList; s; s = s->next) {
        if (s->beingFreed && !(flags & GETSPRITE_FREED)) continue;
        if (ObjectIdMatches(s->id, id)) return s;
    }
    return nullptr;
}

// Returns 0 with *out set, or an error code with *out untouched. A miss gives 1041 when the id
// carries a handle; otherwise it records the id number through SetErrorNumber and gives 1219. With
// GETSPRITE_FORCHANGE a locked sprite gives 1314, checked only after any pending conversion, so a
// locked sprite may still have its images built here.
int GetSprite(ObjectId id, SpriteNode **out, int flags)
{
    SpriteNode *found = FindSprite(id, flags);
    if (!found) {
        if (id.handle) return 1041;
        SetErrorNumber((long)id.number);
        return 1219;
    }
    // A sprite loaded while the declared objects were made gets its images at first use when
    // nobody built them yet.
    if (found->pendingFrames && !RuntimeSettings.preproc) {
        int code = ConvertOneSprite(found);
        // A failed conversion leaves pendingFrames in place, so the next lookup tries again.
        if (code) return code;
    }
    if ((flags & GETSPRITE_FORCHANGE) && found->locked) return 1314;
    *out = found;
    return 0;
}

// Fills the three plane pointers for one frame and returns 1, or returns 0 and leaves them as they
// were. A sprite with a null-terminated sources array numbers its frames through its sources in
// order: with sources of 3 and 5 frames, frame 4 maps to frame 1 of the second source and frame 8
// maps to none.
int GetSpriteFrame(const SpriteNode *s, int32_t frame, BitMap **bitmap, Mask **mask, AlphaChannel **alpha)
{
    if (frame < 0) return 0;
    if (s->sources) {
        for (SpriteNode **src = s->sources; *src; src++) {
            if (frame < (*src)->frameCount) return GetSpriteFrame(*src, frame, bitmap, mask, alpha);
            frame -= (*src)->frameCount;
        }
        return 0;
    }
    // Frames still pending have no bitmaps yet, so they count as missing.
    if (frame >= s->frameCount || !s->bitmaps) return 0;
    *bitmap = s->bitmaps[frame];
    *mask = s->masks ? s->masks[frame] : nullptr;
    *alpha = s->alphas ? s->alphas[frame] : nullptr;
    return 1;
}

// Appends a new node that takes the passed arrays as its own; FreeSpriteRec or FreeAllSprites
// frees them later. Returns 1000 when the node cannot be allocated.
int AddSpriteRecord(ObjectId *id, int32_t width, int32_t height, int32_t frameCount, uint32_t transparentColor,
                    BitMap **bitmaps, Mask **masks, AlphaChannel **alphas, uint32_t **pendingFrames,
                    int32_t pendingAlpha, SpriteNode **sources, SpriteNode **out)
{
    SpriteNode *s = (SpriteNode *)MemAlloc(sizeof(SpriteNode), 1);
    if (!s) return 1000;
    s->id = *id;
    // A nonzero handle is replaced by the node's own address, both in the node and in the caller's
    // id.
    if (id->handle) s->id.handle = id->handle = s;
    s->width = width;
    s->height = height;
    s->frameCount = frameCount;
    s->transparentColor = transparentColor;
    s->bitmaps = bitmaps;
    s->masks = masks;
    s->alphas = alphas;
    s->pendingFrames = pendingFrames;
    s->pendingAlpha = pendingAlpha;
    s->sources = sources;
    SpriteNode **link = &SpriteList;
    while (*link) link = &(*link)->next;
    *link = s;
    if (out) *out = s;
    return 0;
}

int CountSprites(void)
{
    int n = 0;
    for (SpriteNode *s = SpriteList; s; s = s->next) n++;
    return n;
}

// count is the number of per-frame entries to free. A null array is skipped for every frame, and
// each array is freed after its entries.
void FreeSpriteFrames(int32_t count, BitMap **bitmaps, Mask **masks, AlphaChannel **alphas, uint32_t **pending)
{
    for (int32_t i = 0; i < count; i++) {
        if (bitmaps) FreeBitMap(bitmaps[i]);
        if (masks) FreeMask(masks[i]);
        if (alphas) FreeAlphaChannel(alphas[i]);
        if (pending) MemFree(pending[i]);
    }
    MemFree(bitmaps);
    MemFree(masks);
    MemFree(alphas);
    MemFree(pending);
}

// Nonzero when sprite appears in link's null-terminated sources array.
static int HasSource(const SpriteNode *link, const SpriteNode *sprite)
{
    if (!link->sources) return 0;
    for (SpriteNode **src = link->sources; *src; src++)
        if (*src == sprite) return 1;
    return 0;
}

int IsSpriteSource(const SpriteNode *sprite)
{
    for (SpriteNode *s = SpriteList; s; s = s->next)
        if (HasSource(s, sprite)) return 1;
    return 0;
}

// Takes the node out of the list without freeing it; a node not in the list leaves the list
// unchanged.
static void Unlink(SpriteNode *sprite)
{
    for (SpriteNode **link = &SpriteList; *link; link = &(*link)->next) {
        if (*link == sprite) {
            *link = sprite->next;
            return;
        }
    }
}

// A link sprite frees only its sources array and its node, since the frames it shows belong to its
// sources.
void FreeSpriteRec(lua_State *L, SpriteNode *sprite)
{
    Unlink(sprite);
    RemoveSpriteEverywhere(sprite);
    if (sprite->sources) {
        MemFree(sprite->sources);
        MemFree(sprite);
        return;
    }
    // Links made from this sprite would point at freed frames: they go first.
    for (;;) {
        SpriteNode *link = SpriteList;
        while (link && !HasSource(link, sprite)) link = link->next;
        if (!link) break;
        FreeSpriteRec(L, link);
    }
    FreeSpriteFrames(sprite->frameCount, sprite->bitmaps, sprite->masks, sprite->alphas, sprite->pendingFrames);
    MemFree(sprite);
}

// Returns 1314 only when a matching sprite that is not being freed is locked; a missing sprite
// gives 0.
int CheckSpriteUnlocked(ObjectId id)
{
    const SpriteNode *s = FindSprite(id, 0);
    return s && s->locked ? 1314 : 0;
}

// Lookup errors are returned only when report is nonzero, so a missing sprite otherwise gives 0. A
// locked sprite always gives 1314 and is kept.
int FreeSpriteIfUnlocked(lua_State *L, ObjectId id, int report)
{
    SpriteNode *s;
    int code = GetSprite(id, &s, 0);
    if (code) return report ? code : 0;
    if (s->locked) return 1314;
    FreeSpriteRec(L, s);
    return 0;
}

// Unlike FreeSpriteRec, this does not call RemoveSpriteEverywhere.
void FreeAllSprites(lua_State *L)
{
    // Links first, so that no source is freed under a link.
    for (int pass = 0; pass < 2; pass++) {
        SpriteNode **link = &SpriteList;
        while (*link) {
            SpriteNode *s = *link;
            // Pass 0 skips sprites without sources, and pass 1 skips those with sources.
            if ((pass == 0) != (s->sources != nullptr)) {
                link = &s->next;
                continue;
            }
            *link = s->next;
            MemFree(s->sources);
            FreeSpriteFrames(s->frameCount, s->bitmaps, s->masks, s->alphas, s->pendingFrames);
            MemFree(s);
        }
    }
}

// Bitmap and mask (key colour) or alpha channel (alpha byte) of each ARGB frame.
static int ConvertOneSprite(SpriteNode *s)
{
    // All three arrays are built before the sprite is touched, so a failure at any frame leaves
    // pendingFrames as they were. Only on success are the pending words freed and the new arrays
    // installed.
    int32_t n = s->frameCount, w = s->width, h = s->height;
    BitMap **bitmaps = (BitMap **)MemAlloc(sizeof(BitMap *) * (size_t)n, 1);
    Mask **masks = (Mask **)MemAlloc(sizeof(Mask *) * (size_t)n, 1);
    AlphaChannel **alphas = (AlphaChannel **)MemAlloc(sizeof(AlphaChannel *) * (size_t)n, 1);
    if (!bitmaps || !masks || !alphas) {
        FreeSpriteFrames(0, bitmaps, masks, alphas, nullptr);
        return 1000;
    }
    // With pendingAlpha the key is -1 and no mask is made, because transparency then comes from
    // the top byte of each word instead of a key colour.
    int32_t key = s->pendingAlpha ? -1 : (int32_t)s->transparentColor;
    for (int32_t i = 0; i < n; i++) {
        const uint32_t *words = s->pendingFrames[i];
        if (BitMapFromARGB(words, key, w, h, w, &bitmaps[i], key == -1 ? nullptr : &masks[i])) goto fail;
        if (!s->pendingAlpha) continue;
        alphas[i] = AllocAlphaChannel(w, h, 0);
        if (!alphas[i]) goto fail;
        // Input rows are w words apart, and output rows are bytesPerRow bytes apart; the word
        // 0x80FF0000, for example, gives alpha 0x80.
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                alphas[i]->pixels[y * alphas[i]->bytesPerRow + x] = (uint8_t)(words[y * w + x] >> 24);
    }
    FreeSpriteFrames(n, nullptr, nullptr, nullptr, s->pendingFrames);
    s->pendingFrames = nullptr;
    s->bitmaps = bitmaps;
    s->masks = masks;
    s->alphas = alphas;
    return 0;
fail:
    FreeSpriteFrames(n, bitmaps, masks, alphas, nullptr);
    return 1000;
}

// Converts every pending sprite in list order and stops at the first error; sprites converted
// before it keep their new images.
int ConvertSpriteFrames(void)
{
    for (SpriteNode *s = SpriteList; s; s = s->next) {
        if (!s->pendingFrames) continue;
        int code = ConvertOneSprite(s);
        if (code) return code;
    }
    return 0;
}
