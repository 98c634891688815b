// The font cache, opening fonts by name and size (default names, linked font files, the
// built-in font, disk bitmap fonts, the two outline engines) and the dispatch of every font
// operation to the engine of the font's kind.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "runtime/errors.h"
#include "runtime/filelayer.h"
#include "runtime/memory.h"
#include "text/bitmap_font.h"
#include "text/font.h"
#include "text/font_manager.h"
#include "text/inbuilt_font.h"
#include "text/native_font.h"

// Head of a singly linked list of opened fonts. OpenCachedFont appends to its tail and
// FindCachedFont and EntryOf search it from the head, so entries are found in the order they were
// opened. Each entry owns its font until FreeFontCache unloads it.
static FontCacheEntry *FontCache = nullptr;
// Made once by InitFontSystem and shared. A null font passed to the render, measure, name and
// reopen calls stands for it. UnloadFont never frees it, so only FontSystemCleanup releases it.
static FontHandle *BuiltinFont = nullptr;

FontCacheEntry *GetFontCache(void) { return FontCache; }
FontHandle *GetBuiltinFont(void) { return BuiltinFont; }

// ---------------------------------------------------------------------------------------------
// Dispatch by kind

static int BitmapMeasure(FontHandle *f, const char *t, int32_t n, int32_t s, int32_t e, TextMetrics *m)
{
    return BitmapFontTextLength(f, t, n, s, e, m);
}
static int BitmapRender(FontHandle *f, void *t, void *s2, int32_t x, int32_t y, const char *s, int32_t n, int32_t st,
                        int32_t e, const FontClip *c, int32_t col)
{
    return RenderBitmapFontText(f, t, s2, x, y, s, n, st, e, c, col);
}
// Answers 0 for every style bit.
static int NoStyles(int32_t bit) { return 0; }

static int NativeMeasure(FontHandle *f, const char *t, int32_t n, int32_t s, int32_t e, TextMetrics *m)
{
    // The encoding becomes a UTF-8 flag: only ENCODING_UTF8 gives 1, and every other encoding is
    // measured as single bytes.
    return OsTextExtent(f, t, n, s, e == ENCODING_UTF8, m);
}
static int NativeRender(FontHandle *f, void *t, void *s2, int32_t x, int32_t y, const char *s, int32_t n, int32_t st,
                        int32_t e, const FontClip *c, int32_t col)
{
    return OsRenderText(f, t, s2, x, y, s, n, st, e == ENCODING_UTF8, c, col);
}

static int InbuiltMeasure(FontHandle *f, const char *t, int32_t n, int32_t s, int32_t e, TextMetrics *m)
{
    return MeasureInbuiltText(f, t, n, s, e == ENCODING_UTF8, m);
}
static int InbuiltRender(FontHandle *f, void *t, void *s2, int32_t x, int32_t y, const char *s, int32_t n, int32_t st,
                         int32_t e, const FontClip *c, int32_t col)
{
    return RenderInbuiltText(f, t, s2, x, y, s, n, st, e == ENCODING_UTF8, c, col);
}

struct FontEngineOps {
    int (*measure)(FontHandle *, const char *, int32_t, int32_t, int32_t, TextMetrics *);
    int (*render)(FontHandle *, void *, void *, int32_t, int32_t, const char *, int32_t, int32_t, int32_t,
                  const FontClip *, int32_t);
    void (*close)(FontHandle *);
    void (*scale)(FontHandle *, double, double);   // none: the kind does not scale
    void (*freeCache)(FontHandle *);                // none: the kind has no glyph cache
    int (*styles)(int32_t styleBit);
};

// Indexed by kind 1 to 4.
static const FontEngineOps EngineOps[] = {
    {BitmapMeasure, BitmapRender, CloseBitmapFont, nullptr, nullptr, NoStyles},
    {BitmapMeasure, BitmapRender, CloseBitmapFont, nullptr, nullptr, NoStyles},
    {NativeMeasure, NativeRender, OsCloseFont, OsSetFontScale, nullptr, OsNativeFontQuery},
    {InbuiltMeasure, InbuiltRender, CloseInbuiltFont, SetInbuiltFontScale, FreeInbuiltGlyphCache, NoStyles},
};

// A null font or a kind outside the table's range yields null, and every caller then does nothing
// and returns 0. The table row is the kind minus one.
static const FontEngineOps *OpsOf(const FontHandle *font)
{
    if (!font || font->kind < FONTKIND_BITMAP || font->kind > FONTKIND_INBUILT) return nullptr;
    return &EngineOps[font->kind - 1];
}

int RenderFontRun(FontHandle *font, void *target, void *second, int32_t x, int32_t y, const char *text,
                  int32_t length, int32_t style, int32_t encoding, const FontClip *clip, int32_t colour)
{
    if (!font) font = BuiltinFont;
    const FontEngineOps *ops = OpsOf(font);
    // An unknown kind or a length of zero or less draws nothing and never reaches the engine.
    if (!ops || length <= 0) return 0;
    return ops->render(font, target, second, x, y, text, length, style, encoding, clip, colour);
}

int MeasureFontRun(FontHandle *font, const char *text, int32_t length, int32_t style, int32_t encoding,
                   TextMetrics *metrics)
{
    if (!font) font = BuiltinFont;
    const FontEngineOps *ops = OpsOf(font);
    if (!ops) return 0;
    // A negative length is clamped to 0, so the engine still runs on empty text and fills in the
    // metrics.
    return ops->measure(font, text, length < 0 ? 0 : length, style, encoding, metrics);
}

int FontEngineStyles(FontHandle *font, int32_t styleBit)
{
    const FontEngineOps *ops = OpsOf(font);
    return ops ? ops->styles(styleBit) : 0;
}

void SetFontScale(FontHandle *font, double xScale, double yScale)
{
    // A font that cannot scale ignores the request. An unchanged scale returns early, so the
    // engine's glyph caches are not flushed for nothing.
    if (!font || !font->scalable) return;
    if (font->xScale == xScale && font->yScale == yScale) return;
    font->xScale = xScale;
    font->yScale = yScale;
    // Rounding is upward. For example, an unscaled line height of 14 at yScale 1.1 gives
    // ceil(15.4) = 16, and at 1.5 it gives 21.
    font->lineHeight = (int32_t)ceil(font->unscaledLineHeight * yScale);
    font->baseline = (int32_t)ceil(font->unscaledBaseline * yScale);
    const FontEngineOps *ops = OpsOf(font);
    // The handle's scale and metrics are set before the engine is told. For a kind without a scale
    // hook, only these derived metrics change.
    if (ops && ops->scale) ops->scale(font, xScale, yScale);
}

void FreeFontGlyphCache(FontHandle *font)
{
    const FontEngineOps *ops = OpsOf(font);
    if (ops && ops->freeCache) ops->freeCache(font);
}

void UnloadFont(FontHandle *font)
{
    // The shared built-in font is never freed here, because cache entries and callers may still
    // hold it.
    if (!font || font == BuiltinFont) return;
    const FontEngineOps *ops = OpsOf(font);
    // The engine releases its own data first, then the handle itself is freed.
    if (ops) ops->close(font);
    MemFree(font);
}

void FreeFontCache(void)
{
    // Every entry is freed along with its font, and FontCache ends null. Handles that
    // OpenCachedFont returned earlier are freed with their entries.
    while (FontCache) {
        FontCacheEntry *next = FontCache->next;
        UnloadFont(FontCache->font);
        MemFree(FontCache);
        FontCache = next;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening

// A linked font is named by its own name, as every error names a linked file.
static int CannotOpen(const char *name, int32_t size)
{
    char text[ERR_STRING_SIZE];
    // A virtual name is shown only by its file part.
    if (IsVirtualName(name)) name = GetFilePart(name);
    snprintf(text, sizeof text, GetErrorString(MSG_CANNOT_OPEN_FONT), name, (long)size);
    SetErrorString(text);
    // OpenCachedFont treats 1064 as the one code that lets an inbuilt-engine request fall back to
    // the native engine.
    return 1064;
}

// Linked font files begin with a flags word: 2 = an outline or native font (else a disk bitmap
// font), 4 = a length and that many bytes follow and are skipped.
enum { LINKED_FONT_OUTLINE = 2, LINKED_FONT_EXTRA = 4 };

// Reads the header of a linked font and names the section behind it. 0, or 1045.
static int OpenLinkedFontHeader(const char *name, uint32_t *flags, char *section, size_t size)
{
    FileHandle *fh = FOpen(name, FMODE_READ);
    ChunkNameParts parts;
    uint8_t word[4];
    // The name must parse as a chunk, which gives the section's size, offset and container, and
    // the first four bytes must read.
    int ok = fh && ParseChunkName(name, &parts) && FRead(fh, word, 4) == 4;
    uint64_t header = 4;
    if (ok) {
        *flags = (uint32_t)word[0] << 24 | (uint32_t)word[1] << 16 | (uint32_t)word[2] << 8 | word[3];
        if ((*flags & LINKED_FONT_OUTLINE) && (*flags & LINKED_FONT_EXTRA)) {
            ok = FRead(fh, word, 4) == 4;
            uint32_t extra = (uint32_t)word[0] << 24 | (uint32_t)word[1] << 16 | (uint32_t)word[2] << 8 | word[3];
            // The header spans the flags word, the length word and the extra bytes. For example,
            // an extra length of 12 gives a header of 20 bytes.
            header = 8 + (uint64_t)extra;
        }
    }
    // The skipped bytes must lie inside the section.
    ok = ok && header <= parts.size;
    FClose(fh);
    if (ok) {
        char own[KV_PATH_SIZE];
        snprintf(own, sizeof own, "%s", GetFilePart(name));
        // The section named next is what follows the header. For example, a section of 1000 bytes
        // with a 20-byte header leaves 980 bytes.
        uint32_t rest = (uint32_t)(parts.size - header);
        if (parts.memory) {
            uintptr_t address = 0;
            // A memory-backed section keeps its base address as hex text in the container, and the
            // new chunk points header bytes past it.
            sscanf(parts.container, "%lx", (unsigned long *)&address);
            ok = MakeChunkName(own, section, size, -1, rest, (int64_t)parts.offset, nullptr,
                               (const void *)(address + (uintptr_t)header)) != nullptr;
        } else {
            // A file-backed section keeps its container and moves its offset past the header.
            ok = MakeChunkName(own, section, size, (int64_t)(parts.offset + header), rest, 0, parts.container,
                               nullptr) != nullptr;
        }
    }
    // Any failure, from opening, reading, parsing or naming, reports the linked file's name with
    // 1045.
    if (!ok) {
        SetErrorString(name);
        return 1045;
    }
    return 0;
}

int LoadFont(const char *name, int32_t size, int32_t engine, int32_t cacheFlag, int linked, FontHandle **result)
{
    char section[KV_PATH_SIZE];
    const char *data = name;
    int outlineFile = 0, bitmapContainer = 0;
    // Only linked virtual names have a header. Past this point, data names the section behind it
    // and not the file.
    if (linked && IsVirtualName(name)) {
        uint32_t flags;
        int code = OpenLinkedFontHeader(name, &flags, section, sizeof section);
        if (code) return code;
        data = section;
        outlineFile = (flags & LINKED_FONT_OUTLINE) != 0;
        bitmapContainer = !outlineFile;
    }
    // The size is checked only after the header, so a linked file with a bad header reports 1045
    // even when the size is also bad.
    if (size < 1) return CannotOpen(name, size);
    FontHandle *font = (FontHandle *)MemAlloc(sizeof(FontHandle), 1);
    if (!font) return 1000;
    // The scale starts at 1, so a first SetFontScale(…, 1.0, 1.0) returns early.
    font->xScale = font->yScale = 1.0;
    int opened = 0;
    if (engine == FONTENGINE_INBUILT) {
        // The inbuilt engine refuses a linked disk bitmap font.
        opened = !bitmapContainer && OpenInbuiltFont(data, size, cacheFlag, font);
    } else if (engine == FONTENGINE_NATIVE) {
        // An unlinked "topaz" at size 8 hands back the shared built-in font. A cache entry for it
        // then holds the built-in font, which UnloadFont skips.
        if (!linked && strcasecmp(name, "topaz") == 0 && size == 8) {
            MemFree(font);
            *result = BuiltinFont;
            return 0;
        }
        if (!outlineFile) {
            char path[KV_PATH_SIZE];
            // A disk bitmap font is tried first, unless the linked file declares an outline font.
            // A failed load is closed so that its partial state is released.
            if (bitmapContainer) opened = LoadBitmapFont(data, size, font);
            else if (FindBitmapFontFile(name, path, sizeof path)) opened = LoadBitmapFont(path, size, font);
            if (!opened) CloseBitmapFont(font);
        }
        // If no bitmap font opened, the native outline engine is tried next, but never on a linked
        // bitmap container.
        if (!opened && !bitmapContainer) opened = OsOpenFont(data, size, cacheFlag, font);
    }
    if (!opened) {
        MemFree(font);
        return CannotOpen(name, size);
    }
    *result = font;
    return 0;
}

// Maps the default-font names; engine becomes 4 for the outline defaults.
static const char *MapDefaultName(const char *name, int32_t *engine)
{
    // The bitmap default keeps the requested engine. The other defaults all switch to the inbuilt
    // engine.
    static const struct {
        const char *name, *mapped;
        int inbuilt;
    } defaults[] = {{":::default_bitmap", "topaz", 0},
                    {":::default_truetype", "Bitstream Vera Sans", 1},
                    {":::default_sans", "Bitstream Vera Sans", 1},
                    {":::default_serif", "Bitstream Vera Serif", 1},
                    {":::default_mono", "Bitstream Vera Sans Mono", 1}};
    for (const auto &d : defaults) {
        if (strcmp(name, d.name) != 0) continue;
        if (d.inbuilt) *engine = FONTENGINE_INBUILT;
        return d.mapped;
    }
    return name;
}

static FontHandle *FindCachedFont(const char *name, int32_t size, int32_t engine, int32_t cacheFlag)
{
    for (FontCacheEntry *e = FontCache; e; e = e->next) {
        // A match needs the cache flag, the engine, the size and the name, with the name compared
        // without case. The font's scale is reset to 1, so a shared font starts unscaled for each
        // caller.
        if (e->cacheFlag == cacheFlag && e->engine == engine && e->size == size && strcasecmp(e->name, name) == 0) {
            SetFontScale(e->font, 1.0, 1.0);
            return e->font;
        }
    }
    return nullptr;
}

int OpenCachedFont(const char *name, int32_t size, int32_t engine, int32_t cacheFlag, int linked,
                   FontHandle **result)
{
    char mapped[FONT_CACHE_NAME_SIZE];
    name = MapDefaultName(name, &engine);
    // A name too long for a cache entry is reported as a font that cannot be opened.
    if (strlen(name) >= sizeof mapped) return CannotOpen(name, size);
    strcpy(mapped, name);
    if (!IsVirtualName(mapped)) {
        // For engines other than inbuilt, a plain name must be a bare font name, with no directory
        // part and no slash, or 1335 is returned.
        if (engine != FONTENGINE_INBUILT && (DirPartEnd(mapped) != mapped || strchr(mapped, '/'))) return 1335;
        size_t n = strlen(mapped);
        // A ".font" suffix of any case is removed, so "Helvetica.FONT" and "Helvetica" share one
        // entry.
        if (n >= 5 && strcasecmp(mapped + n - 5, ".font") == 0) mapped[n - 5] = 0;
    }
    // A second pass happens only when the inbuilt engine fails with 1064. It looks up the cache
    // again and loads under the native engine.
    for (int attempt = 0; attempt < 2; attempt++) {
        FontHandle *font = FindCachedFont(mapped, size, engine, cacheFlag);
        if (font) {
            *result = font;
            return 0;
        }
        int code = LoadFont(mapped, size, engine, cacheFlag, linked, &font);
        if (code == 0) {
            FontCacheEntry *entry = (FontCacheEntry *)MemAlloc(sizeof(FontCacheEntry), 1);
            // If the entry cannot be allocated, the font just loaded is unloaded so that it is not
            // lost, and 1000 is returned.
            if (!entry) {
                UnloadFont(font);
                return 1000;
            }
            strcpy(entry->name, mapped);
            entry->size = size;
            entry->engine = engine;
            entry->cacheFlag = cacheFlag;
            entry->font = font;
            FontCacheEntry **tail = &FontCache;
            while (*tail) tail = &(*tail)->next;
            *tail = entry;
            *result = font;
            return 0;
        }
        // Any code other than 1064, or any failure of the native engine, ends the search.
        if (engine != FONTENGINE_INBUILT || code != 1064) return code;
        engine = FONTENGINE_NATIVE;
    }
    return 1064;
}

static const FontCacheEntry *EntryOf(const FontHandle *font)
{
    for (const FontCacheEntry *e = FontCache; e; e = e->next)
        if (e->font == font) return e;
    return nullptr;
}

const char *FontOpenName(const FontHandle *font)
{
    if (!font) font = BuiltinFont;
    const FontCacheEntry *e = EntryOf(font);
    // This gives the cache entry's name, which may be the mapped default name, else the font's own
    // name, else an empty string.
    return e ? e->name : font ? font->name : "";
}

int ReopenFont(const FontHandle *font, const char *name, int linked, int32_t size, int32_t engine, int32_t cacheFlag,
               FontHandle **result)
{
    if (!font) font = BuiltinFont;
    const FontCacheEntry *e = EntryOf(font);
    if (!name) {
        // The built-in font is no cache entry: it is topaz at its own size.
        name = e ? e->name : font ? font->name : "topaz";
        // Reopening by the stored name treats it as an unlinked name.
        linked = 0;
    }
    // Each FONT_KEEP keeps the current font's setting. Without a font, the size becomes 8.
    if (size == FONT_KEEP) size = font ? font->size : 8;
    if (engine == FONT_KEEP)
        engine = e ? e->engine : font && font->kind == FONTKIND_INBUILT ? FONTENGINE_INBUILT : FONTENGINE_NATIVE;
    // A font that is not in the cache defaults to a cache flag of 1.
    if (cacheFlag == FONT_KEEP) cacheFlag = e ? e->cacheFlag : 1;
    return OpenCachedFont(name, size, engine, cacheFlag, linked, result);
}

// ---------------------------------------------------------------------------------------------
// Start and end

int InitFontSystem(FontHandle **builtin)
{
    // The built-in font is made only once. Failing to make it gives 1000 before either engine
    // starts.
    if (!BuiltinFont && MakeBuiltinFont(&BuiltinFont) != 0) return 1000;
    if (builtin) *builtin = BuiltinFont;
    int code = InitNativeFontEngine();
    int inbuilt = InitFreeTypeEngine();
    // Both engines are always started. The native engine's error is reported ahead of FreeType's.
    return code ? code : inbuilt;
}

void FontSystemCleanup(void)
{
    FreeBitmapFont(BuiltinFont);
    // Once the pointer is cleared, a null font reaches OpsOf as null and every dispatch does
    // nothing.
    BuiltinFont = nullptr;
    OsFontCleanup();
    FreeTypeShutdown();
    FreeFontList();
}
