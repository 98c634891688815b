// Off-screen output: a display draws into a selected BGPic, brush, mask or alpha channel until
// EndSelect, or into a hidden drawing buffer that Flip shows at once (double buffering).
//
// A selection fills the display's selection record (a BGPicNode-shaped record) and makes it the
// current picture; the first drawing into it prepares the target (GetOutputBitmap). Ending a
// selection (SetBGPicOutput) brings the output back to the display, or back into the double
// buffer when the selection was made while double buffering.
//
// The record describes the running selection and nothing else: every selection fills it (a
// BGPic selected with its layers too, though it is not drawn through the record), and every end
// of a selection clears it (kind 0). Double buffering is no selection. Whether an object is
// what drawing goes into is asked of IsSelectedOutput alone.
#pragma once
#include <cstdint>

#include "gfx/bitmap.h"
#include "runtime/handler_support.h"

struct lua_State;
struct DisplayRecord;
struct BGPicNode;

// Selection modes of SelectBGPic and SelectBrush (#SELMODE_*).
enum { SELMODE_NORMAL = 0, SELMODE_COMBO = 1, SELMODE_LAYERS = 2 };

// Fills a selection or double-buffer record: kind, node, frame (0-based), id (none: number 0 and
// the record's address), the images in all three sets and the size in all three pairs; the
// record has no active clip region then. With clear the record is zero-filled and its layer
// list initialised first.
void InitBGPicRecord(BGPicNode *record, uint32_t kind, void *node, uint32_t frame, const ObjectId *id,
                     BitMap *bitmap, Mask *mask, AlphaChannel *alpha, int32_t width, int32_t height, int clear);

// Makes an object the drawing target of the current display: kind OBJTYPE_BGPIC (source images),
// OBJTYPE_BRUSH; outputType OBJTYPE_BRUSH, OBJTYPE_MASK or OBJTYPE_ALPHACHANNEL; frame 1-based
// (anims); mode SELMODE_*. 0 or an error code.
int SelectOutput(lua_State *L, uint32_t kind, ObjectId id, uint32_t outputType, int32_t frame, int mode);

// Ending a selection is SetBGPicOutput (display/display_pending.h), which the display code calls.

// The outputs IsSelectedOutput asks about: a bitmap (SelectBrush, SelectAnim, SelectLayer and
// SelectBGPic modes 0 and 1), a mask, an alpha channel, or a BGPic with its layers (SelectBGPic
// mode 2).
enum {
    SELOUT_BITMAP = 1, SELOUT_MASK = 2, SELOUT_ALPHA = 4, SELOUT_BGPIC = 8,
    SELOUT_PLANES = SELOUT_BITMAP | SELOUT_MASK | SELOUT_ALPHA
};
// The kind of object (OBJTYPE_BRUSH, _ANIM, _BGPIC, _LAYER) the running selection of the display
// draws into; 0 when none runs (no selection, or double buffering).
uint32_t SelectedOutputKind(const DisplayRecord *display);
// Whether the current display's running selection draws into the object of this kind and id
// through one of the outputs (SELOUT_*); for an anim with frame >= 0 only into that frame
// (0-based).
int IsSelectedOutput(uint32_t kind, ObjectId id, int32_t frame, unsigned outputs);

// Prepares the current display's selected target before the first drawing (a missing mask or
// alpha channel is created for MASK or ALPHACHANNEL output). Returns the bitmap to draw into
// (none for MASK/ALPHACHANNEL outputs) through *bitmap. 0 or an error code.
int GetOutputBitmap(DisplayRecord *display, BitMap **bitmap);
// Whether the display's selected target is still to be prepared: preparing makes or frees planes
// of the selected object, so a drawing that takes planes from an object prepares the target
// first and takes them afterwards.
int OutputNeedsPreparing(const DisplayRecord *display);

// Shows the drawing buffer in the window (Flip's body without the frame wait). 0 or 1244.
int FlipDisplay(DisplayRecord *display);
// Presents the current display and waits out the rest of its frame.
void VWaitDisplay(lua_State *L);

// Commands of the brush library.
int SelectBrush(lua_State *L);
int SelectMask(lua_State *L);
int SelectAlphaChannel(lua_State *L);
int BeginDoubleBuffer(lua_State *L);
int EndDoubleBuffer(lua_State *L);
int Flip(lua_State *L);
// Commands of the bgpic library.
int SelectBGPic(lua_State *L);
int EndSelect(lua_State *L);
