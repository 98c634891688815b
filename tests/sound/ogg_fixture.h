// Ogg files the tests make from files libsndfile writes, the way tools and damage leave them:
// pages found and resealed after their bytes change, granule positions moved on, audio pages
// repeated into a long stream, a tag put in front, and the decoder's own decode as the judge
// (libopusfile's for Opus, libsndfile's for the others).
#pragma once
#include <ogg/ogg.h>
#include <opus.h>
#include <opus_multistream.h>
#include <opusfile.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/sound/sound_fixture.h"

typedef std::pair<size_t, size_t> OggPageSpan;    // where a page starts, and its length

// The whole pages of an Ogg file from its first capture pattern on.
inline std::vector<OggPageSpan> OggPages(const Bytes &ogg)
{
    std::vector<OggPageSpan> pages;
    static const uint8_t capture[4] = {'O', 'g', 'g', 'S'};
    size_t at = (size_t)(std::search(ogg.begin(), ogg.end(), capture, capture + 4) - ogg.begin());
    while (at + 27 <= ogg.size() && memcmp(&ogg[at], "OggS", 4) == 0) {
        size_t length = 27 + ogg[at + 26];
        if (at + length > ogg.size()) break;
        for (size_t s = 0; s < ogg[at + 26]; s++) length += ogg[at + 27 + s];
        if (at + length > ogg.size()) break;
        pages.push_back({at, length});
        at += length;
    }
    return pages;
}

// The page's checksum made to hold again after its bytes were changed (libogg computes it).
inline void Reseal(Bytes &ogg, OggPageSpan page)
{
    const long header = 27 + ogg[page.first + 26];
    ogg_page p = {&ogg[page.first], header, &ogg[page.first + (size_t)header], (long)page.second - header};
    ogg_page_checksum_set(&p);
}

inline int64_t OggGranule(const Bytes &ogg, OggPageSpan page)
{
    uint64_t g = 0;
    for (int i = 7; i >= 0; i--) g = g << 8 | ogg[page.first + 6 + i];
    return (int64_t)g;
}
inline void SetOggGranule(Bytes &ogg, OggPageSpan page, int64_t granule)
{
    for (int i = 0; i < 8; i++) ogg[page.first + 6 + i] = (uint8_t)((uint64_t)granule >> (8 * i));
}

// The stream with every sound page's granule position moved on by `offset`, as a recording
// taken from the middle of a live stream has them.
inline Bytes OggShifted(Bytes ogg, int64_t offset)
{
    for (OggPageSpan p : OggPages(ogg)) {
        int64_t g = OggGranule(ogg, p);
        if (g <= 0) continue;   // header pages (0) and pages on which no packet ends (-1)
        SetOggGranule(ogg, p, g + offset);
        Reseal(ogg, p);
    }
    return ogg;
}

// The header pages of a whole stream starting at granule 0, then its sound pages but the last
// `times` times over, each time on from where the one before ended, with their sequence numbers
// running on: a long stream with no end, whose every `pagesPerPass` pages hold the same sound.
inline Bytes OggRepeated(const Bytes &whole, int times, size_t *pagesPerPass = nullptr)
{
    const std::vector<OggPageSpan> pages = OggPages(whole);
    size_t first = 0;
    while (first < pages.size() && OggGranule(whole, pages[first]) == 0) first++;
    const size_t last = pages.size() - 1;     // the end-of-stream page is left out
    const int64_t pass = OggGranule(whole, pages[last - 1]);
    if (pagesPerPass) *pagesPerPass = last - first;
    Bytes out(whole.begin(), whole.begin() + (long)pages[first].first);
    uint32_t sequence = (uint32_t)first;
    for (int t = 0; t < times; t++)
        for (size_t i = first; i < last; i++) {
            OggPageSpan p = {out.size(), pages[i].second};
            out.insert(out.end(), whole.begin() + (long)pages[i].first,
                       whole.begin() + (long)(pages[i].first + pages[i].second));
            int64_t g = OggGranule(whole, pages[i]);
            if (g > 0) SetOggGranule(out, p, g + t * pass);
            for (int b = 0; b < 4; b++) out[p.first + 18 + b] = (uint8_t)(sequence >> (8 * b));
            sequence++;
            Reseal(out, p);
        }
    return out;
}

// The stream cut in the middle of its page number `index`.
inline Bytes OggCutInPage(const Bytes &ogg, size_t index)
{
    OggPageSpan p = OggPages(ogg).at(index);
    return Bytes(ogg.begin(), ogg.begin() + (long)(p.first + p.second / 2));
}

// An ID3v2.4 tag of `bytes` bytes of padding in front of the file.
inline Bytes Id3Tagged(const Bytes &file, uint32_t bytes)
{
    Bytes out = {'I', 'D', '3', 4, 0, 0};
    for (int s = 21; s >= 0; s -= 7) out.push_back((uint8_t)((bytes >> s) & 0x7f));
    out.insert(out.end(), bytes, 0);
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// A stereo tone written by libsndfile in the Ogg codec given (SF_FORMAT_VORBIS or
// SF_FORMAT_OPUS) at the rate, with the comment given; empty when it cannot write it here.
inline Bytes OggTone(const std::string &scratchPath, int codec, double seconds, int rate,
                     const char *comment = nullptr)
{
    SNDFILE *f = SndfileForWriting(scratchPath, SF_FORMAT_OGG | codec, 2, rate);
    if (!f) return Bytes();
    if (comment) sf_set_string(f, SF_STR_COMMENT, comment);
    const int64_t frames = (int64_t)(seconds * rate);
    std::vector<float> pcm((size_t)frames * 2);
    for (int64_t i = 0; i < frames; i++)
        pcm[2 * i] = pcm[2 * i + 1] = (float)(0.3 * sin((double)i * 0.05) + 0.1 * sin((double)i * 0.0071));
    sf_writef_float(f, pcm.data(), frames);
    sf_close(f);
    return ReadBytes(scratchPath);
}

// The frames the decoder decodes from a file read to its end, -1 when it does not open it. With
// `sought`, after a seek back to the start from its first frame: what every pass of a music
// plays after its first (the decoder reads on past an end-of-stream mark on the first sound page
// of an Ogg stream only until it is first sought).
inline int64_t DecodedFrames(const std::string &path, bool sought = false)
{
    int error = 0;
    if (OggOpusFile *of = op_open_file(path.c_str(), &error)) {
        std::vector<float> pcm((size_t)5760 * 2);
        int64_t total = 0;
        int n;
        while ((n = op_read_float_stereo(of, pcm.data(), (int)pcm.size())) > 0 || n == OP_HOLE)
            if (n > 0) total += n;
        op_free(of);
        return total;
    }
    if (error != OP_ENOTFORMAT) return -1;  // an Opus stream libopusfile refuses
    SF_INFO info = {};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    std::vector<float> block((size_t)4096 * info.channels);
    if (sought && (sf_readf_float(f, block.data(), 1) != 1 || sf_seek(f, 0, SEEK_SET) != 0)) {
        sf_close(f);
        return -1;
    }
    int64_t total = 0;
    sf_count_t n;
    while ((n = sf_readf_float(f, block.data(), 4096)) > 0) total += n;
    sf_close(f);
    return total;
}

// Whether libvorbis takes the three header packets of the Ogg Vorbis file, and whether they then
// set up a decoder.
inline void VorbisHeadersVerdict(const Bytes &ogg, bool *taken, bool *setUp)
{
    *taken = *setUp = false;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, (long)ogg.size());
    memcpy(buffer, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, (long)ogg.size());
    ogg_stream_state stream;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    ogg_page page;
    int packets = 0, streaming = 0, good = 1;
    while (packets < 3 && good && ogg_sync_pageout(&sync, &page) == 1) {
        if (!streaming) ogg_stream_init(&stream, ogg_page_serialno(&page));
        streaming = 1;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (packets < 3 && good && ogg_stream_packetout(&stream, &packet) == 1) {
            good = vorbis_synthesis_headerin(&info, &comment, &packet) == 0;
            packets++;
        }
    }
    *taken = good && packets == 3;
    vorbis_dsp_state dsp;
    if (*taken && vorbis_synthesis_init(&dsp, &info) == 0) {
        *setUp = true;
        vorbis_dsp_clear(&dsp);
    }
    if (streaming) ogg_stream_clear(&stream);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ogg_sync_clear(&sync);
}

// A setup header that libvorbis takes but that cannot set up a decoder: a bit of the first
// codebook's word lengths changed and the page resealed. Empty when no such bit is found.
inline Bytes SetupThatCannotDecode(const Bytes &whole)
{
    static const uint8_t setupMark[7] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    const size_t setup = (size_t)(std::search(whole.begin(), whole.end(), setupMark, setupMark + 7) - whole.begin());
    for (OggPageSpan p : OggPages(whole)) {
        if (setup < p.first || setup >= p.first + p.second) continue;
        for (size_t at = setup + 16; at < setup + 64 && at < p.first + p.second; at++)
            for (int bit = 0; bit < 8; bit++) {
                Bytes b = whole;
                b[at] ^= (uint8_t)(1 << bit);
                Reseal(b, p);
                bool taken, setUp;
                VorbisHeadersVerdict(b, &taken, &setUp);
                if (taken && !setUp) return b;
            }
    }
    return Bytes();
}

// The pages of the Ogg file from the first one behind its header pages (whose granule position
// is 0) laid out again with one lacing value each, numbered on, their granule positions as a
// damaged muxer leaves them: the page's on a page where no packet ends, -1 on the others.
inline Bytes OggRelacedOneValueAPage(const Bytes &ogg)
{
    const std::vector<OggPageSpan> pages = OggPages(ogg);
    size_t first = 0;
    while (first < pages.size() && OggGranule(ogg, pages[first]) == 0) first++;
    Bytes out(ogg.begin(), ogg.begin() + (long)(first < pages.size() ? pages[first].first : ogg.size()));
    uint32_t sequence = (uint32_t)first;
    bool inPacket = false;
    for (size_t i = first; i < pages.size(); i++) {
        const size_t at = pages[i].first, segments = ogg[at + 26];
        size_t body = at + 27 + segments;
        for (size_t s = 0; s < segments; s++) {
            const uint8_t lace = ogg[at + 27 + s];
            Bytes page(ogg.begin() + (long)at, ogg.begin() + (long)at + 27);
            page[5] = (uint8_t)((inPacket ? 1 : 0) | (i + 1 == pages.size() && s + 1 == segments ? 4 : 0));
            for (int b = 0; b < 4; b++) page[18 + b] = (uint8_t)(sequence >> (8 * b));
            page[26] = 1;
            page.push_back(lace);
            page.insert(page.end(), ogg.begin() + (long)body, ogg.begin() + (long)(body + lace));
            const OggPageSpan span = {out.size(), page.size()};
            out.insert(out.end(), page.begin(), page.end());
            SetOggGranule(out, span, lace == 255 ? OggGranule(ogg, pages[i]) : -1);
            Reseal(out, span);
            body += lace;
            sequence++;
            inPacket = lace == 255;
        }
    }
    return out;
}

// The Ogg Opus file with the identification header given in place of its own (libsndfile's
// writer puts it alone on the first page).
inline Bytes WithOpusHead(const Bytes &ogg, const std::vector<uint8_t> &head)
{
    const OggPageSpan p = OggPages(ogg).at(0);
    Bytes page(ogg.begin() + (long)p.first, ogg.begin() + (long)p.first + 26);
    Bytes lacing((size_t)(head.size() / 255), 255);
    lacing.push_back((uint8_t)(head.size() % 255));
    page.push_back((uint8_t)lacing.size());
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), head.begin(), head.end());
    Bytes out(ogg.begin(), ogg.begin() + (long)p.first);
    out.insert(out.end(), page.begin(), page.end());
    out.insert(out.end(), ogg.begin() + (long)(p.first + p.second), ogg.end());
    Reseal(out, {p.first, page.size()});
    return out;
}

// An identification header of an Opus stream: its channels and mapping family, then for a
// family other than 0 its stream and coupled counts and a channel mapping of 0, 1, 2, ...
inline std::vector<uint8_t> OpusIdHeader(int channels, int family, int streams = 0, int coupled = 0)
{
    std::vector<uint8_t> h = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, (uint8_t)channels,
                              0x38, 0x01, 0x80, 0xbb, 0, 0, 0, 0, (uint8_t)family};
    if (family == 0) return h;
    h.push_back((uint8_t)streams);
    h.push_back((uint8_t)coupled);
    for (int c = 0; c < channels; c++) h.push_back((uint8_t)c);
    return h;
}

// A tone encoded with libopus at the bit rate and laid into Ogg pages with libogg as opusenc
// lays them: the two headers on pages of their own, 20 ms packets on pages of a second, a
// granule position on each page, the last one trimmed to the tone's end and marked the
// stream's last. Stereo, or in more channels the surround mapping of family 1. The sound packet
// numbered `damaged` (from 0), when there is one, is laid in as damage leaves a packet: its table
// of contents names one frame of 20 ms, and padding that runs past its end, so that it does not
// decode.
inline Bytes OpusEncodedTone(double seconds, int bitrate, int channels = 2, int serial = 0x4b56,
                             int64_t damaged = -1)
{
    enum { FRAME = 960 };
    int error = 0, streams = 1, coupled = 1;
    unsigned char mapping[8] = {0, 1};
    OpusMSEncoder *encoder = opus_multistream_surround_encoder_create(
        48000, channels, channels > 2 ? 1 : 0, &streams, &coupled, mapping, OPUS_APPLICATION_AUDIO, &error);
    if (!encoder) return Bytes();
    opus_multistream_encoder_ctl(encoder, OPUS_SET_BITRATE(bitrate));
    opus_int32 preskip = 0;
    opus_multistream_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&preskip));
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    Bytes out;
    auto pages = [&](bool flush) {
        ogg_page page;
        while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    };
    auto put = [&](std::vector<uint8_t> bytes, int64_t granule, int64_t number, bool bos, bool eos) {
        ogg_packet p = {bytes.data(), (long)bytes.size(), bos, eos, granule, number};
        ogg_stream_packetin(&stream, &p);
    };
    std::vector<uint8_t> head = OpusIdHeader(channels, channels > 2 ? 1 : 0, streams, coupled);
    if (channels > 2) std::copy(mapping, mapping + channels, head.end() - channels);
    head[10] = (uint8_t)preskip;
    head[11] = (uint8_t)(preskip >> 8);
    put(head, 0, 0, true, false);
    pages(true);
    put({'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 4, 0, 0, 0, 't', 'e', 's', 't', 0, 0, 0, 0}, 0, 1, false, false);
    pages(true);
    const int64_t frames = (int64_t)(seconds * 48000), end = frames + preskip;
    std::vector<float> pcm((size_t)channels * FRAME);
    std::vector<uint8_t> packet(4000);
    for (int64_t at = 0, number = 2; at < end; at += FRAME, number++) {
        for (int i = 0; i < FRAME; i++) {
            const int64_t t = at + i;
            const float v = t < frames ? (float)(0.3 * sin((double)t * 0.05) + 0.1 * sin((double)t * 0.0071)) : 0.0f;
            for (int c = 0; c < channels; c++) pcm[(size_t)i * channels + c] = v;
        }
        const int n = opus_multistream_encode_float(encoder, pcm.data(), FRAME, packet.data(), (opus_int32)packet.size());
        if (n <= 0) break;
        const bool last = at + FRAME >= end;
        std::vector<uint8_t> bytes(packet.begin(), packet.begin() + n);
        if (number - 2 == damaged) bytes = {0xff, 0x41, 0xfe, 0, 0, 0};
        put(bytes, last ? end : at + FRAME, number, false, last);
        if (number % 50 == 1) pages(true);     // a page a second
    }
    pages(true);
    ogg_stream_clear(&stream);
    opus_multistream_encoder_destroy(encoder);
    return out;
}
