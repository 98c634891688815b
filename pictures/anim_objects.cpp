// The anim store: the list, lookup, frame access, copies, copy-on-change while layers show an
// anim, freeing and the conversion of frames decoded before the first display opened.
#include "pictures/anim.h"

#include <cstring>

#include "display/bgpic.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/output_select.h"
#include "gfx/scale.h"
#include "pictures/anim_file.h"
#include "pictures/display_object.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

// Error codes returned by the functions below; 0 means success everywhere in this file.
enum { ERR_NOMEM = 1000, ERR_NOTFOUND = 1041, ERR_RANGE = 1094, ERR_NOANIM = 1176, ERR_FRAME = 1270,
       ERR_LOCKED = 1314, ERR_ACTIVE = 1340 };

// Head of a singly linked list of every anim node. AppendNode adds at the tail, so the order is
// creation order. Private nodes stay in the list but FindAnim skips them unless FINDANIM_PRIVATE
// is passed.
AnimNode *AnimList;

// ---------------------------------------------------------------------------------------------
// Layers that show an anim

typedef void (*AnimLayerVisit)(kvLayer *layer, void *data);

// Calls visit for every anim layer of every BGPic that shows the id; returns their number.
static int ForEachAnimLayer(ObjectId id, AnimLayerVisit visit, void *data)
{
    // Counts matching layers even when visit is null, so the same walk serves both counting
    // (IsShownByLayers) and rekeying.
    int n = 0;
    for (BGPicNode *pic = BGPicList; pic; pic = pic->next) {
        // A BGPic without a first layer is skipped, so ln is never dereferenced when null.
        if (!pic->layers.first) continue;
        // The walk stops at the node whose succ is null, and that node is not visited as a layer.
        for (ListNode *ln = pic->layers.first; ln->succ; ln = ln->succ) {
            kvLayer *layer = (kvLayer *)ln;
            // Only layers of type OBJTYPE_ANIM count, and the match goes through ObjectIdMatches,
            // not the exact comparison FindAnim uses.
            if (layer->type != OBJTYPE_ANIM || !ObjectIdMatches(layer->source, id)) continue;
            n++;
            if (visit) visit(layer, data);
        }
    }
    return n;
}

// data must point at an ObjectId. The layer's source becomes a copy of it, so the layer then
// refers to whatever node carries that id.
static void RekeyLayer(kvLayer *layer, void *data) { layer->source = *(ObjectId *)data; }

static int IsShownByLayers(const AnimNode *node) { return ForEachAnimLayer(node->id, nullptr, nullptr) > 0; }

// The layers showing the anim go over to a private copy, so the anim itself may change.
static int DetachFromLayers(AnimNode *node)
{
    // With no layer showing the anim there is nothing to protect, and no copy is made.
    if (!IsShownByLayers(node)) return 0;
    // The handle is non-zero only so that AddAnimNode, reached through CopyAnimNode, replaces it
    // with the copy's address. After the copy, copyId is {0, copy}.
    ObjectId copyId = {0, (void *)1};
    AnimNode *copy;
    int code = CopyAnimNode(node, &copyId, &copy);
    if (code) return code;
    // A private copy is hidden from plain lookups. PurgeAnimNodes frees it once no layer shows it
    // any more.
    copy->isPrivate = 1;
    // This runs after the copy succeeded, so on failure the layers keep the original and the
    // caller gets the error.
    ForEachAnimLayer(node->id, RekeyLayer, &copyId);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Lookup and creation

int FindAnim(ObjectId id, AnimNode **out, int flags)
{
    *out = nullptr;
    for (AnimNode *n = AnimList; n; n = n->next) {
        // First match wins. Private nodes are invisible unless the caller asks for them.
        if (n->isPrivate && !(flags & FINDANIM_PRIVATE)) continue;
        // An exact comparison of both fields, unlike the layer walk.
        if (n->id.number != id.number || n->id.handle != id.handle) continue;
        // When the anim is found for change, a locked anim refuses. Unless NOCOPY is set, the
        // layers move to a private copy first, so the change does not show on them.
        if (flags & FINDANIM_FORCHANGE) {
            if (n->lockCount) return ERR_LOCKED;
            if (!(flags & FINDANIM_NOCOPY)) {
                int code = DetachFromLayers(n);
                if (code) return code;
            }
        }
        *out = n;
        return 0;
    }
    // On failure *out stays null. A handle id gives ERR_NOTFOUND. A numbered id records its number
    // as the error number and gives ERR_NOANIM.
    if (id.handle) return ERR_NOTFOUND;
    SetErrorNumber((long)id.number);
    return ERR_NOANIM;
}

int AllocFrameArrays(int32_t count, BitMap ***bitmaps, Mask ***masks, AlphaChannel ***alphas)
{
    *bitmaps = (BitMap **)MemAlloc(sizeof(BitMap *) * (size_t)count, 1);
    *masks = (Mask **)MemAlloc(sizeof(Mask *) * (size_t)count, 1);
    *alphas = (AlphaChannel **)MemAlloc(sizeof(AlphaChannel *) * (size_t)count, 1);
    if (*bitmaps && *masks && *alphas) return 0;
    // Some allocations may have succeeded. Passing count 0 frees only the arrays themselves, and
    // the outputs are reset so the caller never holds freed pointers.
    FreeFrameArrays(*bitmaps, *masks, *alphas, nullptr, 0);
    *bitmaps = nullptr;
    *masks = nullptr;
    *alphas = nullptr;
    return ERR_NOMEM;
}

static void AppendNode(AnimNode *node)
{
    AnimNode **tail = &AnimList;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

int AddAnimNode(ObjectId *id, int32_t width, int32_t height, int32_t frameCount, uint32_t diskBased,
                int32_t transparentColour, BitMap **bitmaps, Mask **masks, AlphaChannel **alphas,
                uint32_t **rawPixels, AnimNode **out)
{
    // Both allocations are checked together. On failure both are released, nothing is linked, and
    // the frame arrays passed in stay the caller's.
    AnimNode *node = (AnimNode *)MemAlloc(sizeof(AnimNode), 1);
    int32_t *delays = (int32_t *)MemAlloc(sizeof(int32_t) * (size_t)frameCount, 0);
    if (!node || !delays) {
        MemFree(node);
        MemFree(delays);
        return ERR_NOMEM;
    }
    // -1 marks "no delay set". AnimFrameDelay then falls back to the file's delay or 0.
    for (int32_t i = 0; i < frameCount; i++) delays[i] = -1;
    // A Nil id (non-zero handle) takes the node's own address as its handle, and the caller's id
    // is updated too.
    if (id->handle) id->handle = node;
    node->id = *id;
    // The stored and displayed sizes start equal. FetchAnimFrame scales disk-based frames only
    // when a later change makes them differ.
    node->width = node->storedWidth = width;
    node->height = node->storedHeight = height;
    node->frameCount = frameCount;
    node->diskBased = diskBased;
    node->transparentColour = transparentColour;
    // From here the node owns the arrays; FreeAnimFrames releases them.
    node->bitmaps = bitmaps;
    node->masks = masks;
    node->alphas = alphas;
    node->rawPixels = rawPixels;
    node->delays = delays;
    AppendNode(node);
    if (out) *out = node;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Frames

// Converts ARGB words into a bitmap and, with a transparent colour, its mask.
static int ConvertWords(const uint32_t *words, int32_t width, int32_t height, int32_t transparentColour,
                        BitMap **bitmap, Mask **mask)
{
    *mask = nullptr;
    // The row stride is width words. A mask is only requested with a transparent colour; with -1
    // the mask stays null.
    return BitMapFromARGB(words, transparentColour, width, height, width, bitmap,
                          transparentColour == -1 ? nullptr : mask);
}

// owned tells the caller whether it must free what it got. It is 0 for the node's own bitmaps and
// 1 for copies and for frames decoded from a file.
int FetchAnimFrame(AnimNode *node, int32_t index, int copy, int unscaled, BitMap **bitmap, Mask **mask,
                   AlphaChannel **alpha, int *owned)
{
    *bitmap = nullptr;
    *mask = nullptr;
    *alpha = nullptr;
    if (owned) *owned = 0;
    if (index < 0 || index >= node->frameCount) return ERR_RANGE;
    if (!node->diskBased) {
        // A frame still held as raw words is converted into the node's own arrays on first access.
        // The words are freed only after a successful conversion, so a failed frame is retried
        // next time.
        if (node->rawPixels && node->rawPixels[index] && !node->bitmaps[index]) {
            // Still waiting for the first display: convert this frame now.
            int code = ConvertWords(node->rawPixels[index], node->storedWidth, node->storedHeight,
                                    node->transparentColour, &node->bitmaps[index], &node->masks[index]);
            if (code) return code;
            MemFree(node->rawPixels[index]);
            node->rawPixels[index] = nullptr;
        }
        BitMap *bm = node->bitmaps[index];
        if (!bm) return ERR_FRAME;
        // Without copy the node's own pointers are handed out; the caller must not free them.
        if (!copy) {
            *bitmap = bm;
            *mask = node->masks[index];
            *alpha = node->alphas[index];
            return 0;
        }
        // The copy covers node->width x node->height from the origin, together with the mask and
        // the alpha channel.
        int code = CutBitMapRegion(bm, node->masks[index], node->alphas[index], 0, 0, node->width, node->height,
                                   bitmap, mask, alpha);
        if (!code && owned) *owned = 1;
        return code;
    }
    // Disk-based frames are decoded from the file on every call, so the result is always owned by
    // the caller. No alpha channel is produced for them.
    uint32_t *words = GetAnimFileFrame(node->animFile, index);
    if (!words) return ERR_FRAME;
    BitMap *bm;
    Mask *mk;
    int code = ConvertWords(words, node->storedWidth, node->storedHeight, node->transparentColour, &bm, &mk);
    MemFree(words);
    if (code) return code;
    // Scaling from the stored to the displayed size is skipped when unscaled is set or when the
    // sizes agree.
    if (!unscaled && (node->storedWidth != node->width || node->storedHeight != node->height)) {
        BitMap *sb = nullptr;
        Mask *sm = nullptr;
        AlphaChannel *sa = nullptr;
        code = ScaleBitMapTriple(bm, mk, nullptr, 0, 0, nullptr, node->storedWidth, node->storedHeight, node->width,
                                 node->height, (int)node->smoothScale, &sb, &sm, &sa);
        // The unscaled frame is freed whether scaling succeeded or not.
        FreeTriple(bm, mk, nullptr);
        if (code) return code;
        bm = sb;
        mk = sm;
    }
    *bitmap = bm;
    *mask = mk;
    if (owned) *owned = 1;
    return 0;
}

int32_t AnimFrameDelay(const AnimNode *node, int32_t index)
{
    // An out-of-range index gives 0 rather than an error.
    if (index < 0 || index >= node->frameCount) return 0;
    if (node->delays[index] != -1) return node->delays[index];
    if (node->diskBased) return GetAnimFileDelay(node->animFile, index);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Copies

int CopyAnimNode(const AnimNode *src, ObjectId *newId, AnimNode **out)
{
    BitMap **bitmaps = nullptr;
    Mask **masks = nullptr;
    AlphaChannel **alphas = nullptr;
    AnimFile *file = nullptr;
    char *name = nullptr;
    int code = 0;
    int32_t n = src->frameCount;
    // A disk-based copy reopens the file by name and duplicates the name, so the copy has its own
    // AnimFile and name to free.
    if (src->diskBased) {
        int32_t w, h, count;
        code = LoadAnimFile(src->fileName, &file, &w, &h, &count);
        if (!code) {
            name = (char *)MemAlloc(strlen(src->fileName) + 1, 0);
            if (!name) code = ERR_NOMEM;
            else strcpy(name, src->fileName);
        }
    } else {
        // In-memory frames are fetched with copy set, so each one is an owned duplicate. The const
        // is cast away because fetching may convert pending raw frames inside src itself. The loop
        // stops at the first error.
        code = AllocFrameArrays(n, &bitmaps, &masks, &alphas);
        for (int32_t i = 0; i < n && !code; i++) {
            BitMap *bm;
            Mask *mk;
            AlphaChannel *al;
            int owned;
            code = FetchAnimFrame((AnimNode *)src, i, 1, 0, &bm, &mk, &al, &owned);
            if (!code) {
                bitmaps[i] = bm;
                masks[i] = mk;
                alphas[i] = al;
            }
        }
    }
    AnimNode *node = nullptr;
    // The copy never has pending raw pixels, since every frame was fetched as a bitmap.
    if (!code)
        code = AddAnimNode(newId, src->width, src->height, n, src->diskBased, src->transparentColour, bitmaps, masks,
                           alphas, nullptr, &node);
    // On any failure everything built so far is released; the arrays are null on the disk-based
    // path.
    if (code) {
        FreeFrameArrays(bitmaps, masks, alphas, nullptr, n);
        FreeAnimFile(file);
        MemFree(name);
        return code;
    }
    // AddAnimNode set the stored size to the displayed one, so the source's stored size is
    // restored here.
    node->storedWidth = src->storedWidth;
    node->storedHeight = src->storedHeight;
    node->animFile = file;
    node->fileName = name;
    memcpy(node->delays, src->delays, sizeof(int32_t) * (size_t)n);
    if (out) *out = node;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Freeing

void FreeFrameArrays(BitMap **bitmaps, Mask **masks, AlphaChannel **alphas, uint32_t **rawPixels, int32_t count)
{
    // Each array may be null and is then skipped. count elements are freed from each array given.
    for (int32_t i = 0; i < count; i++) {
        if (bitmaps) FreeBitMap(bitmaps[i]);
        if (masks) FreeMask(masks[i]);
        if (alphas) FreeAlphaChannel(alphas[i]);
        if (rawPixels) MemFree(rawPixels[i]);
    }
    MemFree(bitmaps);
    MemFree(masks);
    MemFree(alphas);
    MemFree(rawPixels);
}

void FreeAnimFrames(AnimNode *node)
{
    MemFree(node->delays);
    node->delays = nullptr;
    // A disk-based node owns only its file and name. The frame arrays are released only for
    // in-memory nodes.
    if (node->diskBased) {
        FreeAnimFile(node->animFile);
        MemFree(node->fileName);
        node->animFile = nullptr;
        node->fileName = nullptr;
        return;
    }
    FreeFrameArrays(node->bitmaps, node->masks, node->alphas, node->rawPixels, node->frameCount);
    node->bitmaps = nullptr;
    node->masks = nullptr;
    node->alphas = nullptr;
    node->rawPixels = nullptr;
}

static void UnlinkAndFree(AnimNode *node)
{
    // A node not found in the list is still freed.
    for (AnimNode **p = &AnimList; *p; p = &(*p)->next) {
        if (*p != node) continue;
        *p = node->next;
        break;
    }
    FreeAnimFrames(node);
    MemFree(node);
}

int FreeAnimObject(lua_State *L, ObjectId id, int report)
{
    AnimNode *node;
    int code = FindAnim(id, &node, 0);
    // When the anim is not found, report decides whether the lookup error reaches the caller or
    // the call quietly succeeds.
    if (code) return report ? code : 0;
    if (IsSelectedOutput(OBJTYPE_ANIM, node->id, -1, SELOUT_PLANES)) return ERR_ACTIVE;
    if (node->lockCount) return ERR_LOCKED;
    // A node still shown is not freed. Its id becomes its own address, which the old id no longer
    // finds, and it turns private so PurgeAnimNodes frees it once the layers let go.
    if (IsShownByLayers(node)) {
        // The layers keep showing it under the node's own address until they let go of it.
        ObjectId own = {0, node};
        ForEachAnimLayer(node->id, RekeyLayer, &own);
        node->id = own;
        node->isPrivate = 1;
        return 0;
    }
    UnlinkAndFree(node);
    return 0;
}

void PurgeAnimNodes(void)
{
    AnimNode *n = AnimList;
    while (n) {
        // next is read before the node may be freed.
        AnimNode *next = n->next;
        if (n->isPrivate && !IsShownByLayers(n)) UnlinkAndFree(n);
        n = next;
    }
}

// Converts every pending raw frame of in-memory nodes. A failed frame keeps its words for a later
// FetchAnimFrame, the walk goes on, and the first error code is returned.
int BuildPendingAnimBitmaps(void)
{
    int first = 0;
    for (AnimNode *n = AnimList; n; n = n->next) {
        if (n->diskBased || !n->rawPixels) continue;
        for (int32_t i = 0; i < n->frameCount; i++) {
            if (!n->rawPixels[i]) continue;
            int code = ConvertWords(n->rawPixels[i], n->storedWidth, n->storedHeight, n->transparentColour,
                                    &n->bitmaps[i], &n->masks[i]);
            if (code) {
                if (!first) first = code;
                continue;
            }
            MemFree(n->rawPixels[i]);
            n->rawPixels[i] = nullptr;
        }
    }
    return first;
}

int CountAnims(void)
{
    int n = 0;
    // Private nodes are counted too.
    for (AnimNode *a = AnimList; a; a = a->next) n++;
    return n;
}

void FreeAllAnimNodes(void)
{
    // Every node is freed regardless of locks or layers still showing it.
    while (AnimList) {
        AnimNode *n = AnimList;
        AnimList = n->next;
        FreeAnimFrames(n);
        MemFree(n);
    }
}
