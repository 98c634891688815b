// Off-screen selection: SelectOutput (brushes, masks, alpha channels and a BGPic's source
// images), SelectBGPic (a BGPic with its layers), EndSelect, the preparation of a selected
// target before the first drawing into it, and the one answer to what drawing goes into.
#include <cstring>

#include "display/bgpic.h"
#include "display/display.h"
#include "display/display_pending.h"
#include "display/layer.h"
#include "display/output_select.h"
#include "pictures/anim.h"
#include "pictures/brush.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/vm/api.h"
#include "runtime/vm/auxlib.h"

// SelectOutput and SelectBGPic fill the current display's selection record, make it the current
// picture and point the display's output planes at the chosen object. Nothing in the object is
// made or freed until GetOutputBitmap prepares it before the first drawing. FindSelectedObject
// turns a kind and id into a node, its planes and its size, for brushes, a BGPic's source images,
// anim frames and layers. IsSelectedOutput compares kind, output bit, frame and id with the
// record. A new selection ends the running one first through SetBGPicOutput, except while double
// buffering, and EndSelect ends it the same way.
enum {
    ERR_NOMEM = 1000, ERR_NOTENOUGHARGS = 1014, ERR_WRONGUSAGE = 1055, ERR_NEEDLAYERS = 1078, ERR_LAYERRANGE = 1081,
    ERR_NOTANIMLAYER = 1155,    ERR_NOANIM = 1176, ERR_SHOWNBGPIC = 1367, ERR_DISPLAYBGPIC = 1377, ERR_BGPICTYPE = 1390
};

// How many dirty rectangles SelectBGPic allocates for a layered BGPic selection; the buffer is
// made once per display and then reused.
enum { DAMAGE_CAPACITY = 1024 };

// All three sets (shown, picture, source) start out sharing the same planes and size. With clear 0
// the layer list and any other fields keep their values, which is how SelectOutput and SelectBGPic
// call it on the reused record.
void InitBGPicRecord(BGPicNode *r, uint32_t kind, void *node, uint32_t frame, const ObjectId *id, BitMap *bitmap,
                     Mask *mask, AlphaChannel *alpha, int32_t width, int32_t height, int clear)
{
    if (clear) {
        memset(r, 0, sizeof *r);
        NewList(&r->layers);
    }
    r->selectionKind = kind;
    r->selectionSource = node;
    r->selectionFrame = frame;
    if (id) r->id = *id;
    else r->id = {0, r};
    r->shownBitMap = r->bitmap = r->sourceBitMap = bitmap;
    r->shownMask = r->mask = r->sourceMask = mask;
    r->shownAlpha = r->alpha = r->sourceAlpha = alpha;
    r->shownWidth = r->width = r->sourceWidth = width;
    r->shownHeight = r->height = r->sourceHeight = height;
    r->transparentColor = 0xFFFFFFFFu;
    // A region was checked against the size of the target it was set on, which this one need
    // not have.
    r->clipRegion = nullptr;
}

// What a selection names: the node, its planes and size.
struct SelectedObject {
    void *node;
    BitMap *bitmap;
    Mask *mask;
    AlphaChannel *alpha;
    int32_t width, height;
};

// Returns 0 with *o filled, or an error code. A BGPic is rejected when rendered or shown by the
// display, and only its source set is taken; frame is 1-based for anims and anim layers.
static int FindSelectedObject(lua_State *L, uint32_t kind, ObjectId id, int32_t frame, SelectedObject *o)
{
    switch (kind) {
    case OBJTYPE_BRUSH: {
        BrushNode *b;
        int code = GetBrushNode(id, &b, BRUSH_NOVECTOR);
        if (code) return code;
        *o = {b, b->bitmap, b->mask, b->alpha, b->width, b->height};
        return 0;
    }
    case OBJTYPE_BGPIC: {
        BGPicNode *b;
        int code = GetBGPicNode(id, &b, 0);
        if (code) return code;
        if (b->rendered) return ERR_BGPICTYPE;
        if (IsBGPicShownByDisplay(b)) return ERR_DISPLAYBGPIC;
        *o = {b, b->sourceBitMap, b->sourceMask, b->sourceAlpha, b->sourceWidth, b->sourceHeight};
        return 0;
    }
    case OBJTYPE_ANIM: {
        int code = SelectAnimFrame(id, frame, &o->node, &o->bitmap, &o->mask, &o->alpha, &o->width, &o->height);
        if (code) return code;
        return 0;
    }
    case OBJTYPE_LAYER: {
        // A layer of the current picture (1-based position); a frame only for anim layers.
        kvLayer *layer = CurrentPicture ? GetLayerByIndex(CurrentPicture, (int32_t)id.number) : nullptr;
        if (!layer) return ERR_LAYERRANGE;
        // An anim layer needs frame >= 1 and any other layer frame <= 0, so frame 2 on a plain
        // layer fails and frame 0 on an anim layer fails.
        if (frame > 0 && layer->type != OBJTYPE_ANIM) return ERR_NOTANIMLAYER;
        if (frame <= 0 && layer->type == OBJTYPE_ANIM) return ERR_NOTENOUGHARGS;
        BitMap *bm;
        Mask *mask;
        AlphaChannel *alpha;
        // Converts with a 0-based frame: frame 3 gives index 2, and plain layers always use 0.
        int code = ConvertLayerToBitmap(layer, frame > 0 ? frame - 1 : 0, &bm, &mask, &alpha);
        if (code) return code;
        // A layer that yields no bitmap has nothing to draw into.
        if (!bm) return ERR_WRONGUSAGE;
        *o = {layer, bm, mask, alpha, bm->width, bm->height};
        return 0;
    }
    default:
        return ERR_WRONGUSAGE;
    }
}

uint32_t SelectedOutputKind(const DisplayRecord *d)
{
    // Double buffering, display output, a missing record or a missing display all give 0;
    // otherwise the record's kind, which is 0 after an end of selection.
    if (!d || d->doubleBuffer || d->outputType == OBJTYPE_DISPLAY || !d->selection) return 0;
    return d->selection->selectionKind;
}

static unsigned OutputBit(uint32_t outputType)
{
    switch (outputType) {
    case OBJTYPE_BRUSH: return SELOUT_BITMAP;
    case OBJTYPE_MASK: return SELOUT_MASK;
    case OBJTYPE_ALPHACHANNEL: return SELOUT_ALPHA;
    case OBJTYPE_BGPIC: return SELOUT_BGPIC;
    default: return 0;
    }
}

int IsSelectedOutput(uint32_t kind, ObjectId id, int32_t frame, unsigned outputs)
{
    const DisplayRecord *d = CurrentDisplay;
    // Kind 0 never matches. The output type maps to one SELOUT bit, so MASK output gives
    // SELOUT_MASK, which SELOUT_PLANES includes and SELOUT_BGPIC does not.
    if (!kind || SelectedOutputKind(d) != kind || !(OutputBit(d->outputType) & outputs)) return 0;
    const BGPicNode *sel = d->selection;
    // A negative frame matches any frame of the anim; with a recorded frame of 2, frame 2 matches
    // and frame 1 does not.
    if (kind == OBJTYPE_ANIM && frame >= 0 && sel->selectionFrame != (uint32_t)frame) return 0;
    return ObjectIdMatches(sel->id, id);
}

// The display's selection record, made on first use (none when memory runs out).
static BGPicNode *SelectionRecord(DisplayRecord *d)
{
    // One record per display, reused by every later selection; its layer list is initialised only
    // here, since later InitBGPicRecord calls pass clear 0.
    if (!d->selection && (d->selection = (BGPicNode *)MemAlloc(sizeof(BGPicNode), 1))) NewList(&d->selection->layers);
    return d->selection;
}

int SelectOutput(lua_State *L, uint32_t kind, ObjectId id, uint32_t outputType, int32_t frame, int mode)
{
    DisplayRecord *d = CurrentDisplay;
    if (!d) return ERR_WRONGUSAGE;
    BGPicNode *sel = d->selection;
    // 1-based to 0-based: frames 0 and 1 both give 0, and frame 4 gives 3.
    uint32_t frame0 = frame > 0 ? (uint32_t)(frame - 1) : 0;
    // Selecting the very target that is already current returns at once, so the record keeps its
    // prepared flag and the selection is not ended.
    if (sel && CurrentPicture == sel && d->outputType == outputType && sel->selectionKind == kind &&
        sel->selectionFrame == frame0 && ObjectIdMatches(sel->id, id))
        return 0;
    int code;
    // The running selection ends first; while double buffering nothing is ended, and the double
    // buffer is suspended further down instead.
    if (d->outputType != OBJTYPE_DISPLAY && !d->doubleBuffer && (code = SetBGPicOutput(L, d, 0))) return code;
    SelectedObject o;
    // The object is looked up before the record is touched, so a failed lookup leaves the previous
    // selection ended and the record unchanged.
    if ((code = FindSelectedObject(L, kind, id, frame, &o))) return code;
    if (!(sel = SelectionRecord(d))) return ERR_NOMEM;
    // The record names the object by its own id, as the object answers to it.
    ObjectId objectId = kind == OBJTYPE_BGPIC   ? ((BGPicNode *)o.node)->id
                        : kind == OBJTYPE_BRUSH ? ((BrushNode *)o.node)->id
                        : kind == OBJTYPE_ANIM  ? ((AnimNode *)o.node)->id
                                                : id;
    InitBGPicRecord(sel, kind, o.node, frame0, &objectId, o.bitmap, o.mask, o.alpha, o.width, o.height, 0);
    // Cleared so the first drawing runs GetOutputBitmap's preparation against the new object.
    sel->prepared = 0;
    CurrentPicture = sel;
    SaveDisplayOutput(d, outputType == OBJTYPE_BGPIC, o.width);
    d->outputType = outputType;
    // Suspended rather than ended, so ending the selection can return output into the double
    // buffer.
    if (d->doubleBuffer) {
        d->doubleBuffer = 0;
        d->doubleBufferSuspended = 1;
    }
    d->outputBitMap = nullptr;
    d->outputMask = nullptr;
    d->outputAlpha = nullptr;
    // MASK and ALPHACHANNEL outputs write one plane, which may still be null until prepared.
    // Bitmap output adds the mask and alpha channel only in SELMODE_COMBO.
    if (outputType == OBJTYPE_MASK) {
        d->outputMask = o.mask;
    } else if (outputType == OBJTYPE_ALPHACHANNEL) {
        d->outputAlpha = o.alpha;
    } else {
        d->outputBitMap = o.bitmap;
        if (mode == SELMODE_COMBO) {
            d->outputMask = o.mask;
            d->outputAlpha = o.alpha;
        }
    }
    return 0;
}

// A mask with every pixel visible, or an alpha channel with every value 255.
static Mask *NewVisibleMask(int32_t w, int32_t h)
{
    Mask *m = AllocMask(nullptr, w, h, 0);
    // bytesPerRow times h covers every row including padding, and 0xFF sets every bit.
    if (m) memset(m->pixels, 0xFF, (size_t)m->bytesPerRow * (size_t)h);
    return m;
}

static AlphaChannel *NewOpaqueAlpha(int32_t w, int32_t h)
{
    AlphaChannel *a = AllocAlphaChannel(w, h, 0);
    if (a) memset(a->pixels, 0xFF, (size_t)a->bytesPerRow * (size_t)h);
    return a;
}

// MASK output needs a mask and loses the alpha channel; ALPHACHANNEL output the other way round.
// The slots are the object's own (a brush's planes, a BGPic's source set).
static int PrepareSlots(uint32_t outputType, int32_t w, int32_t h, Mask **mask, AlphaChannel **alpha)
{
    // The slots are the object's own fields, so a made or freed plane stays with the object.
    // Bitmap output leaves both slots untouched.
    if (outputType == OBJTYPE_MASK) {
        if (!*mask && !(*mask = NewVisibleMask(w, h))) return ERR_NOMEM;
        FreeAlphaChannel(*alpha);
        *alpha = nullptr;
    } else if (outputType == OBJTYPE_ALPHACHANNEL) {
        if (!*alpha && !(*alpha = NewOpaqueAlpha(w, h))) return ERR_NOMEM;
        FreeMask(*mask);
        *mask = nullptr;
    }
    return 0;
}

// A BGPic's picture and shown sets stop sharing source planes that are about to go.
static void ForgetSourcePlanes(BGPicNode *b, const Mask *mask, const AlphaChannel *alpha)
{
    // A null argument means that plane was not replaced, so nothing is cleared for it.
    if (mask) {
        if (b->mask == mask) b->mask = nullptr;
        if (b->shownMask == mask) b->shownMask = nullptr;
    }
    if (alpha) {
        if (b->alpha == alpha) b->alpha = nullptr;
        if (b->shownAlpha == alpha) b->shownAlpha = nullptr;
    }
}

int OutputNeedsPreparing(const DisplayRecord *d)
{
    // Only brush, mask and alpha outputs are prepared; a layered BGPic selection and double
    // buffering never are, and neither is a record that is no longer the current picture.
    if (!d) return 0;
    const BGPicNode *sel = d->selection;
    int offScreen = d->outputType == OBJTYPE_BRUSH || d->outputType == OBJTYPE_MASK ||
                    d->outputType == OBJTYPE_ALPHACHANNEL;
    return offScreen && !d->doubleBuffer && sel && !sel->prepared && CurrentPicture == sel;
}

int GetOutputBitmap(DisplayRecord *d, BitMap **bitmap)
{
    *bitmap = nullptr;
    if (!d) return 0;
    BGPicNode *sel = d->selection;
    // An already prepared target, or an output that needs no preparing, just hands back the
    // display's bitmap.
    if (!OutputNeedsPreparing(d)) {
        *bitmap = d->outputBitMap;
        return 0;
    }
    Mask *mask;
    AlphaChannel *alpha;
    int code;
    if (sel->selectionKind == OBJTYPE_BRUSH) {
        BrushNode *b;
        // The brush is looked up again for changing rather than taken from selectionSource, and
        // the node found is stored back into the record.
        if ((code = GetBrushNode(sel->id, &b, BRUSH_FORCHANGE))) return code;
        if ((code = PrepareSlots(d->outputType, b->width, b->height, &b->mask, &b->alpha))) return code;
        sel->selectionSource = b;
        mask = b->mask;
        alpha = b->alpha;
    } else if (sel->selectionKind == OBJTYPE_BGPIC) {
        BGPicNode *b;
        if ((code = GetBGPicNode(sel->id, &b, BGPIC_FORCHANGE))) return code;
        // The old source planes are kept to tell afterwards which ones PrepareSlots freed.
        Mask *oldMask = b->sourceMask;
        AlphaChannel *oldAlpha = b->sourceAlpha;
        if ((code = PrepareSlots(d->outputType, b->sourceWidth, b->sourceHeight, &b->sourceMask, &b->sourceAlpha)))
            return code;
        // For example, MASK output on a BGPic whose source has an alpha channel frees that
        // channel, so the old alpha is passed and the picture and shown sets drop it. A mask that
        // was kept or newly made passes null.
        ForgetSourcePlanes(b, oldMask != b->sourceMask ? oldMask : nullptr,
                           oldAlpha != b->sourceAlpha ? oldAlpha : nullptr);
        sel->selectionSource = b;
        mask = b->sourceMask;
        alpha = b->sourceAlpha;
    } else if (sel->selectionKind == OBJTYPE_ANIM) {
        AnimNode *a;
        if ((code = FindAnim(sel->id, &a, FINDANIM_FORCHANGE))) return code;
        uint32_t f = sel->selectionFrame;
        // An out-of-range frame or a disk-based anim is rejected before masks[f] and alphas[f] are
        // indexed.
        if ((int32_t)f >= a->frameCount || a->diskBased) return ERR_WRONGUSAGE;
        if ((code = PrepareSlots(d->outputType, a->width, a->height, &a->masks[f], &a->alphas[f]))) return code;
        sel->selectionSource = a;
        mask = a->masks[f];
        alpha = a->alphas[f];
    } else if (sel->selectionKind == OBJTYPE_LAYER) {
        // The layer's images were made its own when it was selected; a mask or alpha channel
        // is made or freed in the slots the layer shows them from.
        Mask **maskSlot;
        AlphaChannel **alphaSlot;
        int32_t w, h;
        if ((code = LayerPlaneSlots((kvLayer *)sel->selectionSource, (int32_t)sel->selectionFrame, &maskSlot,
                                    &alphaSlot, &w, &h)) ||
            (code = PrepareSlots(d->outputType, w, h, maskSlot, alphaSlot)))
            return code;
        mask = *maskSlot;
        alpha = *alphaSlot;
    } else {
        return ERR_WRONGUSAGE;
    }
    // The record's three sets follow the prepared planes, so later reads of the record see what
    // the object now has.
    sel->shownMask = sel->mask = sel->sourceMask = mask;
    sel->shownAlpha = sel->alpha = sel->sourceAlpha = alpha;
    if (d->outputType == OBJTYPE_MASK) d->outputMask = mask;
    else if (d->outputType == OBJTYPE_ALPHACHANNEL) d->outputAlpha = alpha;
    else if (d->outputMask || d->outputAlpha) {
        // SELMODE_COMBO: the planes the object has now.
        d->outputMask = mask;
        d->outputAlpha = alpha;
    }
    sel->prepared = 1;
    *bitmap = d->outputBitMap;
    return 0;
}

// A nil or missing id selects the display's own BGPic. Any mode other than SELMODE_LAYERS hands
// over to SelectOutput with brush output into the source images, while layers mode draws into the
// BGPic itself and collects damage in the dirty rectangles.
int SelectBGPic(lua_State *L)
{
    CheckArgs(L, 1, 2);
    int mode = GetOptIntArg(L, 2, SELMODE_LAYERS);
    DisplayRecord *d = CurrentDisplay;
    if (!d || !d->bgpic) return ERR_WRONGUSAGE;
    int isNil = lua_isnil(L, 1);
    ObjectId id = isNil ? d->bgpic->id : GetObjectIdArg(L, 1);
    if (mode != SELMODE_LAYERS) return SelectOutput(L, OBJTYPE_BGPIC, id, OBJTYPE_BRUSH, 0, mode);
    BGPicNode *b = d->bgpic;
    int code;
    if (!isNil && (code = GetBGPicNode(id, &b, 0))) return code;
    // Already drawing into this BGPic with its layers: nothing to redo.
    if (d->outputType == OBJTYPE_BGPIC && CurrentPicture == b) return 0;
    if (d->outputType != OBJTYPE_DISPLAY && !d->doubleBuffer && (code = SetBGPicOutput(L, d, 0))) return code;
    if (!d->layersEnabled) return ERR_NEEDLAYERS;
    // The display's own BGPic may be selected although it is shown; any other shown BGPic may not.
    if (b != d->bgpic && IsBGPicShownByDisplay(b)) return ERR_SHOWNBGPIC;
    if (!d->dirty.rects) {
        d->dirty.rects = (DirtyRect *)MemAlloc(DAMAGE_CAPACITY * sizeof(DirtyRect), 0);
        if (!d->dirty.rects) return ERR_NOMEM;
        d->dirty.capacity = DAMAGE_CAPACITY;
    }
    BGPicNode *sel = SelectionRecord(d);
    if (!sel) return ERR_NOMEM;
    // Drawing goes into the BGPic itself; the record only names it.
    InitBGPicRecord(sel, OBJTYPE_BGPIC, b, 0, &b->id, nullptr, nullptr, nullptr, b->width, b->height, 0);
    sel->prepared = 0;
    // Damage starts empty at every layered selection, though the buffer is kept.
    d->dirty.count = 0;
    d->outputBitMap = nullptr;
    d->outputMask = nullptr;
    d->outputAlpha = nullptr;
    SaveDisplayOutput(d, 1, b->width);
    // The current picture is the BGPic itself, not the record, so OutputNeedsPreparing never
    // applies to this selection.
    CurrentPicture = b;
    d->outputType = OBJTYPE_BGPIC;
    return 0;
}

int EndSelect(lua_State *L)
{
    CheckArgs(L, 0, 0);
    DisplayRecord *d = CurrentDisplay;
    if (!d) return 0;
    // Double buffering is no selection, so there is nothing for EndSelect to end and it reports an
    // error.
    if (d->doubleBuffer) return ERR_WRONGUSAGE;
    return SetBGPicOutput(L, d, 0);
}

// SelectMask and SelectAlphaChannel: id [, type = #BRUSH [, frame]].
static int SelectPlane(lua_State *L, uint32_t outputType)
{
    // Only an anim needs the frame argument; for other kinds it defaults to 0, which means frame 0
    // after conversion.
    int n = lua_gettop(CheckArgs(L, 1, 3));
    ObjectId id = GetObjectIdArg(L, 1);
    uint32_t kind = (uint32_t)GetOptIntArg(L, 2, OBJTYPE_BRUSH);
    if (kind == OBJTYPE_ANIM && n < 3) return ERR_NOTENOUGHARGS;
    return SelectOutput(L, kind, id, outputType, GetOptIntArg(L, 3, 0), SELMODE_NORMAL);
}

int SelectBrush(lua_State *L)
{
    CheckArgs(L, 1, 2);
    ObjectId id = GetObjectIdArg(L, 1);
    // The mode argument defaults to SELMODE_NORMAL; SELMODE_COMBO also routes drawing into the
    // brush's mask and alpha channel.
    return SelectOutput(L, OBJTYPE_BRUSH, id, OBJTYPE_BRUSH, 0, GetOptIntArg(L, 2, SELMODE_NORMAL));
}

int SelectMask(lua_State *L) { return SelectPlane(L, OBJTYPE_MASK); }

int SelectAlphaChannel(lua_State *L) { return SelectPlane(L, OBJTYPE_ALPHACHANNEL); }
