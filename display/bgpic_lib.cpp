// The bgpic library: fourteen commands that create, load, show, scale, convert, copy and free
// BGPics and select them for off-screen drawing.
#include <cstring>

#include "display/bgpic.h"
#include "display/bgpic_commands.h"
#include "display/display.h"
#include "display/output_select.h"
#include "gfx/blit.h"
#include "gfx/scale.h"
#include "pictures/brush.h"
#include "pictures/display_object.h"
#include "runtime/errors.h"
#include "runtime/libraries.h"
#include "runtime/vm/api.h"
#include "runtime/vm/auxlib.h"

// Error codes the commands return; bad sizes give 1218 except in CreateBGPic, which gives 1055 for
// them.
enum {
    ERR_NOMEM = 1000, ERR_WRONGUSAGE = 1055, ERR_BADSIZE = 1218, ERR_SHOWNSIZE = 1366, ERR_SELECTED = 1378,
    ERR_VECTORBRUSH = 1391, ERR_VECTORBGPIC = 1392
};

// Clears the way for a new BGPic under a numbered id: with a number, any BGPic already under it is
// freed non-strictly, so a missing one is no error but a locked or selected one stops the command;
// with nil an automatic handle is coming and nothing is freed.
int FreeOlderBGPic(lua_State *L, ObjectId id, int isNil)
{
    return isNil ? 0 : FreeBGPicObject(L, id, 0);
}

// The raw 32-bit word of the number; colour callers mask it with 0xFFFFFF so only the RGB part is
// kept.
static uint32_t ColourArgAt(lua_State *L, int i) { return (uint32_t)luaL_numbertoword(luaL_checknumber(L, i)); }

// Width and height arguments at i and i + 1, defaulting to the current picture's size.
static void SizeArgs(lua_State *L, int i, int32_t *width, int32_t *height)
{
    *width = CurrentPicture ? CurrentPicture->width : 0;
    *height = CurrentPicture ? CurrentPicture->height : 0;
    // A nil or missing argument keeps the default; with no current picture the default is 0, which
    // the callers' w < 1 || h < 1 check turns into an error.
    if (!lua_isnoneornil(L, i)) *width = GetIntArg(L, i);
    if (!lua_isnoneornil(L, i + 1)) *height = GetIntArg(L, i + 1);
}

// A rendered BGPic of width x height drawn from the fill settings (which it then owns).
static int AddRenderedBGPic(ObjectId *id, int32_t width, int32_t height, BGPicFillSpec *fill)
{
    BitMap *bm;
    Mask *mask;
    AlphaChannel *alpha;
    // No raw pixels, so the images are the fill alone; no key colour, and the row length is the
    // width.
    int code = MakeBGPicImages(nullptr, fill, 0xFFFFFFFFu, width, height, width, &bm, &mask, &alpha);
    if (!code) code = AddBGPicNode(id, 1, width, height, width, nullptr, bm, nullptr, 0xFFFFFFFFu, mask, alpha, 0, fill);
    // On any failure the fill's texture is freed here as well, so callers must not free it after
    // this call.
    if (code) {
        FreeTriple(bm, mask, alpha);
        FreeBitMap(fill->texture);
    }
    return code;
}

static int DisplayBGPic(lua_State *L)
{
    CheckArgs(L, 1, 2);
    ObjectId id = GetObjectIdArg(L, 1);
    // KEEPPOSITION tells DisplayBGPicCore to keep the current position for an axis the table
    // leaves out.
    int x = KEEPPOSITION, y = KEEPPOSITION;
    if (!lua_isnone(L, 2)) {
        luaL_checktable(L, 2);
        GetFieldInt(L, 2, "x", &x, nullptr);
        GetFieldInt(L, 2, "y", &y, nullptr);
    }
    // capture 0: no copies of the new and old pictures are wanted, unlike a transition.
    return DisplayBGPicCore(L, id, x, y, 0, nullptr, nullptr);
}

static int DisplayBGPicPart(lua_State *L)
{
    CheckArgs(L, 5, 8);
    ObjectId id = GetObjectIdArg(L, 1);
    int32_t x = GetIntArg(L, 2), y = GetIntArg(L, 3), w = GetIntArg(L, 4), h = GetIntArg(L, 5);
    // The destination defaults to the source corner, so the part lands where it sits in the BGPic.
    int32_t dx = GetOptIntArg(L, 6, x), dy = GetOptIntArg(L, 7, y);
    int withLayers = 0, options = 0;
    // Argument 8 is either an option table, whose "layers" field is read here and whose index goes
    // on to DisplayObject, or a plain number.
    if (lua_istable(L, 8)) {
        options = 8;
        lua_pushstring(L, "layers");
        lua_gettable(L, 8);
        withLayers = lua_toboolean(L, -1);
        lua_pop(L, 1);
    } else if (!lua_isnoneornil(L, 8)) {
        withLayers = GetIntArg(L, 8) != 0;
    }
    return DisplayObject(L, nullptr, nullptr, OBJTYPE_BGPICPART, id, 0, x, y, dx, dy, w, h, withLayers, options,
                         nullptr, nullptr, nullptr, nullptr, 0);
}

static int ScaleBGPic(lua_State *L)
{
    CheckArgs(L, 3, 4);
    ObjectId id = GetObjectIdArg(L, 1);
    // A BGPic that is the selected off-screen output cannot be resized while drawing goes to it.
    if (IsSelectedOutput(OBJTYPE_BGPIC, id, -1, SELOUT_PLANES | SELOUT_BGPIC)) return ERR_SELECTED;
    BGPicNode *b;
    int code = GetBGPicNode(id, &b, BGPIC_FORCHANGE);
    if (code) return code;
    // A BGPic a display shows keeps its size (1366), since the display's buffers follow it.
    if (IsBGPicShownByDisplay(b)) return ERR_SHOWNSIZE;
    int32_t w = GetSizeArg(L, 2, b->width);
    int32_t h = GetSizeArg(L, 3, b->height);
    int smooth = GetOptIntArg(L, 4, 0);
    // One side given as KEEPASPRAT is derived from the BGPic's current width and height.
    if (w == KEEPASPRAT || h == KEEPASPRAT) {
        if ((code = ApplyKeepAspectRatio(b->width, b->height, &w, &h))) return code;
    }
    // Checked after the aspect-ratio step, so a derived side of 0 is rejected too.
    if (w < 1 || h < 1) return ERR_BADSIZE;
    return ResizeBGPicImages(b, w, h, smooth);
}

// CreateGradientBGPic and CreateRainbowBGPic.
static int CreateGradientBGPic(lua_State *L)
{
    // Serves both CreateGradientBGPic and CreateRainbowBGPic. Arguments: id, type, two colours,
    // width and height at 5 and 6, angle at 7.
    CheckArgs(L, 4, 7);
    int isNil;
    ObjectId id = GetNewObjectIdArg(L, 1, &isNil);
    int type = GetIntArg(L, 2);
    BGPicFillSpec fill;
    memset(&fill, 0, sizeof fill);
    fill.kind = 2;
    fill.color1 = ColourArgAt(L, 3) & 0xFFFFFF;
    fill.color2 = ColourArgAt(L, 4) & 0xFFFFFF;
    int32_t w, h;
    SizeArgs(L, 5, &w, &h);
    // Type 0 gives angle 0 and type 1 gives 90; any other type takes the angle from argument 7,
    // default 0.
    fill.angle = type == 0 ? 0 : type == 1 ? 90 : GetOptIntArg(L, 7, 0);
    // Sizes are checked before the older BGPic is freed, so a bad call leaves it in place.
    if (w < 1 || h < 1) return ERR_BADSIZE;
    int code = FreeOlderBGPic(L, id, isNil);
    if (!code) code = AddRenderedBGPic(&id, w, h, &fill);
    return code ? code : PushNewObjectHandle(L, isNil, id);
}

static int CreateTexturedBGPic(lua_State *L)
{
    // Arguments: id, brush, width, height, and the texture offset at 5 and 6.
    CheckArgs(L, 2, 6);
    int isNil;
    ObjectId id = GetNewObjectIdArg(L, 1, &isNil);
    ObjectId brushId = GetObjectIdArg(L, 2);
    int32_t w, h;
    SizeArgs(L, 3, &w, &h);
    BGPicFillSpec fill;
    memset(&fill, 0, sizeof fill);
    fill.kind = 3;
    fill.textureBrush = brushId.number;
    fill.textureX = GetOptIntArg(L, 5, 0);
    fill.textureY = GetOptIntArg(L, 6, 0);
    if (w < 1 || h < 1) return ERR_BADSIZE;
    BrushNode *brush;
    int code = GetBrushNode(brushId, &brush, 0);
    if (code) return code;
    // A brush without a bitmap cannot serve as a texture.
    if (!brush->bitmap) return ERR_WRONGUSAGE;
    fill.textureWidth = brush->width;
    fill.textureHeight = brush->height;
    // The fill gets its own copy of the whole brush image, so later changes to the brush or
    // freeing it do not reach the BGPic.
    if (CutBitMapRegion(brush->bitmap, nullptr, nullptr, 0, 0, brush->width, brush->height, &fill.texture, nullptr,
                        nullptr))
        return ERR_NOMEM;
    code = FreeOlderBGPic(L, id, isNil);
    // AddRenderedBGPic is not reached on this path, so the texture copy is freed here; after it,
    // that function frees it on failure.
    if (code) {
        FreeBitMap(fill.texture);
        return code;
    }
    code = AddRenderedBGPic(&id, w, h, &fill);
    return code ? code : PushNewObjectHandle(L, isNil, id);
}

static int BrushToBGPic(lua_State *L)
{
    CheckArgs(L, 2, 2);
    ObjectId brushId = GetObjectIdArg(L, 1);
    int isNil;
    ObjectId id = GetNewObjectIdArg(L, 2, &isNil);
    BrushNode *brush;
    int code = GetBrushNode(brushId, &brush, 0);
    if (code) return code;
    // A vector brush that has been transformed is refused with 1391.
    if (brush->type == BRUSHTYPE_VECTOR && brush->vectorTransformed) return ERR_VECTORBRUSH;
    BitMap *bm = nullptr;
    Mask *mask = nullptr;
    AlphaChannel *alpha = nullptr;
    // All three planes are copied; the brush keeps its own images whatever happens next.
    if (CutBitMapRegion(brush->bitmap, brush->mask, brush->alpha, 0, 0, brush->width, brush->height, &bm, &mask,
                        &alpha))
        return ERR_NOMEM;
    // A negative brush key means none and maps to 0xFFFFFFFF, the BGPic's value for none.
    uint32_t key = brush->transparentColor < 0 ? 0xFFFFFFFFu : (uint32_t)brush->transparentColor;
    code = FreeOlderBGPic(L, id, isNil);
    if (!code)
        code = AddBGPicNode(&id, brush->type == BRUSHTYPE_VECTOR, brush->width, brush->height, brush->width, nullptr,
                            bm, nullptr, key, mask, alpha, 0, nullptr);
    if (code) {
        FreeTriple(bm, mask, alpha);
        return code;
    }
    return PushNewObjectHandle(L, isNil, id);
}

static int BGPicToBrush(lua_State *L)
{
    CheckArgs(L, 2, 2);
    ObjectId id = GetObjectIdArg(L, 1);
    int isNil;
    ObjectId brushId = GetNewObjectIdArg(L, 2, &isNil);   // the same rule for the brush's id
    BGPicNode *b;
    int code = GetBGPicNode(id, &b, 0);
    if (code) return code;
    // A rendered BGPic whose picture size differs from its source size is refused with 1392: for
    // example one created at 640x480 and then scaled to 800x600.
    if (b->rendered && (b->width != b->sourceWidth || b->height != b->sourceHeight))
        return ERR_VECTORBGPIC;
    BitMap *bm = nullptr;
    Mask *mask = nullptr;
    AlphaChannel *alpha = nullptr;
    // The picture set is copied at the BGPic's own size, not the source or shown set.
    if (CutBitMapRegion(b->bitmap, b->mask, b->alpha, 0, 0, b->width, b->height, &bm, &mask, &alpha)) return ERR_NOMEM;
    // The inverse of BrushToBGPic's key mapping: 0xFFFFFFFF becomes -1.
    int32_t key = b->transparentColor == 0xFFFFFFFFu ? -1 : (int32_t)b->transparentColor;
    code = isNil ? 0 : FreeBrushObject(L, brushId, 0);
    if (!code)
        code = AddBrushNode(&brushId, b->vectorSource ? BRUSHTYPE_VECTOR : BRUSHTYPE_BITMAP, b->width, b->height,
                            b->width, 0, nullptr, bm, key, mask, alpha, nullptr);
    if (code) {
        FreeTriple(bm, mask, alpha);
        return code;
    }
    return PushNewObjectHandle(L, isNil, brushId);
}

static int CreateBGPic(lua_State *L)
{
    CheckArgs(L, 3, 4);
    int isNil;
    ObjectId id = GetNewObjectIdArg(L, 1, &isNil);
    int32_t w = GetIntArg(L, 2), h = GetIntArg(L, 3);
    uint32_t colour = lua_isnoneornil(L, 4) ? 0 : ColourArgAt(L, 4) & 0xFFFFFF;
    // The size is checked before the older BGPic is freed.
    if (w < 1 || h < 1) return ERR_WRONGUSAGE;
    int code = FreeOlderBGPic(L, id, isNil);
    if (code) return code;
    BitMap *bm = AllocBitMap(w, h);
    if (!bm) return ERR_NOMEM;
    RectFillBitMap(bm, 0, 0, w, h, colour);
    // A plain image BGPic: not rendered, no mask or alpha, no key colour.
    code = AddBGPicNode(&id, 0, w, h, w, nullptr, bm, nullptr, 0xFFFFFFFFu, nullptr, nullptr, 0, nullptr);
    if (code) {
        FreeBitMap(bm);
        return code;
    }
    return PushNewObjectHandle(L, isNil, id);
}

static int FreeBGPic(lua_State *L)
{
    CheckArgs(L, 1, 1);
    // Strict: unlike the replacing creators, a missing BGPic is an error here.
    return FreeBGPicObject(L, GetObjectIdArg(L, 1), 1);
}

static int CopyBGPic(lua_State *L)
{
    CheckArgs(L, 2, 2);
    ObjectId sourceId = GetObjectIdArg(L, 1);
    int isNil;
    ObjectId id = GetNewObjectIdArg(L, 2, &isNil);
    BGPicNode *source;
    int code = GetBGPicNode(sourceId, &source, 0);
    if (code) return code;
    // Copying a numbered BGPic onto its own number is refused, since FreeOlderBGPic would free the
    // source before CopyBGPicCore reads it.
    if (!isNil && !source->id.handle && source->id.number == id.number) return ERR_WRONGUSAGE;
    if ((code = FreeOlderBGPic(L, id, isNil))) return code;
    if ((code = CopyBGPicCore(source, &id))) return code;
    return PushNewObjectHandle(L, isNil, id);
}

// Script names mapped to functions; two names share CreateGradientBGPic. The null pair ends the
// table.
static const luaL_reg BGPicCommands[] = {
    {"DisplayBGPic", DisplayBGPic},
    {"DisplayBGPicPart", DisplayBGPicPart},
    {"ScaleBGPic", ScaleBGPic},
    {"CreateGradientBGPic", CreateGradientBGPic},
    {"CreateRainbowBGPic", CreateGradientBGPic},
    {"CreateTexturedBGPic", CreateTexturedBGPic},
    {"BrushToBGPic", BrushToBGPic},
    {"BGPicToBrush", BGPicToBrush},
    {"CreateBGPic", CreateBGPic},
    {"FreeBGPic", FreeBGPic},
    {"LoadBGPic", LoadBGPic},
    {"SelectBGPic", SelectBGPic},
    {"EndSelect", EndSelect},
    {"CopyBGPic", CopyBGPic},
    {nullptr, nullptr}};

int OpenBGPicLib(lua_State *L)
{
    // With no library name the functions go into the table on top of the stack; the same table is
    // then registered under "bgpic", whose result is returned.
    luaL_openlib(L, nullptr, BGPicCommands, 0);
    return RegisterCommandTable(BGPicCommands, "bgpic");
}
