// The layers command library: switching layers on and off, adding, restacking, showing, hiding,
// removing, naming, restyling and batching layers, and the collision test.
#include <cstring>

#include "display/bgpic.h"
#include "display/display_pending.h"
#include "display/graphics.h"
#include "display/layer.h"
#include "display/output_select.h"
#include "gfx/blit.h"
#include "gfx/scale.h"
#include "pictures/anim.h"
#include "pictures/display_object.h"
#include "pictures/brush.h"
#include "pictures/brush_commands.h"
#include "platform/os.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

// Error codes returned by the commands below.
enum {
    ERR_NOMEM = 1000, ERR_USAGE = 1055, ERR_LIMIT = 1066, ERR_NOLAYERS = 1078, ERR_RANGE = 1081,
    ERR_SELECTBRUSH = 1082, ERR_SELECTMASK = 1147, ERR_NOTANIM = 1155, ERR_OFFSCREEN = 1163,
    ERR_SELECTALPHA = 1167, ERR_SCALING = 1313, ERR_ASYNCMODE = 1329, ERR_SELECTANIM = 1339,
    ERR_BADINSERT = 1370, ERR_ASYNC = 1372
};

// Shared precondition of most commands: 0 only when a display is current, its output goes to none
// of a brush, mask or alpha channel, layers are enabled and there is a current picture. A brush
// output whose selected kind is an anim reports the anim-selection error instead of the brush one.
int LayerGuard(void)
{
    DisplayRecord *d = CurrentDisplay;
    if (!d) return ERR_NOLAYERS;
    switch (d->outputType) {
    case OBJTYPE_BRUSH:
        return SelectedOutputKind(d) == OBJTYPE_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    case OBJTYPE_MASK: return ERR_SELECTMASK;
    case OBJTYPE_ALPHACHANNEL: return ERR_SELECTALPHA;
    default: break;
    }
    return d->layersEnabled && CurrentPicture ? 0 : ERR_NOLAYERS;
}

// The damage list of a command: the display's while the shown BGPic is the output target,
// else the emptied global one.
static DirtyRectList *DamageList(void)
{
    DisplayRecord *d = CurrentDisplay;
    // The display's own list is returned as it is, so rectangles already in it are kept.
    if (d->outputType == OBJTYPE_BGPIC) return &d->dirty;
    // The global list is emptied for each command, so damage from an earlier command is never
    // refreshed again.
    LayerDamage.count = 0;
    return &LayerDamage;
}

static void FlushDamage(DirtyRectList *list)
{
    // Only the global list is refreshed here; the display's list is left untouched.
    if (list == &LayerDamage) RefreshDirtyRects(list);
}

// One layer by position or name.
static int OneLayer(lua_State *L, int i, kvLayer **out)
{
    int32_t count;
    // At most one layer is asked for; a limit error from the selection becomes the range error, so
    // callers see one code for a bad single-layer argument.
    int code = SelectLayerArgs(L, i, out, &count, 1);
    if (code == ERR_LIMIT) return ERR_RANGE;
    return code;
}

// Runs the style engine on argument 1 (the layer) with a table of the given fields, each taken
// from the argument after it in `args` (0 ends).
static int StyleFromArgs(lua_State *L, const char *const *keys, const int *args)
{
    int code = LayerGuard();
    if (code) return code;
    // top is read before anything is pushed, so the copy of the layer lands at top+1 and the field
    // table at top+2; ApplyLayerStyle is given top+1 as the index of the layer.
    int top = lua_gettop(L);
    lua_pushvalue(L, 1);
    lua_newtable(L);
    for (int k = 0; keys[k]; k++) {
        // A trailing argument that was not passed leaves its field out of the table: ScaleLayer
        // called with three arguments sets width and height but no smoothscale.
        if (args[k] > top) continue;
        lua_pushstring(L, keys[k]);
        lua_pushvalue(L, args[k]);
        lua_settable(L, -3);
    }
    return ApplyLayerStyle(L, top + 1, 0);
}

// ---------------------------------------------------------------------------------------------

static int Undo(lua_State *L)
{
    // Arguments: undo type, an optional object id, an optional count (default 1) and a keep flag
    // (default 0), applied to the current picture's layers.
    CheckArgs(L, 1, 4);
    int code = LayerGuard();
    if (code) return code;
    int32_t type = GetIntArg(L, 1);
    ObjectId id;
    // A nil second argument counts as no id, so a script can give a count while leaving the id
    // out.
    int withId = lua_gettop(L) >= 2 && !lua_isnil(L, 2);
    if (withId) id = GetObjectIdArg(L, 2);
    int32_t n = GetOptIntArg(L, 3, 1);
    int keep = GetOptIntArg(L, 4, 0);
    return UndoLayer(CurrentPicture, type, withId ? &id : nullptr, n, keep, nullptr, nullptr);
}

static int EnableLayers(lua_State *L)
{
    CheckArgs(L, 0, 0);
    DisplayRecord *d = CurrentDisplay;
    if (!d) return ERR_NOLAYERS;
    int code = CanEnableLayers(L, d);
    if (code) return code;
    // Already enabled: no redraw, and the call still succeeds.
    if (d->layersEnabled) return 0;
    d->layersEnabled = 1;
    // With layers off drawing went into the display bitmap alone; the back buffer, which the
    // window and ReadPixel show from now on, is composed again from it (and the picture's layers).
    RefreshDisplay(d, 0);
    return 0;
}

static int DisableLayers(lua_State *L)
{
    CheckArgs(L, 0, 0);
    DisplayRecord *d = CurrentDisplay;
    if (!d) return ERR_NOLAYERS;
    // Layers can be switched off only while drawing goes straight to the display, with no
    // asynchronous drawing and no layer scaling; unlike EnableLayers, nothing is redrawn.
    if (d->asyncDraws) return ERR_ASYNCMODE;
    if (d->outputType != OBJTYPE_DISPLAY) return ERR_OFFSCREEN;
    if (d->layerScale) return ERR_SCALING;
    d->layersEnabled = 0;
    return 0;
}

static void RectOf(const kvLayer *l, DirtyRect *r)
{
    // Inclusive corners of the drawn rectangle: drawn at (10,20) with size 5x3 gives
    // (10,20)-(14,22).
    const LayerState *s = l->drawnState;
    *r = {s->drawnX, s->drawnY, s->drawnX + s->drawnWidth - 1, s->drawnY + s->drawnHeight - 1};
}

static int SwapLayers(lua_State *L)
{
    CheckArgs(L, 2, 2);
    int code = LayerGuard();
    if (code) return code;
    kvLayer *a, *b;
    // The second layer is looked up only if the first one was found.
    if ((code = OneLayer(L, 1, &a)) || (code = OneLayer(L, 2, &b))) return code;
    if (a == b) return ERR_USAGE;
    BGPicNode *pic = CurrentPicture;
    int32_t pa = GetLayerIndex(pic, a), pb = GetLayerIndex(pic, b);
    // After this a holds the lower position. Moving a to pb first shifts only positions below pb,
    // so b can then be moved to pa: with pa=2 and pb=5, a goes to 5, b drops to 4 and is then
    // moved to 2.
    if (pa > pb) {
        kvLayer *t = a;
        a = b;
        b = t;
        int32_t p = pa;
        pa = pb;
        pb = p;
    }
    MoveLayerInList(pic, a, pb);
    MoveLayerInList(pic, b, pa);
    pic->layersChanged = 1;
    DirtyRect o;
    // b's drawn rectangle is passed along with a, so the areas of both layers are recomposed.
    RectOf(b, &o);
    RefreshLayerRect(a, &o);
    return 0;
}

static int InsertLayer(lua_State *L)
{
    CheckArgs(L, 5, 6);
    int code = LayerGuard();
    if (code) return code;
    int32_t pos;
    // A string first argument names a layer and inserts at that layer's position; a number is used
    // as given.
    if (lua_type(L, 1) == LUA_TSTRING) {
        kvLayer *l;
        if ((code = OneLayer(L, 1, &l))) return code;
        pos = GetLayerIndex(CurrentPicture, l);
    } else {
        pos = GetIntArg(L, 1);
    }
    // GetLayerIndex gives 0 for a layer it can't find, so only negative numbers fail here and 0 is
    // let through.
    if (pos < 0) return ERR_BADINSERT;
    int32_t type = GetIntArg(L, 2);
    if (type != OBJTYPE_BRUSH && type != OBJTYPE_ANIM && type != OBJTYPE_TEXTOBJECT) return ERR_USAGE;
    int hidden = GetOptIntArg(L, 6, 0) != 0;
    kvLayer *l;
    // Brush and text-object layers get -1 for position 0, while anim layers are given 0 unchanged.
    if (type == OBJTYPE_ANIM)
        code = AddAnimLayerAt(GetObjectIdArg(L, 3), GetIntArg(L, 4), GetIntArg(L, 5), pos, hidden, 1, &l);
    else if (type == OBJTYPE_TEXTOBJECT)
        code = AddTextObjectLayerAt(L, GetObjectIdArg(L, 3), GetIntArg(L, 4), GetIntArg(L, 5), pos == 0 ? -1 : pos,
                                    hidden, &l);
    else
        code = AddBrushLayerAt(L, GetObjectIdArg(L, 3), GetIntArg(L, 4), GetIntArg(L, 5), pos == 0 ? -1 : pos, hidden, &l);
    if (code) return code;
    // A hidden layer has nothing on screen to refresh.
    if (!hidden) RefreshLayerRect(l, nullptr);
    return 0;
}

// The members' bounding box over their anchored positions and content sizes.
static void GroupBox(kvLayer **list, int32_t count, DirtyRect *box)
{
    // Needs count >= 1, since the first rectangle seeds the box. Members at (0,0) 10x10 and (20,5)
    // 4x4 give the box (0,0)-(23,9).
    for (int32_t k = 0; k < count; k++) {
        const LayerState *s = list[k]->sourceState;
        DirtyRect r = {s->anchoredX, s->anchoredY, s->anchoredX + s->width - 1, s->anchoredY + s->height - 1};
        if (k == 0) *box = r;
        if (r.x1 < box->x1) box->x1 = r.x1;
        if (r.y1 < box->y1) box->y1 = r.y1;
        if (r.x2 > box->x2) box->x2 = r.x2;
        if (r.y2 > box->y2) box->y2 = r.y2;
    }
}

// Scratch array for multi-layer selections: SelectLayerArgs fills it with up to 256 layers, and
// its contents hold only for the command that filled it.
static kvLayer *Selected[256];

static int ShowOrHide(lua_State *L, int hide)
{
    CheckArgs(L, 1, hide ? 2 : 3);
    int code = LayerGuard();
    if (code) return code;
    int32_t count;
    if ((code = SelectLayerArgs(L, 1, Selected, &count, 256))) return code;
    DirtyRectList *list = DamageList();
    // A move happens only for ShowLayer with at least a second argument; a missing coordinate
    // keeps that axis.
    int move = !hide && lua_gettop(L) >= 2;
    int32_t x = move ? GetOptIntArg(L, 2, KEEPPOSITION) : KEEPPOSITION;
    int32_t y = move ? GetOptIntArg(L, 3, KEEPPOSITION) : KEEPPOSITION;
    if (move && count > 1) {
        // A group moves as a whole: its bounding box lands on the position.
        DirtyRect box;
        GroupBox(Selected, count, &box);
        int32_t bw = box.x2 - box.x1 + 1, bh = box.y2 - box.y1 + 1;
        // The box is placed as one object of size bw x bh with no anchor, and every member shifts
        // by the same delta: a box at x1=100 that resolves to 40 gives dx=-60.
        int32_t dx = x == KEEPPOSITION ? 0 : ResolveXPos(x, bw, 0, 0.0) - box.x1;
        int32_t dy = y == KEEPPOSITION ? 0 : ResolveYPos(y, bh, 0, 0.0) - box.y1;
        for (int32_t k = 0; k < count; k++) {
            Selected[k]->hidden = 0;
            // Each member is moved by the offsets with mode 3, the same mode TranslateLayer uses,
            // and its damage goes into the list.
            SetLayerPosition(Selected[k], nullptr, dx, dy, 0, 3, list);
        }
    } else {
        for (int32_t k = 0; k < count; k++) {
            kvLayer *l = Selected[k];
            // For a hide, and for a show without a position, only the drawn rectangle is damaged,
            // so the area is recomposed with the new visibility.
            l->hidden = hide;
            if (move) {
                const LayerState *s = l->sourceState;
                // A single layer resolves with its own size and anchor; KEEPPOSITION is passed
                // through unchanged.
                int32_t lx = x == KEEPPOSITION ? x : ResolveXPos(x, s->width, 0, l->anchorX);
                int32_t ly = y == KEEPPOSITION ? y : ResolveYPos(y, s->height, 0, l->anchorY);
                SetLayerPosition(l, nullptr, lx, ly, 0, 0, list);
            } else {
                AddDirtyRect(list, l->drawnState);
            }
        }
    }
    // Set even when nothing changed on screen, as when a shown layer is shown again.
    CurrentPicture->layersChanged = 1;
    // With BGPic output the damage stays in the display's list.
    FlushDamage(list);
    return 0;
}

static int ShowLayer(lua_State *L) { return ShowOrHide(L, 0); }
static int HideLayer(lua_State *L) { return ShowOrHide(L, 1); }

static int RemoveLayer(lua_State *L)
{
    CheckArgs(L, 1, 1);
    int code = LayerGuard();
    if (code) return code;
    int32_t count;
    if ((code = SelectLayerArgs(L, 1, Selected, &count, 256))) return code;
    // Every selected layer is checked before any is removed, so one layer busy with asynchronous
    // drawing leaves the whole selection in place.
    for (int32_t k = 0; k < count; k++)
        if (LayerHooks.usedByAsync && LayerHooks.usedByAsync(Selected[k])) return ERR_ASYNC;
    DirtyRectList *list = DamageList();
    // keepArea 0 makes RemoveLayerRec add each visible layer's drawn rectangle to the list before
    // it frees the layer.
    for (int32_t k = 0; k < count; k++) RemoveLayerRec(Selected[k], 0, nullptr, list);
    CurrentPicture->layersChanged = 1;
    FlushDamage(list);
    return 0;
}

static int SetLayerTransparency(lua_State *L)
{
    CheckArgs(L, 2, 2);
    // The same as SetLayerStyle with argument 2 as the transparency field.
    static const char *const keys[] = {"transparency", nullptr};
    static const int args[] = {2};
    return StyleFromArgs(L, keys, args);
}

static int SetLayerTint(lua_State *L)
{
    CheckArgs(L, 3, 3);
    // Registered under two command names; arguments 2 and 3 become tintcolor and tint.
    static const char *const keys[] = {"tintcolor", "tint", nullptr};
    static const int args[] = {2, 3};
    return StyleFromArgs(L, keys, args);
}

static int AddMove(lua_State *L)
{
    CheckArgs(L, 3, 6);
    int isNil;
    // A nil first argument has AddMoveEntry create the queue, which is then returned to the script
    // as light userdata.
    uint32_t number = GetObjectIdOrNilArg(L, 1, &isNil);
    int32_t type = GetIntArg(L, 2);
    ObjectId object = {0, nullptr};
    int32_t x = 0, y = 0, extra = 0;
    switch (type) {
    case MOVE_UNDO:
        // Undo entries keep argument 3 in x and argument 5 (default 0) in y; argument 4 is an
        // optional object, with nil meaning none.
        x = GetIntArg(L, 3);
        if (lua_gettop(L) >= 4 && !lua_isnil(L, 4)) object = GetObjectIdArg(L, 4);
        y = GetOptIntArg(L, 5, 0);
        break;
    case OBJTYPE_LAYER:
    case MOVE_HIDELAYER:
    case MOVE_REMOVELAYER:
    case MOVE_NEXTFRAME2:
        // Layer entries take a layer name, turned into its current position, or a position number;
        // the position is kept in object.number with a null handle.
        if (lua_type(L, 3) == LUA_TSTRING) {
            object.number = (uint32_t)FindLayerByName(lua_tostring(L, 3));
            // FindLayerByName gives 0 when no layer has the name; the name is then set as the
            // error string.
            if (!object.number) {
                SetErrorString(lua_tostring(L, 3));
                return 1369;
            }
        } else {
            object.number = (uint32_t)GetIntArg(L, 3);
        }
        x = GetOptIntArg(L, 4, 0);
        y = GetOptIntArg(L, 5, 0);
        extra = GetOptIntArg(L, 6, 0);
        break;
    default:
        object = GetObjectIdArg(L, 3);
        x = GetOptIntArg(L, 4, 0);
        y = GetOptIntArg(L, 5, 0);
        extra = GetOptIntArg(L, 6, 0);
        break;
    }
    MoveQueue *q;
    int code = AddMoveEntry(L, &q, isNil, number, type, object, x, y, extra);
    if (code) return code;
    // Only a queue made by this call is pushed back to the script.
    if (!isNil) return 0;
    lua_pushlightuserdata(L, q);
    return 1;
}

static int ClearMove(lua_State *L)
{
    CheckArgs(L, 1, 1);
    return ClearMoveQueue(GetObjectIdArg(L, 1));
}

static int DoMove(lua_State *L)
{
    CheckArgs(L, 1, 1);
    return ApplyMoveQueue(L, GetObjectIdArg(L, 1));
}

static int FreeLayers(lua_State *L)
{
    CheckArgs(L, 0, 1);
    int code = LayerGuard();
    if (code) return code;
    // redraw defaults to 1.
    int redraw = GetOptIntArg(L, 1, 1) != 0;
    DisplayRecord *d = CurrentDisplay;
    BGPicNode *pic = CurrentPicture;
    // Freeing is refused if any layer is in use by asynchronous drawing; the loop stops at the
    // list's end node, whose succ is null.
    if (LayerHooks.usedByAsync && pic->layers.first)
        for (ListNode *n = pic->layers.first; n->succ; n = n->succ)
            if (LayerHooks.usedByAsync((kvLayer *)n)) return ERR_ASYNC;
    int toBGPic = d->outputType == OBJTYPE_BGPIC;
    // With BGPic output, a redraw is allowed only when the picture being freed is the display's
    // BGPic.
    if (toBGPic && redraw && pic != d->bgpic) return ERR_USAGE;
    BitMap *bb = d->backBuffer, *keep = d->displayBitMap;
    int32_t w = pic->shownWidth, h = pic->shownHeight;
    // Composing and copying happen before FreeLayer, while the layers still exist.
    if (redraw && bb && keep && pic == d->bgpic) {
        // The display goes on showing what the layers showed.
        Redraw(d, pic, bb, 0, 0, w, h, 0, REDRAW_NOSPRITES);
        BltBitMap(bb, 0, 0, keep, 0, 0, w, h);
    }
    // flush 1 also frees the brushes, anims, BGPics, clip regions and text objects that were
    // marked for freeing while they were shown.
    FreeLayer(pic, 1);
    // With redraw the display already holds the composed picture, and a picture that isn't the
    // display's BGPic needs nothing on screen.
    if (redraw || pic != d->bgpic) return 0;
    if (toBGPic) {
        // For BGPic output the whole picture is marked dirty: a 640x480 picture gives
        // (0,0)-(639,479).
        AppendDirtyRect(&d->dirty, 0, 0, w - 1, h - 1);
    } else if (bb && keep && pic->shownBitMap) {
        // The bare background is shown again.
        Redraw(d, pic, bb, 0, 0, w, h, 0, REDRAW_NOSPRITES | REDRAW_SHOWNBG);
        BltBitMap(bb, 0, 0, keep, 0, 0, w, h);
        RefreshDisplayRect(0, 0, w, h);
    }
    return 0;
}

static int NextFrame(lua_State *L)
{
    CheckArgs(L, 1, 4);
    int code = LayerGuard();
    if (code) return code;
    kvLayer *l;
    if ((code = OneLayer(L, 1, &l))) return code;
    if (l->type != OBJTYPE_ANIM) return ERR_NOTANIM;
    // The style engine moves the layer and shows the frame (0: the next one).
    int top = lua_gettop(L);
    // The KEEPPOSITION defaults leave x and y out of the style table, so the layer stays where it
    // is.
    int32_t x = GetOptIntArg(L, 2, KEEPPOSITION), y = GetOptIntArg(L, 3, KEEPPOSITION);
    int32_t frame = GetOptIntArg(L, 4, 0);
    lua_pushvalue(L, 1);
    lua_newtable(L);
    if (x != KEEPPOSITION) SetFieldInt(L, "x", x);
    if (y != KEEPPOSITION) SetFieldInt(L, "y", y);
    // frame is always set, 0 when argument 4 is missing.
    SetFieldInt(L, "frame", frame);
    return ApplyLayerStyle(L, top + 1, 0);
}

static int SetLayerName(lua_State *L)
{
    CheckArgs(L, 2, 2);
    int code = LayerGuard();
    if (code) return code;
    BGPicNode *pic = CurrentPicture;
    // Only a position is accepted here, not a name; 0 or a negative number addresses the last
    // layer, so -1 with four layers names layer 4.
    int32_t pos = GetIntArg(L, 1);
    if (pos <= 0) pos = CountLayers(pic);
    kvLayer *l = GetLayerByIndex(pic, pos);
    if (!l) return ERR_RANGE;
    const char *name = luaL_checklstring(L, 2, nullptr);
    // The old name is dropped first, so the layer's own name is not found as taken by
    // SetLayerNameRec's search; an empty name only removes it.
    MemFree(l->name);
    l->name = nullptr;
    if (!name[0]) return 0;
    return SetLayerNameRec(pic, l, name);
}

static int Collision(lua_State *L)
{
    // At least three arguments; CollisionCommand parses them and runs the test, and the result
    // goes back as a boolean.
    CheckArgs(L, 3, 0);
    int result = 0;
    int code = CollisionCommand(L, &result);
    if (code) return code;
    lua_pushboolean(L, result);
    return 1;
}

static const char *TypeName(int32_t type)
{
    // Names printed by DumpLayers; kinds not listed print as UNKNOWN.
    switch (type) {
    case OBJTYPE_BRUSH: return "BRUSH";
    case OBJTYPE_ANIM: return "ANIM";
    case LAYERTYPE_NOOBJECT: return "NOOBJECT";
    case LAYERTYPE_TEXTOBJECT: return "TEXTOBJECT";
    case LAYERTYPE_TEXTOUT: return "TEXTOUT";
    case LAYERTYPE_PRINT: return "PRINT";
    case LAYERTYPE_BRUSHPART: return "BRUSHPART";
    case LAYERTYPE_BGPICPART: return "BGPICPART";
    case LAYERTYPE_BOX: return "BOX";
    case LAYERTYPE_CIRCLE: return "CIRCLE";
    case LAYERTYPE_ELLIPSE: return "ELLIPSE";
    case LAYERTYPE_LINE: return "LINE";
    case LAYERTYPE_POLYGON: return "POLYGON";
    case LAYERTYPE_ARC: return "ARC";
    default: return "UNKNOWN";
    }
}

static int DumpLayers(lua_State *L)
{
    CheckArgs(L, 0, 1);
    int code = LayerGuard();
    if (code) return code;
    // which picks the state printed: 1 the transformed state, 2 the drawn state, any other value
    // the source state.
    int which = GetOptIntArg(L, 1, 0);
    BGPicNode *pic = CurrentPicture;
    OsPrintF("LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(kvLayer): %d\nLayers: %d\n", (int)pic->id.number,
             pic->id.handle, (int)sizeof(kvLayer), (int)CountLayers(pic));
    int32_t n = 0;
    // An empty list (null first) is allowed; the walk stops at the end node, and each line shows a
    // state value next to its drawn value in parentheses.
    for (ListNode *node = pic->layers.first; node && node->succ; node = node->succ) {
        const kvLayer *l = (const kvLayer *)node;
        const LayerState *s = which == 1 ? l->transformedState : which == 2 ? l->drawnState : l->sourceState;
        OsPrintF("(%d) %s #%d (%p / \"%s\") - X: %d (%d) - Y: %d (%d) - Width: %d (%d) - Height: %d (%d) - "
                 "Visible: %d\n",
                 (int)++n, TypeName(l->type), (int)l->source.number, l->source.handle, l->name ? l->name : "", s->x,
                 s->drawnX, s->y, s->drawnY, s->width, s->drawnWidth, s->height, s->drawnHeight, l->hidden ? 0 : 1);
    }
    return 0;
}

static int ScaleLayer(lua_State *L)
{
    CheckArgs(L, 3, 4);
    // Arguments 2 to 4 become width, height and an optional smoothscale.
    static const char *const keys[] = {"width", "height", "smoothscale", nullptr};
    static const int args[] = {2, 3, 4};
    return StyleFromArgs(L, keys, args);
}

static int RotateLayer(lua_State *L)
{
    CheckArgs(L, 2, 3);
    // Argument 2 is the rotation and argument 3 an optional smoothscale.
    static const char *const keys[] = {"rotate", "smoothscale", nullptr};
    static const int args[] = {2, 3};
    return StyleFromArgs(L, keys, args);
}

static int SetLayerStyle(lua_State *L)
{
    CheckArgs(L, 2, 0);
    int code = LayerGuard();
    if (code) return code;
    // The layer and its style table are passed straight through, starting at argument 1.
    return ApplyLayerStyle(L, 1, 0);
}

static int GetLayerStyle(lua_State *L)
{
    CheckArgs(L, 1, 1);
    int code = LayerGuard();
    if (code) return code;
    kvLayer *l;
    if ((code = OneLayer(L, 1, &l))) return code;
    // The command's one result is whatever PushLayerStyle leaves on the stack.
    PushLayerStyle(L, l);
    return 1;
}

static int TransformLayer(lua_State *L)
{
    CheckArgs(L, 5, 6);
    int code = LayerGuard();
    if (code) return code;
    int top = lua_gettop(L);
    lua_pushvalue(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "transform");
    lua_newtable(L);
    // Arguments 2 to 5 go into the inner table at integer keys 0 to 3, not from 1 as Lua sequences
    // usually start.
    for (int i = 0; i < 4; i++) {
        lua_pushvalue(L, 2 + i);
        lua_rawseti(L, -2, i);
    }
    // The stack holds the layer, the outer table, the key and the inner table, so -3 is the outer
    // table.
    lua_settable(L, -3);
    if (top >= 6) {
        lua_pushstring(L, "smoothscale");
        lua_pushvalue(L, 6);
        lua_settable(L, -3);
    }
    return ApplyLayerStyle(L, top + 1, 0);
}

static int SetLayerAnchor(lua_State *L)
{
    CheckArgs(L, 3, 3);
    // Arguments 2 and 3 become anchorx and anchory.
    static const char *const keys[] = {"anchorx", "anchory", nullptr};
    static const int args[] = {2, 3};
    return StyleFromArgs(L, keys, args);
}

static int LayerExists(lua_State *L)
{
    CheckArgs(L, 1, 1);
    int code = LayerGuard();
    if (code) return code;
    // Searches only the current picture and ignores case.
    lua_pushboolean(L, FindLayerByName(luaL_checklstring(L, 1, nullptr)) != 0);
    return 1;
}

static int SetLayerZPos(lua_State *L)
{
    CheckArgs(L, 2, 2);
    int code = LayerGuard();
    if (code) return code;
    kvLayer *l;
    if ((code = OneLayer(L, 1, &l))) return code;
    BGPicNode *pic = CurrentPicture;
    int32_t z = GetIntArg(L, 2), now = GetLayerIndex(pic, l);
    // Moving a layer to the position it already has is a usage error, not a no-op.
    if (z < 0 || z == now) return ERR_USAGE;
    // Only a move that takes place marks the list changed and redraws the layer's rectangle.
    if (MoveLayerInList(pic, l, z)) {
        pic->layersChanged = 1;
        RefreshLayerRect(l, nullptr);
    }
    return 0;
}

static int TranslateLayer(lua_State *L)
{
    CheckArgs(L, 3, 3);
    int code = LayerGuard();
    if (code) return code;
    kvLayer *l;
    if ((code = OneLayer(L, 1, &l))) return code;
    // Mode 3 with the two offsets; no damage list is given and no refresh is called here.
    SetLayerPosition(l, nullptr, GetIntArg(L, 2), GetIntArg(L, 3), 0, 3, nullptr);
    CurrentPicture->layersChanged = 1;
    return 0;
}

static int SelectLayer(lua_State *L)
{
    CheckArgs(L, 1, 3);
    int code = LayerGuard();
    if (code) return code;
    kvLayer *l;
    if ((code = OneLayer(L, 1, &l))) return code;
    // The output is addressed by the layer's current position, which LayerPicture turns back into
    // a layer.
    ObjectId id = {(uint32_t)GetLayerIndex(CurrentPicture, l), nullptr};
    // Arguments 3 and 2 are passed to SelectOutput in that order.
    return SelectOutput(L, OBJTYPE_LAYER, id, OBJTYPE_BRUSH, GetOptIntArg(L, 3, 0), GetOptIntArg(L, 2, 0));
}

static int CreateLayer(lua_State *L)
{
    CheckArgs(L, 4, 5);
    int code = LayerGuard();
    if (code) return code;
    int32_t x = GetIntArg(L, 1), y = GetIntArg(L, 2), w = GetIntArg(L, 3), h = GetIntArg(L, 4);
    uint32_t colour = 0;
    int mask = 0, alpha = 0, clear = 0, frames = 0;
    if (lua_gettop(L) >= 5) {
        luaL_checktable(L, 5);
        GetFieldUInt32(L, 5, "color", &colour, nullptr);
        GetFieldSwitch(L, 5, "mask", &mask);
        GetFieldSwitch(L, 5, "alphachannel", &alpha);
        GetFieldSwitch(L, 5, "clear", &clear);
        GetFieldInt(L, 5, "frames", &frames, nullptr);
    }
    // mask and alphachannel exclude each other, and a negative frame count is refused.
    if ((mask && alpha) || frames < 0) return ERR_USAGE;
    // A positive frame count makes an anim layer instead, entirely through CreateAnimLayer.
    if (frames > 0) return CreateAnimLayer(x, y, w, h, colour, mask, alpha, clear, frames);
    ObjectId id = {0, (void *)1};
    if ((code = CreateBrushObject(&id, w, h, colour, mask, alpha, clear))) return code;
    kvLayer *l;
    // Appended (-1) and shown; if the layer can't be added the brush is freed again, so a failed
    // call leaves no new object behind.
    if ((code = AddBrushLayerAt(L, id, x, y, -1, 0, &l))) {
        FreeBrushObject(L, id, 0);
        return code;
    }
    // The brush belongs to the layer and goes with it.
    BrushNode *b;
    if (!GetBrushNode(id, &b, 0)) b->freed = 1;
    RefreshLayerRect(l, nullptr);
    return 0;
}

static int ModifyLayerFrames(lua_State *L)
{
    CheckArgs(L, 2, 3);
    int code = LayerGuard();
    if (code) return code;
    kvLayer *l;
    if ((code = OneLayer(L, 1, &l))) return code;
    // Only anim layers have frames to change.
    if (l->type != OBJTYPE_ANIM) return ERR_NOTANIM;
    return SetAnimLayerFrameCount(l, GetIntArg(L, 2), GetOptIntArg(L, 3, 0));
}

static int GetLayerAtPos(lua_State *L)
{
    CheckArgs(L, 2, 2);
    int code = LayerGuard();
    if (code) return code;
    int32_t x = GetIntArg(L, 1), y = GetIntArg(L, 2);
    BGPicNode *pic = CurrentPicture;
    int32_t pos = CountLayers(pic);
    // Walks from the last layer, the one drawn on top, downwards, so the first hit is the topmost
    // layer at the point.
    for (kvLayer *l = (kvLayer *)pic->layers.last; pos > 0; l = l->pred, pos--) {
        const LayerState *s = l->drawnState;
        // Half-open test: a layer at x=10 with width 5 covers x 10 to 14.
        if (x >= s->drawnX && y >= s->drawnY && x < s->drawnX + s->drawnWidth && y < s->drawnY + s->drawnHeight) {
            lua_pushnumber(L, pos);
            lua_pushstring(L, l->name ? l->name : "");
            return 2;
        }
    }
    // No hit gives position 0 and an empty name.
    lua_pushnumber(L, 0);
    lua_pushstring(L, "");
    return 2;
}

// Each command maps to one function; SetLayerLight and SetLayerTint share one.
static const luaL_reg LayersCommands[] = {
    {"Undo", Undo},
    {"EnableLayers", EnableLayers},
    {"DisableLayers", DisableLayers},
    {"SwapLayers", SwapLayers},
    {"InsertLayer", InsertLayer},
    {"ShowLayer", ShowLayer},
    {"HideLayer", HideLayer},
    {"RemoveLayer", RemoveLayer},
    {"SetLayerTransparency", SetLayerTransparency},
    {"SetLayerLight", SetLayerTint},
    {"SetLayerTint", SetLayerTint},
    {"AddMove", AddMove},
    {"ClearMove", ClearMove},
    {"DoMove", DoMove},
    {"FreeLayers", FreeLayers},
    {"NextFrame", NextFrame},
    {"SetLayerName", SetLayerName},
    {"Collision", Collision},
    {"DumpLayers", DumpLayers},
    {"ScaleLayer", ScaleLayer},
    {"RotateLayer", RotateLayer},
    {"SetLayerStyle", SetLayerStyle},
    {"GetLayerStyle", GetLayerStyle},
    {"TransformLayer", TransformLayer},
    {"SetLayerAnchor", SetLayerAnchor},
    {"LayerExists", LayerExists},
    {"SetLayerZPos", SetLayerZPos},
    {"TranslateLayer", TranslateLayer},
    {"SelectLayer", SelectLayer},
    {"CreateLayer", CreateLayer},
    {"ModifyLayerFrames", ModifyLayerFrames},
    {"GetLayerAtPos", GetLayerAtPos},
    {nullptr, nullptr},
};

static int LookUpLayerName(lua_State *L, const char *name)
{
    // Installed as LayerNameLookup; names resolve only in the current picture.
    return FindLayerByName(name);
}

// The clip regions ask whether a layer clips with a region.
static int RegionShown(const ClipRegionNode *region)
{
    int shown = 0;
    for (BGPicNode *b = BGPicList; b && !shown; b = b->next) {
        if (!b->layers.first) continue;
        // Searches every BGPic in BGPicList and stops at the first layer whose source or drawn
        // state uses the region.
        for (ListNode *n = b->layers.first; n->succ && !shown; n = n->succ) {
            const kvLayer *l = (const kvLayer *)n;
            shown = l->sourceState->clipRegion == region || l->drawnState->clipRegion == region;
        }
    }
    return shown;
}

static void RegionForget(const ClipRegionNode *region)
{
    ForgetLayerClipRegion((ClipRegionNode *)region);
}

// The picture of a layer (ConvertToBrush and kin): copies of its drawn images.
static int LayerPicture(lua_State *L, ObjectId id, int32_t frame, BitMap **bitmap, Mask **mask, AlphaChannel **alpha,
                        int32_t *width, int32_t *height, int *owned)
{
    int code = LayerGuard();
    if (code) return code;
    // The id's number is a 1-based layer position in the current picture, as SelectLayer passes
    // it.
    kvLayer *l = GetLayerByIndex(CurrentPicture, (int32_t)id.number);
    if (!l) return ERR_RANGE;
    const LayerState *s = l->drawnState;
    const BitMap *bm;
    const Mask *m;
    const AlphaChannel *a;
    int32_t sx, sy;
    if ((code = GetLayerBitmaps(l, s, &bm, &m, &a, &sx, &sy))) return code;
    // The drawn images are cut at the offset GetLayerBitmaps gives and at the drawn size; the
    // copies are reported as owned through the last argument.
    if ((code = CutBitMapRegion(bm, m, a, sx, sy, s->drawnWidth, s->drawnHeight, bitmap, mask, alpha))) return code;
    *width = s->drawnWidth;
    *height = s->drawnHeight;
    *owned = 1;
    return 0;
}

int OpenLayersLib(lua_State *L)
{
    // Freed first, so a second open doesn't leak the earlier array.
    FreeDirtyRectList(&LayerDamage);
    // Room for 1024 rectangles; the list starts empty.
    LayerDamage.rects = (DirtyRect *)MemAlloc(sizeof(DirtyRect) * 1024, 0);
    if (!LayerDamage.rects) return ERR_NOMEM;
    LayerDamage.capacity = 1024;
    LayerDamage.count = 0;
    ConnectBrushLayers();
    // Static, so the links stay valid after the function returns.
    static const ClipRegionLayerLinks regionLinks = {RegionShown, RegionForget};
    SetClipRegionLayerLinks(&regionLinks);
    LayerNameLookup = LookUpLayerName;
    SetObjectPictureSource(OBJTYPE_LAYER, LayerPicture);
    luaL_openlib(L, nullptr, LayersCommands, 0);
    return RegisterCommandTable(LayersCommands, "layers");
}

void CloseLayersLib(lua_State *L)
{
    // Undoes the move queues, damage list, name lookup and picture source set up by OpenLayersLib;
    // the clip-region links stay set.
    FreeAllMoveQueues();
    FreeDirtyRectList(&LayerDamage);
    LayerNameLookup = nullptr;
    SetObjectPictureSource(OBJTYPE_LAYER, nullptr);
}
