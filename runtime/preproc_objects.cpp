// Declared objects: before the applet's first line runs, every object it declares is created by
// calling the script command of its kind by name, with the arguments and option tables a script
// would pass. Displays come last; a default display 1 is declared when the applet has none.
//
// The calls are not protected: an error a command raises ends the process (as in a script run
// before any protected call); an error a command returns stops the creation and is reported
// with the declaration's line and command name.
#include <cstdarg>
#include <cstring>

#include "platform/os.h"
#include "runtime/applet.h"
#include "runtime/errors.h"
#include "runtime/handler_support.h"
#include "runtime/libraries.h"
#include "runtime/player.h"
#include "runtime/settings.h"
#include "runtime/preproc_objects.h"
#include "runtime/vm/api.h"
#include "runtime/vm/auxlib.h"
#include "runtime/vm/interpwords.h"
#include "gfx/draw_routines.h"

// Pushes the global of that name, lower-cased. Returns 1 when it is a function.
static int PushCommand(lua_State *L, const char *name)
{
    // Names are cut to 63 characters by snprintf before lower-casing, so only the first 63 take
    // part in the lookup.
    char lower[64];
    snprintf(lower, sizeof lower, "%s", name);
    ToLowerString(lower);
    lua_pushstring(L, lower);
    // The looked-up value stays on the stack whether or not it is a function; callers pop it or
    // call it.
    lua_gettable(L, LUA_GLOBALSINDEX);
    return lua_isfunction(L, -1);
}

int CommandRegistered(lua_State *L, const char *name)
{
    int found = PushCommand(L, name);
    lua_pop(L, 1);
    return found;
}

int CallScriptFunction(lua_State *L, const char *name, int results, int args, ...)
{
    if (!L) return 0;
    // Registration is not checked here; CreatePreprocObjects checks each command with
    // CommandRegistered before its call.
    PushCommand(L, name);
    va_list ap;
    va_start(ap, args);
    for (int i = 0; i < args; i++) {
        // Each argument is a type tag followed by its value, and args counts such pairs: args 2
        // with CSF_UINT, 7, CSF_TEXT, "a" pushes 7 and "a".
        switch (va_arg(ap, int)) {
        case CSF_INT: lua_pushnumber(L, (lua_Number)va_arg(ap, int32_t)); break;
        case CSF_UINT: lua_pushnumber(L, (lua_Number)va_arg(ap, uint32_t)); break;
        case CSF_TEXT: lua_pushstring(L, va_arg(ap, const char *)); break;
        case CSF_NIL: lua_pushnil(L); break;
        case CSF_POINTER: lua_pushlightuserdata(L, va_arg(ap, void *)); break;
        case CSF_OBJECTID: {
            const ObjectId *id = va_arg(ap, const ObjectId *);
            // An object id with a handle goes as light userdata, otherwise as its number.
            if (id->handle) lua_pushlightuserdata(L, id->handle);
            else lua_pushnumber(L, (lua_Number)id->number);
            break;
        }
        // An unknown tag still pushes nil, keeping the pushed count equal to args.
        default: lua_pushnil(L); break;
        }
    }
    va_end(ap);
    return lua_call(L, args, results);
}

void PushRegionTable(lua_State *L, const char *key, int count, const RegionEntry *regions)
{
    // The entries go into the table on top at entry, under key, as a table indexed from 0: count 2
    // fills indices 0 and 1.
    lua_pushstring(L, key);
    lua_newtable(L);
    for (int i = 0; i < count; i++) {
        lua_newtable(L);
        SetFieldInt(L, "type", regions[i].type);
        SetFieldInt(L, "x", regions[i].x);
        SetFieldInt(L, "y", regions[i].y);
        SetFieldInt(L, "width", regions[i].width);
        SetFieldInt(L, "height", regions[i].height);
        lua_rawseti(L, -2, i);
    }
    // -3 is the table that was on top at entry, below key and the new table.
    lua_settable(L, -3);
}

// ---------------------------------------------------------------------------------------------

static const char *const CommandNames[] = {
    "LoadBGPic", "LoadBrush", "LoadAnim", "OpenMusic", "LoadSample", "CreateButton",
    "CreateKeyDown", "LoadSprite", "OpenFile", "OpenFont", "CreateDisplay",
};

static int IsPicture(int type)
{
    // Brushes, anims and sprites count as pictures; BGPics and every other kind do not.
    return type == PREPROC_BRUSH || type == PREPROC_ANIM || type == PREPROC_SPRITE;
}

// Later declarations of the same picture file load it from the cache the first one fills.
static void MarkSharedPictureFiles(AppletRecord *applet)
{
    for (PreprocObject *o = applet->objects; o; o = o->next) {
        if (!IsPicture(o->type) || !o->block) continue;
        PictureDeclBlock *b = (PictureDeclBlock *)o->block;
        // A declaration already loading from a cache never becomes a source, and an anim or sprite
        // with 0 frames takes no part, while a brush always does.
        if (b->cachedLoad || (o->type != PREPROC_BRUSH && b->frames == 0)) continue;
        // Only later declarations are compared by file name, case ignored: for brushes 1, 2, 3 of
        // one file, 1 gets cache, 2 and 3 cachedLoad, and 2 is then skipped as a source.
        for (PreprocObject *l = o->next; l; l = l->next) {
            if (!IsPicture(l->type) || !l->block) continue;
            PictureDeclBlock *lb = (PictureDeclBlock *)l->block;
            if (l->type != PREPROC_BRUSH && lb->frames == 0) continue;
            if (strcasecmp(l->fileName, o->fileName) != 0) continue;
            lb->cachedLoad = 1;
            b->cache = 1;
            // A later declaration with loadalpha 1 over a source with loadalpha 0 makes the source
            // cache the alpha too.
            if (l->param2 == 1 && o->param2 == 0) b->cacheAlpha = 1;
        }
    }
}

// Step 3: the global display options go into every display declaration.
static void MergeDisplaySettings(AppletRecord *applet)
{
    // The applet can turn the merge off for all displays.
    if (applet->noGlobalDisplaySettings) return;
    for (PreprocObject *o = applet->objects; o; o = o->next) {
        if (o->type != PREPROC_DISPLAY || !o->block) continue;
        DisplayDecl *d = (DisplayDecl *)o->block;
        // Global bits are added only where the declaration gave none: global bits 0b0110 with
        // givenMask 0b0010 add 0b0100, and bits already set stay.
        d->flags |= applet->displayFlags & ~d->givenMask;
        if (d->scaleWidth == 0) d->scaleWidth = applet->scaleWidth;
        if (d->scaleHeight == 0) d->scaleHeight = applet->scaleHeight;
    }
}

static void SetIntField(lua_State *L, const char *key, int32_t value) { SetFieldInt(L, key, value); }
// uint32_t values go as double, which holds each of them exactly.
static void SetWordField(lua_State *L, const char *key, uint32_t value) { SetFieldDouble(L, key, value); }

static void PushPictureOptions(lua_State *L, const PreprocObject *o, int anim, int sprite)
{
    const PictureDeclBlock *b = (const PictureDeclBlock *)o->block;
    lua_newtable(L);
    SetWordField(L, "transparency", o->param1);
    SetWordField(L, "loadalpha", o->param2);
    // Without a block only transparency and loadalpha are set.
    if (!b) return;
    SetIntField(L, "width", b->width);
    SetIntField(L, "height", b->height);
    SetIntField(L, "x", b->x);
    SetIntField(L, "y", b->y);
    // Anims and sprites always send frames, fpr and globalalpha 0; a brush sends globalalpha only
    // when it is not -1.
    if (anim || sprite) {
        SetIntField(L, "frames", b->frames);
        SetIntField(L, "fpr", b->framesPerRow);
        SetIntField(L, "globalalpha", 0);
    } else if (b->globalAlpha != -1) {
        SetIntField(L, "globalalpha", b->globalAlpha);
    }
    if (anim) SetIntField(L, "fromdisk", b->fromDisk);
    // The file name keys the cache, both for the declaration that fills it and for those marked
    // cachedLoad.
    if (b->cache) {
        SetFieldString(L, "cache", o->fileName);
        if (b->cacheAlpha) SetIntField(L, "cachealpha", 1);
    }
    if (b->cachedLoad) SetFieldString(L, "cachedload", o->fileName);
}

static void PushBGPicOptions(lua_State *L, const PreprocObject *o)
{
    const BGPicDeclBlock *b = (const BGPicDeclBlock *)o->block;
    lua_newtable(L);
    // transparency 0xFFFFFFFF leaves the key out.
    if (o->param1 != 0xFFFFFFFFu) SetWordField(L, "transparency", o->param1);
    SetWordField(L, "loadalpha", o->param2);
    // Fill style 0, or no block, sends no fill keys; 2 sends the gradient keys, 3 the texture
    // keys, any other the fill color.
    if (!b || b->fillStyle == 0) return;
    SetIntField(L, "fillstyle", b->fillStyle);
    if (b->fillStyle == 2) {
        SetWordField(L, "gradientstartcolor", b->color1);
        SetWordField(L, "gradientendcolor", b->color2);
        SetIntField(L, "gradientangle", b->gradientAngle);
    } else if (b->fillStyle == 3) {
        SetWordField(L, "texturebrush", b->textureBrush);
        SetIntField(L, "texturex", b->textureX);
        SetIntField(L, "texturey", b->textureY);
    } else {
        SetWordField(L, "fillcolor", b->color1);
    }
}

// One declaration other than a display. The command must be registered.
static int CreateObject(lua_State *L, const PreprocObject *o, const char *file)
{
    // CommandNames is indexed by the declaration's type, so each name's position must equal its
    // type's value and o->type must be below 11.
    const char *name = CommandNames[o->type];
    switch (o->type) {
    case PREPROC_BGPIC:
    case PREPROC_BRUSH:
    case PREPROC_ANIM:
    case PREPROC_SPRITE:
    case PREPROC_FONT:
        // The four picture kinds and fonts share the first arguments: command, id, file.
        PushCommand(L, name);
        lua_pushnumber(L, o->id);
        lua_pushstring(L, file);
        if (o->type == PREPROC_FONT) {
            lua_pushnumber(L, o->param1);
            lua_newtable(L);
            // The low 16 bits of param2 give engine when nonzero and bit 16 sets cache 0: param2
            // 0x10002 sends engine 2 and cache 0.
            if (o->param2 & 0xFFFF) SetIntField(L, "engine", (int32_t)(o->param2 & 0xFFFF));
            if (o->param2 & 0x10000) SetIntField(L, "cache", 0);
            return lua_call(L, 4, 0);
        }
        if (o->type == PREPROC_BGPIC) PushBGPicOptions(L, o);
        else PushPictureOptions(L, o, o->type == PREPROC_ANIM, o->type == PREPROC_SPRITE);
        return lua_call(L, 3, 0);
    case PREPROC_MUSIC:
    case PREPROC_SAMPLE:
        return CallScriptFunction(L, name, 0, 2, CSF_UINT, o->id, CSF_TEXT, file);
    case PREPROC_KEYDOWN:
        // KeyDown passes its own fileName, never the linked chunk name.
        return CallScriptFunction(L, name, 0, 2, CSF_UINT, o->id, CSF_TEXT, o->fileName);
    case PREPROC_FILE:
        return CallScriptFunction(L, name, 0, 3, CSF_UINT, o->id, CSF_TEXT, file, CSF_INT, 1005);
    case PREPROC_BUTTON: {
        const ButtonDeclBlock *b = (const ButtonDeclBlock *)o->block;
        int32_t v[4] = {0, 0, 0, 0};
        // Without a block the four values are 0.
        if (b) memcpy(v, b->values, sizeof v);
        return CallScriptFunction(L, name, 0, 5, CSF_UINT, o->id, CSF_INT, v[0], CSF_INT, v[1], CSF_INT, v[2],
                                  CSF_INT, v[3]);
    }
    default:
        // Displays and any other type create nothing here.
        return 0;
    }
}

struct FlagField {
    uint32_t bit;
    const char *key;
    int32_t value;
};

// The nullptr key ends the table. Two bits share the key scalemode: with both set, the later row
// wins and sends 2.
static const FlagField DisplayFlagFields[] = {
    {DISPF_HIDDEN, "hidden", 1}, {DISPF_BORDERLESS, "borderless", 1}, {DISPF_SIZEABLE, "sizeable", 1},
    {DISPF_FIXED, "fixed", 1}, {DISPF_NOHIDE, "nohide", 1}, {DISPF_NOMODESWITCH, "nomodeswitch", 1},
    {DISPF_AUTOSCALE, "scalemode", 1}, {DISPF_LAYERSCALE, "scalemode", 2}, {DISPF_SMOOTHSCALE, "smoothscale", 1},
    {DISPF_HIDEPOINTER, "hidepointer", 1}, {DISPF_LAYERS, "layers", 1}, {DISPF_USEQUARTZ, "usequartz", 1},
    {DISPF_NOCLOSE, "noclose", 1}, {DISPF_KEEPPROPORTIONS, "keepproportions", 1}, {DISPF_FITSCALE, "fitscale", 1},
    {0, nullptr, 0},
};

static int CreateDisplayFromDecl(lua_State *L, AppletRecord *applet, const PreprocObject *o, int bgpic1Declared)
{
    const DisplayDecl *d = (const DisplayDecl *)o->block;
    // Only display 1 can get the BGPic 1 default, the desktop size and private2.
    int first = o->id == 1;
    PushCommand(L, "createdisplay");
    lua_pushnumber(L, o->id);
    lua_newtable(L);
    SetFieldString(L, "title", d->title);
    SetIntField(L, "x", d->x);
    SetIntField(L, "y", d->y);
    if (d->scaleWidth) SetIntField(L, "scalewidth", d->scaleWidth);
    if (d->scaleHeight) SetIntField(L, "scaleheight", d->scaleHeight);
    if (d->flags & DISPF_ACTIVE) SetIntField(L, "active", 1);
    // Three cases: a display with its own bgpic; display 1 without one while BGPic 1 is declared,
    // which uses bgpic 1; otherwise a size and a fill.
    if (d->flags & DISPF_BGPIC) {
        SetWordField(L, "bgpic", d->bgpicId);
    } else if (!(bgpic1Declared && first)) {
        int32_t w = d->width, h = d->height;
        // With desktopSizedFirstDisplay the declared size of display 1 is replaced by two
        // OsGetAttr queries.
        if (applet->desktopSizedFirstDisplay && first) {
            OsGetAttr(nullptr, 14, &w, nullptr);
            OsGetAttr(nullptr, 15, &h, nullptr);
        }
        SetIntField(L, "width", w);
        SetIntField(L, "height", h);
        SetIntField(L, "fillstyle", d->fillStyle);
        if (d->fillStyle == 2) {
            SetWordField(L, "gradientstartcolor", d->color);
            SetWordField(L, "gradientendcolor", d->gradientEndColor);
            SetIntField(L, "gradientangle", d->gradientAngle);
        } else if (d->fillStyle == 3) {
            SetWordField(L, "texturebrush", d->textureBrush);
            SetIntField(L, "texturex", d->textureX);
            SetIntField(L, "texturey", d->textureY);
        } else {
            SetWordField(L, "color", d->color);
        }
    } else {
        SetIntField(L, "bgpic", 1);
    }
    for (const FlagField *f = DisplayFlagFields; f->key; f++)
        if (d->flags & f->bit) SetIntField(L, f->key, f->value);
    if (applet->desktopSizedFirstDisplay && first) SetIntField(L, "private2", 1);
    if (d->dragRegionCount) PushRegionTable(L, "dragregion", d->dragRegionCount, d->dragRegions);
    if (d->sizeRegionCount) PushRegionTable(L, "sizeregion", d->sizeRegionCount, d->sizeRegions);
    return lua_call(L, 2, 0);
}

// Quiet flag, error line and command name of one declaration.
static void EnterDeclaration(lua_State *L, ClArgsRecord *clargs, const PreprocObject *o, const char *command)
{
    // The applet flag or the global QUIET overrides the declaration's own quiet.
    int quiet = (clargs->isApplet || clargs->quiet) ? 1 : o->quiet;
    SetRuntimeTags(L, RTAG_QUIET, quiet, 0);
    // A returned error then reports this declaration's line and command name.
    ErrorLine = o->line;
    SetErrorCommandName(command);
}

static void FreeDeclarations(AppletRecord *applet)
{
    while (applet->objects) {
        PreprocObject *next = applet->objects->next;
        FreePreprocObject(applet->objects);
        applet->objects = next;
    }
    applet->defaultDisplay = nullptr;
}

// Whether the applet has the source range of its declarations (an empty source name).
static int HasDeclarationRange(const AppletRecord *applet)
{
    for (const SourceRange *r = applet->sourceRanges; r; r = r->next)
        if (!r->sourceName[0]) return 1;
    return 0;
}

static int RefuseDeclaration(void)
{
    SetErrorString("This player cannot create the objects and displays that the applet declares yet!");
    return 1064;
}

int CreatePreprocObjects(lua_State *L, ClArgsRecord *clargs, AppletRecord *applet)
{
    // 1
    const char *script = clargs->scriptAlias[0] ? clargs->scriptAlias : clargs->scriptPath;
    if (clargs->isApplet) PrintVerbose(GetErrorString(MSG_LOADING_APPLET), script, 1);

    // 2
    int bgpic1Declared = 0, display1Declared = 0;
    for (PreprocObject *o = applet->objects; o; o = o->next) {
        if (o->type == PREPROC_BGPIC && o->id == 1) bgpic1Declared = 1;
        if (o->type == PREPROC_DISPLAY && o->id == 1) display1Declared = 1;
    }
    int code;
    // Display 1 is added only when none is declared; if that fails its code ends the step before
    // any object is made.
    if (!display1Declared && (code = AddDefaultDisplayDecl(applet, ""))) return code;

    // 3-5
    MergeDisplaySettings(applet);
    MarkSharedPictureFiles(applet);
    // The saved line is restored only on success; error returns keep the failing declaration's
    // line for the report.
    int savedLine = ErrorLine;
    SetRuntimeTags(L, RTAG_PREPROC, 1, RTAG_LINEINFO, 1, 0);
    // While declarations are made the current source file is "?", which picks the source range
    // a compiler writes for them (the one with an empty source name). An applet without such a
    // range has a refused declaration reported against its own source instead, whose main
    // chunk waits at the bottom of the stack.
    SetErrorSourceFile(nullptr);
    if (!HasDeclarationRange(applet) && lua_gettop(L) >= 1 && lua_isfunction(L, 1)) {
        lua_Debug ar;
        lua_pushvalue(L, 1);
        // lua_getinfo with ">" pops the function just pushed, so the stack is unchanged.
        if (lua_getinfo(L, ">S", &ar) && ar.source) SetErrorSourceFile(ar.source);
    }

    // 6
    char chunk[KV_PATH_SIZE];
    for (PreprocObject *o = applet->objects; o; o = o->next) {
        // Displays wait for the second loop, so the bgpics and brushes they name already exist.
        if (o->type == PREPROC_DISPLAY) continue;
        const char *command = CommandNames[o->type];
        EnterDeclaration(L, clargs, o, o->type == PREPROC_BUTTON ? "----" : command);
        const char *file = o->fileName;
        if (o->linkSize) {
            const char *container = o->containerPath[0] ? o->containerPath : clargs->scriptPath;
            // Linked data becomes a chunk name for linkSize bytes at linkOffset past appletStart,
            // summed in 64 bits: linkOffset 100 with appletStart 5000 gives 5100.
            file = MakeChunkName(o->fileName, chunk, sizeof chunk, (int64_t)o->linkOffset + applet->appletStart,
                                 o->linkSize, 0, container, nullptr);
            // When MakeChunkName fails the plain file name is used.
            if (!file) file = o->fileName;
        }
        // An unregistered command gives 1064 instead of a call.
        if (!CommandRegistered(L, command)) return RefuseDeclaration();
        // The first failing object stops creation and its code goes back unchanged to PlayerMain.
        if ((code = CreateObject(L, o, file))) return code;
        SetErrorCommandName("----");
    }

    // 7
    for (PreprocObject *o = applet->objects; o; o = o->next) {
        if (o->type != PREPROC_DISPLAY || !o->block) continue;
        EnterDeclaration(L, clargs, o, "CreateDisplay");
        if (!CommandRegistered(L, "createdisplay")) return RefuseDeclaration();
        if ((code = CreateDisplayFromDecl(L, applet, o, bgpic1Declared))) return code;
        SetErrorCommandName("----");
    }

    // 8-9
    ErrorLine = savedLine;
    SetRuntimeTags(L, RTAG_PREPROC, 0, RTAG_QUIET, clargs->quiet, RTAG_LINEINFO, 0, 0);
    // Declarations are freed once every object exists; applet->objects is empty afterwards.
    FreeDeclarations(applet);
    // The picture cache is freed after the last declaration that could read it.
    FreeGfxCache();
    if (clargs->isApplet) PrintVerboseDone();
    return 0;
}
