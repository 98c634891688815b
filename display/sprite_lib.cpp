// The sprite library: its nine commands, its open function and GetAttribute's answers for
// sprites.
#include <cstring>

#include "display/bgpic.h"
#include "display/display.h"
#include "display/graphics.h"
#include "display/sprite.h"
#include "gfx/kernels.h"
#include "gfx/scale.h"
#include "pictures/anim.h"
#include "pictures/anim_build.h"
#include "pictures/brush.h"
#include "pictures/display_object.h"
#include "pictures/picture_flip.h"
#include "runtime/errors.h"
#include "runtime/libraries.h"
#include "runtime/memory.h"
#include "runtime/vm/api.h"
#include "runtime/vm/auxlib.h"

// The id a creating command makes: automatic for Nil (a handle word the record replaces), else
// the number. 1314 while the sprite of the number is locked: a creating command asks this before
// it looks at any source.
static int TargetSpriteId(uint32_t number, int isNil, ObjectId *id)
{
    // An automatic id gets number 0 and the placeholder handle 1; the record replaces this
    // non-zero handle with the node's address.
    id->number = isNil ? 0 : number;
    id->handle = isNil ? (void *)1 : nullptr;
    // Only a numbered target can be locked, so an automatic id skips the lock check.
    return isNil ? 0 : CheckSpriteUnlocked(*id);
}

// Frees the sprite of the target number, once the sources are found fit.
static int ClaimSpriteId(lua_State *L, int isNil, const ObjectId *id)
{
    // With report 0, a number that names no sprite is not an error, so creating under a fresh
    // number passes. A locked sprite still gives 1314.
    return isNil ? 0 : FreeSpriteIfUnlocked(L, *id, 0);
}

// Argument 2 picks the source kind: sprites to link, a brush cut into frames, or an anim. Each
// path fills an AnimBuildRequest and keeps the same order: check the target, look up the sources,
// free the old sprite of the number, then build.
static int CreateSprite(lua_State *L)
{
    CheckArgs(L, 3, 0);
    int isNil;
    uint32_t number = GetObjectIdOrNilArg(L, 1, &isNil);
    int type = GetIntArg(L, 2);
    int top = lua_gettop(L);
    AnimBuildRequest req;
    memset(&req, 0, sizeof req);
    req.targetKind = ANIMTARGET_SPRITE;
    // 0xFFFFFFFF means no transparent colour; only a brush source may set one.
    req.transparentColor = 0xFFFFFFFFu;
    ObjectId *sources = nullptr;
    ObjectId brushId = {};
    if (type == OBJTYPE_SPRITE) {
        // Every id is read once before the list is allocated: a bad one raises.
        for (int i = 3; i <= top; i++) GetObjectIdArg(L, i);
        // Arguments 3 to top are the sources, so top 5 gives three ids in a list of top - 2.
        sources = (ObjectId *)MemAlloc(sizeof(ObjectId) * (size_t)(top - 2), 1);
        if (!sources) return 1000;
        for (int i = 3; i <= top; i++) sources[i - 3] = GetObjectIdArg(L, i);
        req.sourceKind = ANIMSRC_SPRITES;
        req.sprites = sources;
        req.spriteCount = top - 2;
    } else if (type == OBJTYPE_BRUSH) {
        // The brush form takes at most seven more arguments: brush id, frame width and height,
        // frames, frames per row, and x and y.
        if (top > 9) return 1193;
        brushId = GetObjectIdArg(L, 3);
        req.sourceKind = ANIMSRC_PICTURE;
        // Any argument after the brush id turns on grid cutting. For example, top 4 (only a frame
        // width) sets grid to 1.
        req.grid = top > 3;
        req.frameWidth = GetOptIntArg(L, 4, 0);
        req.frameHeight = GetOptIntArg(L, 5, 0);
        req.frames = GetOptIntArg(L, 6, 0);
        req.framesPerRow = GetOptIntArg(L, 7, 0);
        req.x = GetOptIntArg(L, 8, 0);
        req.y = GetOptIntArg(L, 9, 0);
    } else if (type == OBJTYPE_ANIM) {
        // The anim form takes only the anim id and completes here, in the same order as the other
        // paths.
        if (top > 3) return 1193;
        ObjectId animId = GetObjectIdArg(L, 3);
        AnimNode *anim;
        int code = TargetSpriteId(number, isNil, &req.targetId);
        if (!code) code = FindAnim(animId, &anim, 0);
        if (!code) code = ClaimSpriteId(L, isNil, &req.targetId);
        if (!code) code = BuildSpriteFromAnim(&req.targetId, animId);
        if (code) return code;
        return PushNewObjectHandle(L, isNil, req.targetId);
    } else {
        // Any other object type is a wrong usage.
        return 1055;
    }
    // A missing or unfit source frees nothing. Sprite sources are looked up again once the old
    // sprite of the number is gone, so that no link is made to it.
    int code = TargetSpriteId(number, isNil, &req.targetId);
    if (!code && type == OBJTYPE_BRUSH) {
        BrushNode *brush;
        code = GetBrushNode(brushId, &brush, BRUSH_NOVECTOR);
        if (!code) {
            req.bitmap = brush->bitmap;
            req.mask = brush->mask;
            req.alpha = brush->alpha;
            req.sourceWidth = brush->width;
            req.sourceHeight = brush->height;
            // A brush colour is taken only when the brush has a mask and its colour is neither -1
            // nor the created marker.
            if (brush->mask && brush->transparentColor != -1 && brush->transparentColor != BRUSH_TRANSPARENT_CREATED)
                req.transparentColor = (uint32_t)brush->transparentColor;
        }
    } else if (!code) {
        // The sprite sources are checked while the old sprite of the number still exists, so an
        // unfit list frees nothing.
        code = CheckSpriteLinkSources(req.sprites, req.spriteCount, nullptr, nullptr);
    }
    if (!code) code = ClaimSpriteId(L, isNil, &req.targetId);
    if (!code) code = BuildAnim(L, &req);
    // Only the id list is freed here; it is freed on every path that reaches this point.
    MemFree(sources);
    if (code) return code;
    return PushNewObjectHandle(L, isNil, req.targetId);
}

static int LoadSprite(lua_State *L)
{
    CheckArgs(L, 2, 3);
    int isNil;
    ObjectId id = GetNewObjectIdArg(L, 1, &isNil);
    const char *file = luaL_checkstring(L, 2);
    // Argument 3 is passed on only when it is given; 0 stands for no options.
    int code = LoadAnimObject(L, ANIMTARGET_SPRITE, &id, file, lua_gettop(L) >= 3 ? 3 : 0);
    if (code) return code;
    return PushNewObjectHandle(L, isNil, id);
}

static int DisplaySprite(lua_State *L)
{
    CheckArgs(L, 3, 4);
    ObjectId id = GetObjectIdArg(L, 1);
    // Frame 0, the default, shows the next frame.
    int32_t x = GetIntArg(L, 2), y = GetIntArg(L, 3), frame = GetOptIntArg(L, 4, 0);
    // The display's output must allow sprites before anything is shown.
    int code = CheckSpriteOutput();
    if (code) return code;
    return ShowSpriteAt(L, id, x, y, frame);
}

static int RemoveSprite(lua_State *L)
{
    CheckArgs(L, 1, 1);
    ObjectId id = GetObjectIdArg(L, 1);
    int code = CheckSpriteOutput();
    if (code) return code;
    SpriteInstance *inst;
    // Only the instance on the current picture can be removed; a sprite that is not shown there
    // gives 1220 or 1325.
    if ((code = GetOnScreenSprite(id, &inst))) return code;
    return RemoveSpriteInstance(inst);
}

static int RemoveSprites(lua_State *L)
{
    CheckArgs(L, 0, 1);
    int keep = GetOptIntArg(L, 1, 0);
    int code = CheckSpriteOutput();
    if (code) return code;
    return RemoveAllSprites(keep);
}

static int FreeSprite(lua_State *L)
{
    CheckArgs(L, 1, 1);
    // Report 1 makes a missing id an error (1219 or 1041), unlike the silent free a creating
    // command uses.
    return FreeSpriteIfUnlocked(L, GetObjectIdArg(L, 1), 1);
}

// The sprite of argument 1 for a change of its frames: 1219/1041, 1314, 1227 while shown, 1228
// for a linked sprite or a source of one.
static int SpriteForChange(lua_State *L, SpriteNode **out)
{
    // GETSPRITE_FORCHANGE turns a locked sprite into 1314 before the shown and link checks.
    int code = GetSprite(GetObjectIdArg(L, 1), out, GETSPRITE_FORCHANGE);
    if (code) return code;
    if (IsSpriteShown(*out)) return 1227;
    if ((*out)->sources || IsSpriteSource(*out)) return 1228;
    return 0;
}

static int ScaleSprite(lua_State *L)
{
    CheckArgs(L, 3, 4);
    SpriteNode *s;
    int code = SpriteForChange(L, &s);
    if (code) return code;
    // Each size argument falls back to the current size, and the aspect rule may then derive one
    // side from the other.
    int32_t w = GetSizeArg(L, 2, s->width);
    int32_t h = GetSizeArg(L, 3, s->height);
    int smooth = GetOptIntArg(L, 4, 0);
    if ((code = ApplyKeepAspectRatio(s->width, s->height, &w, &h))) return code;
    // An unchanged size returns at once, so no frame is rebuilt.
    if (w == s->width && h == s->height) return 0;
    int32_t n = s->frameCount;
    // A sprite with no frame images yet only takes the new size.
    if (!s->bitmaps) {
        s->width = w;
        s->height = h;
        return 0;
    }
    BitMap **bitmaps = (BitMap **)MemAlloc(sizeof(BitMap *) * (size_t)n, 1);
    Mask **masks = (Mask **)MemAlloc(sizeof(Mask *) * (size_t)n, 1);
    AlphaChannel **alphas = (AlphaChannel **)MemAlloc(sizeof(AlphaChannel *) * (size_t)n, 1);
    code = bitmaps && masks && alphas ? 0 : 1000;
    // Scaling stops at the first frame that fails; the loop condition carries its code out.
    for (int32_t i = 0; i < n && !code; i++)
        code = ScaleBitMapTriple(s->bitmaps[i], s->masks[i], s->alphas[i], 0, 0, nullptr, s->width, s->height, w, h,
                                 smooth, &bitmaps[i], &masks[i], &alphas[i]);
    if (code) {
        // When an array could not be allocated, bitmaps may be null, so a count of 0 keeps the
        // free from reading entries. The old frames stay untouched.
        FreeSpriteFrames(bitmaps ? n : 0, bitmaps, masks, alphas, nullptr);
        return code;
    }
    // The old planes go only after every new frame exists, so a failure leaves the sprite
    // unchanged.
    FreeSpriteFrames(n, s->bitmaps, s->masks, s->alphas, nullptr);
    s->bitmaps = bitmaps;
    s->masks = masks;
    s->alphas = alphas;
    s->width = w;
    s->height = h;
    return 0;
}

static int FlipSprite(lua_State *L)
{
    CheckArgs(L, 2, 2);
    SpriteNode *s;
    int code = SpriteForChange(L, &s);
    if (code) return code;
    int direction = GetIntArg(L, 2);
    // A sprite without frame images flips nothing. Otherwise the loop stops at the first error and
    // returns its code.
    for (int32_t i = 0; i < s->frameCount && s->bitmaps && !code; i++)
        code = FlipPictureTriple(s->bitmaps[i], s->masks ? s->masks[i] : nullptr, s->alphas ? s->alphas[i] : nullptr,
                                 s->width, s->height, direction);
    return code;
}

static int CopySprite(lua_State *L)
{
    CheckArgs(L, 2, 2);
    ObjectId srcId = GetObjectIdArg(L, 1);
    int isNil;
    uint32_t number = GetObjectIdOrNilArg(L, 2, &isNil);
    // Copying a number onto itself, such as CopySprite(3, 3), is rejected. A handle source is not
    // compared.
    if (!isNil && !srcId.handle && srcId.number == number) return 1055;
    ObjectId id;
    SpriteNode *s;
    int code = TargetSpriteId(number, isNil, &id);
    // The first lookup makes a missing source fail before the target is freed.
    if (!code) code = GetSprite(srcId, &s, 0);
    // Freeing the target may free the source too (a link made from it): looked up again after.
    if (!code) code = ClaimSpriteId(L, isNil, &id);
    if (!code) code = GetSprite(srcId, &s, 0);
    if (code) return code;
    int32_t n = s->frameCount;
    // A linked source is copied as a new link to the same sources, with no frame images.
    if (s->sources) {
        int32_t count = 0;
        while (s->sources[count]) count++;
        // Count + 1 slots leave room for the terminating entry.
        SpriteNode **sources = (SpriteNode **)MemAlloc(sizeof(SpriteNode *) * (size_t)(count + 1), 1);
        if (!sources) return 1000;
        memcpy(sources, s->sources, sizeof(SpriteNode *) * (size_t)count);
        code = AddSpriteRecord(&id, s->width, s->height, n, s->transparentColor, nullptr, nullptr, nullptr, nullptr,
                               0, sources, nullptr);
        // A failed add takes nothing, so the list is freed here.
        if (code) MemFree(sources);
        return code ? code : PushNewObjectHandle(L, isNil, id);
    }
    BitMap **bitmaps = (BitMap **)MemAlloc(sizeof(BitMap *) * (size_t)n, 1);
    Mask **masks = (Mask **)MemAlloc(sizeof(Mask *) * (size_t)n, 1);
    AlphaChannel **alphas = (AlphaChannel **)MemAlloc(sizeof(AlphaChannel *) * (size_t)n, 1);
    code = bitmaps && masks && alphas ? 0 : 1000;
    for (int32_t i = 0; i < n && !code; i++)
        code = CutBitMapRegion(s->bitmaps[i], s->masks[i], s->alphas[i], 0, 0, s->width, s->height, &bitmaps[i],
                               &masks[i], &alphas[i]);
    if (!code)
        code = AddSpriteRecord(&id, s->width, s->height, n, s->transparentColor, bitmaps, masks, alphas, nullptr, 0,
                               nullptr, nullptr);
    if (code) {
        // Neither an allocation failure nor a failed add has taken the copies, so they are freed
        // here.
        FreeSpriteFrames(bitmaps ? n : 0, bitmaps, masks, alphas, nullptr);
        return code;
    }
    return PushNewObjectHandle(L, isNil, id);
}

int SpriteAttribute(lua_State *L, int attribute)
{
    // The count needs no sprite id; every other attribute reads the id from argument 2.
    if (attribute == ATTR_COUNT) {
        lua_pushnumber(L, CountSprites());
        return 1;
    }
    SpriteNode *s;
    ObjectId id = GetObjectIdArg(L, 2);
    int code = GetSprite(id, &s, 0);
    if (code) return code;
    SpriteInstance *inst = nullptr;
    BitMap *bm = nullptr;
    Mask *mask = nullptr;
    AlphaChannel *alpha = nullptr;
    switch (attribute) {
    case ATTR_WIDTH: lua_pushnumber(L, s->width); return 1;
    case ATTR_HEIGHT: lua_pushnumber(L, s->height); return 1;
    case ATTR_TRANSPARENTCOLOR: lua_pushnumber(L, s->transparentColor); return 1;
    // Attribute 11 answers the frame count.
    case 11: lua_pushnumber(L, s->frameCount); return 1;
    case ATTR_XPOS:
    case ATTR_YPOS:
    case 12:
        // The position attributes and 12 need the sprite shown on the current picture; 12 answers
        // the instance's 1-based frame.
        if ((code = GetOnScreenSprite(id, &inst))) return code;
        lua_pushnumber(L, attribute == ATTR_XPOS ? inst->x : attribute == ATTR_YPOS ? inst->y : inst->frame);
        return 1;
    case ATTR_HASMASK:
    case ATTR_HASALPHA:
        // Mask and alpha are judged from frame 0 alone; a linked sprite answers from its first
        // source.
        GetSpriteFrame(s, 0, &bm, &mask, &alpha);
        lua_pushnumber(L, attribute == ATTR_HASMASK ? mask != nullptr : alpha != nullptr);
        return 1;
    // Attribute 23 answers 1 when the sprite is shown on the current picture and 0 otherwise,
    // never an error.
    case 23: lua_pushnumber(L, GetOnScreenSprite(id, &inst) == 0); return 1;
    // Any attribute not handled here gives 1080.
    default: return 1080;
    }
}

// The picture of a sprite frame (0-based) for ConvertToBrush and GetBrushLink: the sprite's own
// planes (a linked sprite's from its source), which the caller copies at once.
static int SpritePictureSource(lua_State *L, ObjectId id, int32_t frame, BitMap **bitmap, Mask **mask,
                               AlphaChannel **alpha, int32_t *width, int32_t *height, int *owned)
{
    SpriteNode *s;
    int code = GetSprite(id, &s, 0);
    if (code) return code;
    // Frames are 0-based here: a three-frame sprite accepts 0 to 2, and anything else gives 1094.
    if (frame < 0 || frame >= s->frameCount) return 1094;
    if (!GetSpriteFrame(s, frame, bitmap, mask, alpha) || !*bitmap) return 1094;
    *width = s->width;
    *height = s->height;
    *owned = 0;
    return 0;
}

// The null entry ends the table for both registrations below.
static const luaL_reg SpriteCommands[] = {
    {"CreateSprite", CreateSprite},
    {"LoadSprite", LoadSprite},
    {"DisplaySprite", DisplaySprite},
    {"RemoveSprite", RemoveSprite},
    {"RemoveSprites", RemoveSprites},
    {"FreeSprite", FreeSprite},
    {"ScaleSprite", ScaleSprite},
    {"FlipSprite", FlipSprite},
    {"CopySprite", CopySprite},
    {nullptr, nullptr},
};

int OpenSpriteLib(lua_State *L)
{
    luaL_openlib(L, nullptr, SpriteCommands, 0);
    // The same table is registered under "sprite", and a failure there stops the open before the
    // providers are set.
    int code = RegisterCommandTable(SpriteCommands, "sprite");
    if (code) return code;
    // GetAttribute for sprites and the sprite picture source are routed to the functions above.
    SetAttributeProvider(OBJTYPE_SPRITE, SpriteAttribute);
    SetObjectPictureSource(PICSOURCE_SPRITE, SpritePictureSource);
    return 0;
}
