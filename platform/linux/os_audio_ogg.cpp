// The length of an Ogg stream whose end the decoder cannot find (a download cut short in the
// middle of a page): the granule position of the last whole page of the file's first logical
// stream, looked for in the file's last bytes. A page counts when its header, segment table and
// body all lie within the bytes that can be read and its checksum holds; a page on which no
// packet ends (granule -1) says nothing and is passed over.
#include <ogg/ogg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/os_internal.h"
#include "platform/os.h"

enum {
    OGG_HEADER_BYTES = 27,
    OGG_PAGE_MAX = OGG_HEADER_BYTES + 255 + 255 * 255,
    // A file cut in the middle of a page has its last whole page within two pages of its end;
    // a few more allow for pages of other streams or without a granule behind it.
    OGG_TAIL_BYTES = 4 * OGG_PAGE_MAX,
    // Bytes checksummed before the look gives up: a tail made of page headers that overlap
    // would otherwise cost a checksum of up to a page at every one of its bytes.
    OGG_CHECKSUM_BUDGET = 4 * OGG_TAIL_BYTES,
};

static uint32_t Le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Whether the page at p, of a header of headerLength bytes and `length` bytes in all, carries
// the checksum of its bytes (libogg computes it into a copy of the header).
static int OggChecksumHolds(const uint8_t *p, size_t headerLength, size_t length)
{
    unsigned char header[OGG_HEADER_BYTES + 255];
    memcpy(header, p, headerLength);
    ogg_page page = {header, (long)headerLength, const_cast<uint8_t *>(p + headerLength), (long)(length - headerLength)};
    ogg_page_checksum_set(&page);
    return memcmp(header + 22, p + 22, 4) == 0;
}

// The granule of the last whole page of the stream `serial` within the bytes, -1 when none.
static int64_t LastGranuleIn(const uint8_t *bytes, size_t count, uint32_t serial)
{
    if (count < OGG_HEADER_BYTES) return -1;
    size_t budget = OGG_CHECKSUM_BUDGET;
    for (size_t at = count - OGG_HEADER_BYTES + 1; at-- > 0;) {
        const uint8_t *p = bytes + at;
        if (memcmp(p, "OggS", 4) != 0 || p[4] != 0) continue;
        const size_t segments = p[26], headerLength = OGG_HEADER_BYTES + segments;
        if (count - at < headerLength) continue;
        size_t length = headerLength;
        for (size_t s = 0; s < segments; s++) length += p[OGG_HEADER_BYTES + s];
        if (count - at < length || Le32(p + 14) != serial) continue;
        uint64_t granule = (uint64_t)Le32(p + 6) | (uint64_t)Le32(p + 10) << 32;
        if (granule > (uint64_t)INT64_MAX) continue;
        if (length > budget) return -1;
        budget -= length;
        if (OggChecksumHolds(p, headerLength, length)) return (int64_t)granule;
    }
    return -1;
}

// Reads up to count bytes from where the callbacks stand; the bytes read.
static int64_t ReadUpTo(const OsAudioFileIO *io, uint8_t *buffer, int64_t count)
{
    int64_t got = 0;
    while (got < count) {
        int64_t n = io->read(io->user, buffer + got, count - got);
        if (n <= 0 || n > count - got) break;
        got += n;
    }
    return got;
}

int64_t OsOggLastGranule(const OsAudioFileIO *io)
{
    const int64_t was = io->tell(io->user);
    int64_t granule = -1;
    uint8_t head[OGG_HEADER_BYTES];
    io->seek(io->user, 0, SEEK_SET);
    if (ReadUpTo(io, head, OGG_HEADER_BYTES) == OGG_HEADER_BYTES && memcmp(head, "OggS", 4) == 0) {
        const int64_t size = io->size(io->user);
        const int64_t from = size > OGG_TAIL_BYTES ? size - OGG_TAIL_BYTES : 0;
        uint8_t *tail = size > 0 ? static_cast<uint8_t *>(malloc(OGG_TAIL_BYTES)) : nullptr;
        if (tail && io->seek(io->user, from, SEEK_SET) == from) {
            int64_t got = ReadUpTo(io, tail, size - from);
            granule = LastGranuleIn(tail, (size_t)got, Le32(head + 14));
        }
        free(tail);
    }
    io->seek(io->user, was, SEEK_SET);
    return granule;
}
