// The font engines' bounded allocator and the FreeType libraries made over it.
#include "text/font_memory.h"

#include FT_MODULE_H

#include <cmath>
#include <cstdlib>

#include "gfx/bitmap.h"

// What a face needs whatever its size: tables, hinting state (stack, storage, function
// definitions, twilight zone) and glyph loaders are sized by 16-bit counts of the file and stay
// within a few megabytes.
static const uint64_t kFontBlockFloor = (uint64_t)16 << 20;
// Structures built from the font's bytes (index offsets, glyph tables, unpacked segments) take at
// most this many bytes for each byte of data.
static const uint64_t kFontBytesFactor = 16;
// A glyph bitmap may be this many ems wide and high (swashes, wide ligatures, bold and oblique).
static const double kGlyphEms = 4.0;

size_t FontBlockBound(int64_t fontBytes, double pixelsPerEm)
{
    uint64_t bound = kFontBlockFloor;
    if (fontBytes > 0) {
        uint64_t built = (uint64_t)fontBytes > kMaxPlaneBytes / kFontBytesFactor ? kMaxPlaneBytes
                                                                                : (uint64_t)fontBytes * kFontBytesFactor;
        if (built > bound) bound = built;
    }
    // NaN and negative sizes count as none; a side past the largest plane as the largest plane.
    double side = std::fabs(pixelsPerEm) * kGlyphEms;
    if (side >= 1.0) {
        uint64_t glyph = side * side >= (double)kMaxPlaneBytes ? kMaxPlaneBytes : (uint64_t)(side * side);
        if (glyph > bound) bound = glyph;
    }
    return (size_t)(bound < kMaxPlaneBytes ? bound : kMaxPlaneBytes);
}

static FontAllocator *AllocatorOf(FT_Memory memory)
{
    return (FontAllocator *)memory->user;
}

// 1 when a block of size bytes may be granted; counts it either way.
static int Grant(FontAllocator *a, long size)
{
    size_t n = (size_t)size;
    if (size < 0 || n > a->bound) {
        a->refused++;
        if (size >= 0 && n > a->largestRefused) a->largestRefused = n;
        return 0;
    }
    if (n > a->largestGranted) a->largestGranted = n;
    return 1;
}

static void *FontAlloc(FT_Memory memory, long size)
{
    return Grant(AllocatorOf(memory), size) ? malloc((size_t)size) : nullptr;
}

static void FontFree(FT_Memory, void *block)
{
    free(block);
}

// A refused growth leaves the block as it was (FreeType then frees it itself).
static void *FontRealloc(FT_Memory memory, long, long newSize, void *block)
{
    return Grant(AllocatorOf(memory), newSize) ? realloc(block, (size_t)newSize) : nullptr;
}

int NewFontLibrary(FontAllocator *allocator, FT_Library *library)
{
    *allocator = {};
    allocator->memory.user = allocator;
    allocator->memory.alloc = FontAlloc;
    allocator->memory.free = FontFree;
    allocator->memory.realloc = FontRealloc;
    allocator->bound = FontBlockBound(0, 0);
    *library = nullptr;
    if (FT_New_Library(&allocator->memory, library) != 0) return 1386;
    FT_Add_Default_Modules(*library);
    FT_Set_Default_Properties(*library);
    return 0;
}

void DoneFontLibrary(FT_Library *library)
{
    if (*library) FT_Done_Library(*library);
    *library = nullptr;
}
