// An Ogg file read the way the sound decoder (libsndfile 1.2.0) reads it: the same ID3v2 tags
// passed over in front, the same bounded search for the first page, the same pages of the first
// logical stream taken up to its end-of-stream page, the same holes and the same packets, all
// with libogg. What the decoder gives up on, refuses or delivers can then be known before it
// has the file, or without decoding a sample.
#pragma once
#include <ogg/ogg.h>

#include <cstdint>

struct OsAudioFileIO;

enum { OGG_WALK_PACKETS = 255 };

// The codec the decoder takes the first page's body for.
enum OggCodec { OGG_CODEC_NONE, OGG_CODEC_VORBIS, OGG_CODEC_OPUS, OGG_CODEC_OTHER };

struct OggWalk {
    const OsAudioFileIO *io;
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_page page;          // the page taken last
    ogg_packet first;       // the first packet of the first page
    // The packets of the page unpacked last; they stay valid until the next page is taken in.
    ogg_packet packets[OGG_WALK_PACKETS];
    int count;
    int eos;                // the stream's end-of-stream page was taken (or the bytes ended)
    // A page taken into the stream named a granule position below one taken before it: the
    // decoder's page search cannot be trusted with the stream.
    int granulesBack;
    int granuleSeen;
    uint64_t lastGranule;
    int firstSoundEnded;    // the first page that completes a packet was marked the stream's last
};

// Sets the walk up on the bytes the callbacks read and takes the first page and its first
// packet as the decoder does. OGG_CODEC_NONE when the decoder would refuse the file before it
// looks at a codec's header (no Ogg data, no first page within its search, not a first page,
// no packet on it); the walk must be ended all the same.
OggCodec OggWalkBegin(OggWalk *w, const OsAudioFileIO *io);
// Takes the next page of the stream into it: 1, 0 at the end of the stream or of the bytes,
// -1 when the stream refuses the page.
int OggWalkNextPage(OggWalk *w);
// Unpacks the packets of the next page that completes one into packets/count: 1, 2 when a
// hole lay before them, 0 at the end, -1 on a refused page or a page of more packets than fit.
int OggWalkUnpack(OggWalk *w);
// Takes the pages the decoder may still take after a count has stopped, so that granulesBack
// covers them too: every page up to the mark of the stream's end (to the second mark when the
// first lay on the first sound page, which the decoder reads past until it is sought), through
// pages the stream refuses, to the end of the bytes at most.
void OggWalkTakeRest(OggWalk *w);
void OggWalkEnd(OggWalk *w);
