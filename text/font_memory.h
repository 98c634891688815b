// The allocator the font engines make their FreeType libraries over. Every block FreeType asks
// for is weighed against the bound of the face the engine works on at that moment; a larger one
// is refused without asking the system (FreeType then fails with its out-of-memory error, and the
// engine reports a font it cannot open or a glyph it cannot load). So no size a font file
// declares is ever allocated unless the face's own data and pixel size account for it.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>

struct FontAllocator {
    FT_MemoryRec_ memory;       // user points back at this record
    size_t bound;               // largest block granted now (FontBlockBound of the current face)
    uint64_t refused;           // blocks refused since the library was made
    size_t largestGranted;      // largest block granted since then
    size_t largestRefused;      // largest block refused since then
};

// Makes a FreeType library with its default modules over the allocator (its bound becomes that
// of a face without data or size, and its counts 0). 0, or 1386.
int NewFontLibrary(FontAllocator *allocator, FT_Library *library);
// Ends the library (none is ignored); *library becomes none. The allocator may then be reused.
void DoneFontLibrary(FT_Library *library);

// The largest block a face may take: what parsing fontBytes bytes of font data builds (tables,
// glyph programs, hinting state), or a glyph bitmap of four ems square at pixelsPerEm (its
// largest scale included), whichever is more, and never past the graphics core's largest plane.
size_t FontBlockBound(int64_t fontBytes, double pixelsPerEm);
