// Runtime settings and the input event queue.
#include "runtime/settings.h"

#include <cstring>

#include "runtime/handler_support.h"
#include "runtime/memory.h"

RuntimeSettingsRecord RuntimeSettings = {1500, 0, 0, 0, 1, 0};

// ---------------------------------------------------------------------------------------------
// Tag-handler chains, in registration order.

struct SetTagNode {
    SetTagNode *next;
    SetTagHandler handler;
};
struct GetTagNode {
    GetTagNode *next;
    GetTagHandler handler;
};

static SetTagNode *SetTagChain = nullptr;
static GetTagNode *GetTagChain = nullptr;

// Walks a pointer to the last next field, so appending needs no special case for an empty chain,
// and handlers are consulted in the order they were added. It returns 1000 when allocation fails,
// leaving the chain unchanged. Adding the same handler twice makes two nodes.
int AddSetTagHandler(SetTagHandler handler)
{
    SetTagNode *node = (SetTagNode *)MemAlloc(sizeof(SetTagNode), 1);
    if (!node) return 1000;
    node->handler = handler;
    SetTagNode **p = &SetTagChain;
    while (*p) p = &(*p)->next;
    *p = node;
    return 0;
}

int AddGetTagHandler(GetTagHandler handler)
{
    GetTagNode *node = (GetTagNode *)MemAlloc(sizeof(GetTagNode), 1);
    if (!node) return 1000;
    node->handler = handler;
    GetTagNode **p = &GetTagChain;
    while (*p) p = &(*p)->next;
    *p = node;
    return 0;
}

// Frees every node of both chains and leaves both heads null, so handlers can be added again
// afterwards.
static void FreeTagChains(void)
{
    while (SetTagChain) {
        SetTagNode *next = SetTagChain->next;
        MemFree(SetTagChain);
        SetTagChain = next;
    }
    while (GetTagChain) {
        GetTagNode *next = GetTagChain->next;
        MemFree(GetTagChain);
        GetTagChain = next;
    }
}

// Returns 1 for tags the runtime stores itself, so the handler chain is never asked about them; 0
// passes the tag on. RTAG_CALLBACKNEST is a counter: a nonzero value increments it, and zero
// decrements it but never below 0. For example, setting 1, 1, then 0 leaves 1.
static int SetOwnedTag(uint32_t tag, intptr_t value)
{
    switch (tag) {
    case RTAG_EVENTAGE: RuntimeSettings.eventAge = (int)value; return 1;
    case RTAG_QUIET: RuntimeSettings.quiet = (int)value; return 1;
    case RTAG_PREPROC: RuntimeSettings.preproc = (int)value; return 1;
    case RTAG_CALLBACKNEST:
        if (value) RuntimeSettings.callbackNesting++;
        else if (RuntimeSettings.callbackNesting > 0) RuntimeSettings.callbackNesting--;
        return 1;
    case RTAG_EXITONERROR: RuntimeSettings.exitOnError = (int)value; return 1;
    case RTAG_LINEINFO: RuntimeSettings.lineInfo = (int)value; return 1;
    }
    return 0;
}

// Only four of the settable tags are read here; RTAG_EXITONERROR and RTAG_LINEINFO fall through to
// the get-handler chain.
static int GetOwnedTag(uint32_t tag, int *result)
{
    switch (tag) {
    case RTAG_EVENTAGE: *result = RuntimeSettings.eventAge; return 1;
    case RTAG_QUIET: *result = RuntimeSettings.quiet; return 1;
    case RTAG_PREPROC: *result = RuntimeSettings.preproc; return 1;
    case RTAG_CALLBACKNEST: *result = RuntimeSettings.callbackNesting; return 1;
    }
    return 0;
}

// Walks the list up to a zero tag. Each tag goes to the owned settings first, then to the first
// chain handler that returns nonzero. The result counts the served tags, so an unknown tag is
// skipped silently and only lowers the count.
int SetRuntimeTagList(lua_State *L, const RuntimeTag *tags)
{
    int served = 0;
    for (; tags->tag != 0; tags++) {
        if (SetOwnedTag(tags->tag, tags->value)) {
            served++;
            continue;
        }
        for (SetTagNode *n = SetTagChain; n; n = n->next) {
            if (n->handler(L, tags->tag, tags->value)) {
                served++;
                break;
            }
        }
    }
    return served;
}

int GetRuntimeTagList(lua_State *L, const RuntimeTag *tags)
{
    int served = 0;
    for (; tags->tag != 0; tags++) {
        // For gets, each value carries the address of the destination. A null address skips the
        // tag without counting it, and owned tags write an int there.
        void *result = reinterpret_cast<void *>(tags->value);
        if (!result) continue;
        if (GetOwnedTag(tags->tag, (int *)result)) {
            served++;
            continue;
        }
        for (GetTagNode *n = GetTagChain; n; n = n->next) {
            if (n->handler(L, tags->tag, result)) {
                served++;
                break;
            }
        }
    }
    return served;
}

// ---------------------------------------------------------------------------------------------
// The input event queue

EventSlot *EventQueue = nullptr;
// Events fill slots 0 to count-1, oldest first, because posting appends at the tail and removal
// always takes from the front.
int EventQueueCount = 0;
// Optional hook that ForgetDisplayEvents calls after the queue has dropped its references to a
// display.
void (*DisplayEventsForgotten)(DisplayRecord *display) = nullptr;
static OsMutex *EventQueueMutex = nullptr;

void LockEventQueue(void)
{
    OsLockMutex(EventQueueMutex);
}

void UnlockEventQueue(void)
{
    OsUnlockMutex(EventQueueMutex);
}

// The event is dropped when the queue has not been created yet or all EVENT_QUEUE_SLOTS slots are
// used; its extra is then freed after the lock is released.
void PostEvent(DisplayRecord *display, uint32_t type, uint32_t a, uint32_t b, uint32_t c,
               void *extra)
{
    LockEventQueue();
    int dropped = !EventQueue || EventQueueCount >= EVENT_QUEUE_SLOTS;
    if (!dropped) {
        EventSlot *s = &EventQueue[EventQueueCount++];
        s->type = type;
        s->a = a;
        s->b = b;
        s->c = c;
        OsGetSysTime(&s->stamp);
        s->display = display;
        s->extra = extra;
    }
    UnlockEventQueue();
    // The queue owns the extra from the call on; a dropped event takes it along.
    if (dropped) MemFree(extra);
}

// The platform posts its input events here; it lends the extra (the drop list), so the queue
// keeps a copy.
static void PostPlatformEvent(void *owner, uint32_t type, uint32_t a, uint32_t b, uint32_t c,
                              const void *extra, size_t extraSize)
{
    // If the copy cannot be allocated, the event is lost before reaching the queue. With no extra
    // or a size of 0, null is posted.
    void *copy = nullptr;
    if (extra && extraSize) {
        copy = MemAlloc(extraSize, 0);
        if (!copy) return;
        memcpy(copy, extra, extraSize);
    }
    PostEvent((DisplayRecord *)owner, type, a, b, c, copy);
}

// Free slots as read under the lock; 0 while the queue does not exist.
static int EventRoom(void)
{
    LockEventQueue();
    int room = EventQueue ? EVENT_QUEUE_SLOTS - EventQueueCount : 0;
    UnlockEventQueue();
    return room;
}

static int EventAgeLimit(void)
{
    return RuntimeSettings.eventAge;
}

// Runs during static initialisation, so the platform gets these callbacks before InitRuntime
// creates the queue. PostEvent, EventRoom and HoldEventAges each check for a null queue.
static const int PlatformPostRegistered = [] {
    OsUpcalls up = {};
    up.postEvent = PostPlatformEvent;
    up.eventRoom = EventRoom;
    up.eventAgeLimit = EventAgeLimit;
    up.holdEventAges = HoldEventAges;
    OsSetUpcalls(&up);
    return 1;
}();

// Takes no lock itself. It copies the slot into record according to type: button events map a, b,
// c to x, y, down; drops map a, b to x, y; keys map a, b, c to down, y, keyCode. Other types leave
// those record fields untouched. It returns index+1 as the next index, or 0 when index is out of
// range, so a loop starting at 0 ends on 0.
int GetEventAt(int index, EventRecord *record, int takeExtra)
{
    if (!EventQueue || index < 0 || index >= EventQueueCount) return 0;
    EventSlot *s = &EventQueue[index];
    record->display = s->display;
    record->type = s->type;
    record->extra = s->extra;
    switch (s->type) {
    case IEVENT_LEFTBUTTON:
    case IEVENT_RIGHTBUTTON:
    case IEVENT_MIDBUTTON:
        record->x = s->a;
        record->y = s->b;
        record->down = s->c;
        break;
    case IEVENT_DROP:
        record->x = s->a;
        record->y = s->b;
        break;
    case IEVENT_KEY:
        record->down = s->a;
        record->y = s->b;
        record->keyCode = s->c;
        break;
    }
    // With takeExtra, the caller owns the extra, and removing the slot will not free it.
    if (takeExtra) s->extra = nullptr;
    return index + 1;
}

// Removes the first `count` events; the caller holds the lock.
static void RemoveFirst(int count)
{
    // Frees the removed extras, shifts the rest to the front and zeroes the vacated slots, so
    // their old extra pointers cannot be freed again. For example, with 5 events and count 2,
    // slots 2..4 move to 0..2, slots 3..4 are zeroed, and the count becomes 3.
    if (count >= EventQueueCount) count = EventQueueCount;
    for (int i = 0; i < count; i++) {
        MemFree(EventQueue[i].extra);
        EventQueue[i].extra = nullptr;
    }
    int rest = EventQueueCount - count;
    if (rest > 0) memmove(EventQueue, EventQueue + count, (size_t)rest * sizeof(EventSlot));
    memset(EventQueue + rest, 0, (size_t)count * sizeof(EventSlot));
    EventQueueCount = rest;
}

void RemoveEvents(lua_State *L, int n, int lock)
{
    if (!EventQueue) return;
    if (n > EVENT_QUEUE_SLOTS - 1) return;
    if (lock) LockEventQueue();
    // n is the index of the last event to remove, so n+1 events go. A negative n, an n of
    // EVENT_QUEUE_SLOTS-1, or an n at or past the last event clears everything; an n above
    // EVENT_QUEUE_SLOTS-1 does nothing. With 4 events, n=2 removes 3 and n=3 removes all. When
    // lock is 0, the caller must already hold the queue lock.
    if (n < 0 || n == EVENT_QUEUE_SLOTS - 1 || n + 1 >= EventQueueCount) RemoveFirst(EventQueueCount);
    else RemoveFirst(n + 1);
    if (lock) UnlockEventQueue();
}

// Finds the newest event older than eventAge milliseconds and removes it together with every event
// before it, so the queue stays one run from the front. A negative eventAge keeps everything. For
// example, with eventAge 1500 and ages of 2000, 800 and 1600 ms, last is 2 and all three go.
void DropStaleEvents(lua_State *L)
{
    if (!EventQueue) return;
    LockEventQueue();
    OsTimeVal now;
    OsGetSysTime(&now);
    int last = -1;
    for (int i = 0; i < EventQueueCount; i++) {
        OsTimeVal age = now;
        const OsTimeVal *stamp = &EventQueue[i].stamp;
        if (OsCmpTime(&age, stamp) < 0) continue;   // stamped after now: not old
        OsSubTime(&age, stamp);
        uint64_t ms = (uint64_t)age.seconds * 1000 + age.micros / 1000;
        if (RuntimeSettings.eventAge >= 0 && ms > (uint64_t)RuntimeSettings.eventAge) last = i;
    }
    if (last >= 0) RemoveFirst(last + 1);
    UnlockEventQueue();
}

void HoldEventAges(const OsTimeVal *since)
{
    if (!EventQueue) return;
    LockEventQueue();
    OsTimeVal now;
    OsGetSysTime(&now);
    // Every stamp is passed to OsHoldStamp with the same now, read once under the lock.
    for (int i = 0; i < EventQueueCount; i++) OsHoldStamp(&EventQueue[i].stamp, since, &now);
    UnlockEventQueue();
}

// Matching events stay queued but lose their display pointer. The hook runs after the lock is
// released, even when the queue does not exist.
void ForgetDisplayEvents(DisplayRecord *display)
{
    if (EventQueue) {
        LockEventQueue();
        for (int i = 0; i < EventQueueCount; i++)
            if (EventQueue[i].display == display) EventQueue[i].display = nullptr;
        UnlockEventQueue();
    }
    if (DisplayEventsForgotten) DisplayEventsForgotten(display);
}

// ---------------------------------------------------------------------------------------------

int InitRuntime(void)
{
    // A second call while the queue exists returns 0 and changes nothing. 1000 reports a failed
    // queue allocation and 1298 a failed mutex; in the latter case the queue is freed again, so a
    // later call starts over.
    if (EventQueue) return 0;
    EventQueue = (EventSlot *)MemAlloc(EVENT_QUEUE_SLOTS * sizeof(EventSlot), 1);
    if (!EventQueue) return 1000;
    EventQueueCount = 0;
    EventQueueMutex = OsCreateMutex();
    if (!EventQueueMutex) {
        MemFree(EventQueue);
        EventQueue = nullptr;
        return 1298;
    }
    return 0;
}

// Frees the extras still owned by queued events before the array itself, and resets the queue
// pointer, count and mutex, so InitRuntime can build the queue anew.
void FreeRuntime(void)
{
    FreeTagChains();
    FreeCommandTables();
    if (EventQueue) {
        for (int i = 0; i < EventQueueCount; i++) MemFree(EventQueue[i].extra);
        MemFree(EventQueue);
        EventQueue = nullptr;
        EventQueueCount = 0;
    }
    OsDeleteMutex(EventQueueMutex);
    EventQueueMutex = nullptr;
}
