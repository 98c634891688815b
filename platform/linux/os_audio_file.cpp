// Sound files through libsndfile, read through the caller's callbacks (sf_open_virtual), so
// files linked into an applet open directly. 8- and 16-bit PCM of a container that stores its
// samples as they are is read raw, with its sign and byte order kept; everything else is decoded
// to 32-bit floats. A compressed container (FLAC, Ogg, MPEG, ...) reports no bits whatever
// subtype libsndfile names for it: its raw bytes are no samples. Ogg Opus is read through
// libopusfile instead (os_audio_opus.cpp).
#include "platform/linux/os_internal.h"
#include "platform/os.h"

#include <sndfile.h>

#include <cstdlib>
#include <cstring>

struct OsAudioFile {
    SNDFILE *sf;
    OsOggOpus *opus;    // an Ogg Opus file, read without sf
    OsAudioFileIO io;
    OsAudioFileInfo info;
    int major;
    int raw;
    int aifc;           // an AIFF-C file (libsndfile names both kinds AIFF)
    int64_t at;         // the frame the decoder reads next
    int readOn;         // a position is reached by reading on from the start, never by a seek
};

static sf_count_t VioSize(void *user)
{
    const OsAudioFileIO *io = static_cast<const OsAudioFileIO *>(user);
    return io->size(io->user);
}
static sf_count_t VioSeek(sf_count_t offset, int whence, void *user)
{
    const OsAudioFileIO *io = static_cast<const OsAudioFileIO *>(user);
    return io->seek(io->user, offset, whence);
}
static sf_count_t VioRead(void *ptr, sf_count_t count, void *user)
{
    const OsAudioFileIO *io = static_cast<const OsAudioFileIO *>(user);
    return io->read(io->user, ptr, count);
}
static sf_count_t VioWrite(const void *, sf_count_t, void *)
{
    return 0;
}
static sf_count_t VioTell(void *user)
{
    const OsAudioFileIO *io = static_cast<const OsAudioFileIO *>(user);
    return io->tell(io->user);
}

// Bits of a PCM or floating-point subtype, 0 for compressed data.
static int SubtypeBits(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    default: return 0;
    }
}

// Containers whose 8- and 16-bit PCM lies in the file exactly as sf_read_raw delivers it.
static int StoresRawPcm(int major)
{
    switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
    case SF_FORMAT_SD2:
    case SF_FORMAT_IRCAM:
    case SF_FORMAT_NIST:
    case SF_FORMAT_PAF:
    case SF_FORMAT_SVX:
    case SF_FORMAT_VOC:
    case SF_FORMAT_AVR:
    case SF_FORMAT_HTK:
    case SF_FORMAT_MAT4:
    case SF_FORMAT_MAT5:
    case SF_FORMAT_PVF:
    case SF_FORMAT_MPC2K: return 1;
    default: return 0;
    }
}

// Opens the decoder on the file from its start.
static SNDFILE *OpenDecoder(OsAudioFile *f, SF_INFO *sfi)
{
    SF_VIRTUAL_IO vio = {VioSize, VioSeek, VioRead, VioWrite, VioTell};
    *sfi = SF_INFO{};
    f->io.seek(f->io.user, 0, SEEK_SET);
    f->at = 0;
    return sf_open_virtual(&vio, SFM_READ, sfi, &f->io);
}

constexpr int64_t COUNT_STEP_FRAMES = 4096;
constexpr int64_t COUNT_FRAMES_MAX = OS_AUDIO_COUNT_FRAMES_MAX;

// The frames the decoder delivers from the start of the file, decoded in steps into one small
// buffer up to `most`. The decoder is left at no known frame: the next read puts it in place.
static int64_t CountFrames(OsAudioFile *f, int channels, int64_t most)
{
    const int64_t room = most < COUNT_STEP_FRAMES ? most : COUNT_STEP_FRAMES;
    float *buffer = static_cast<float *>(malloc((size_t)room * (size_t)channels * sizeof(float)));
    if (!buffer) return 0;
    int64_t counted = 0;
    while (counted < most) {
        const sf_count_t step = most - counted < room ? most - counted : room;
        sf_count_t n = sf_readf_float(f->sf, buffer, step);
        if (n <= 0 || n > step) break;
        counted += n;
    }
    free(buffer);
    f->at = -1;
    return counted;
}

// Whether the decoder delivers a frame of the file. A setup header of an Ogg Vorbis file that
// libvorbis takes may still fail to set up a decoder; the decoder opens such a file all the
// same, decodes no frame of it, and crashes libvorbis at a seek. A FLAC stream may hold no frame
// that libFLAC decodes. The decoder is left one frame on.
static int DecodesAFrame(OsAudioFile *f)
{
    float frame[256];   // a Vorbis stream has at most 255 channels
    sf_count_t n = sf_readf_float(f->sf, frame, 1);
    f->at = n == 1 ? 1 : -1;
    return n == 1;
}

int64_t OsMostFramesIn(int64_t bytes)
{
    const int64_t perByte = 1 << 14;
    return bytes > 0 && bytes < OS_AUDIO_MAX_FRAMES / perByte ? bytes * perByte : OS_AUDIO_MAX_FRAMES;
}

// The frames a file whose length the decoder cannot tell plays for. An Ogg Vorbis stream is
// counted from its packets as the decoder would deliver them (one whose granule positions go
// back is read on to a position, never searched); a FLAC stream's frames are walked as the
// decoder reads them (should its metadata not read, it is decoded to at most eight frames a byte
// of the file); any other is decoded.
static int64_t PlayedFrames(OsAudioFile *f, int subtype, int channels)
{
    if (f->major == SF_FORMAT_OGG && subtype == SF_FORMAT_VORBIS)
        return OsOggVorbisFrames(&f->io, OS_AUDIO_MAX_FRAMES, &f->readOn);
    if (f->major == SF_FORMAT_FLAC) {
        const int64_t frames = OsFlacFrames(&f->io);
        if (frames >= 0) return frames;
        const int64_t bytes = f->io.size(f->io.user);
        return CountFrames(f, channels, bytes > 0 && bytes < COUNT_FRAMES_MAX / 8 ? bytes * 8 : COUNT_FRAMES_MAX);
    }
    return CountFrames(f, channels, COUNT_FRAMES_MAX);
}

// An Ogg Opus file opened through libopusfile.
static int OpenOpus(OsAudioFile *f, int findLength, OsAudioFileInfo *info)
{
    const int code = OsOpenOggOpus(&f->io, findLength, &f->opus, &f->info);
    if (code) {
        free(f);
        return code;
    }
    *info = f->info;
    return 0;
}

int OsOpenAudioFile(const OsAudioFileIO *io, int findLength, OsAudioFile **file, OsAudioFileInfo *info)
{
    *file = nullptr;
    OsAudioFile *f = static_cast<OsAudioFile *>(calloc(1, sizeof(OsAudioFile)));
    if (!f) return 1000;
    f->io = *io;
    // The form type is read before the decoder has the file, whose place it must not move.
    char head[12] = {};
    f->io.seek(f->io.user, 0, SEEK_SET);
    f->aifc = f->io.read(f->io.user, head, 12) == 12 && memcmp(head, "FORM", 4) == 0 && memcmp(head + 8, "AIFC", 4) == 0;
    if (OsIsOggOpus(&f->io)) {
        const int code = OpenOpus(f, findLength, info);
        if (code == 0) *file = f;
        return code;
    }
    SF_INFO sfi;
    const int refused = OsAudioWalkLoops(&f->io) || OsOggVorbisVerdict(&f->io) == OGG_REFUSED;
    f->sf = refused ? nullptr : OpenDecoder(f, &sfi);
    if (!f->sf) {
        free(f);
        return 1235;
    }
    f->major = sfi.format & SF_FORMAT_TYPEMASK;
    int subtype = sfi.format & SF_FORMAT_SUBMASK;
    // Opus is libopusfile's alone: libsndfile's reading of it is not to be trusted.
    const int opus = f->major == SF_FORMAT_OGG && subtype == SF_FORMAT_OPUS;
    if (opus || (f->major == SF_FORMAT_OGG && subtype == SF_FORMAT_VORBIS && !DecodesAFrame(f))) {
        sf_close(f->sf);
        free(f);
        return 1235;
    }
    // A FLAC stream plays only when the decoder delivers its first frame, whatever length its
    // STREAMINFO names.
    const int flacDecodes = f->major == SF_FORMAT_FLAC && DecodesAFrame(f);
    if (f->major == SF_FORMAT_FLAC && !flacDecodes) {
        sf_close(f->sf);
        free(f);
        return 1294;
    }
    int64_t frames = sfi.frames;
    int usable = sfi.samplerate >= 1 && sfi.channels >= 1 && sfi.channels <= OS_AUDIO_MAX_CHANNELS;
    // Without its length the file is only known to hold sound: its first frames are read. A
    // length that no file of this size holds (an Ogg stream whose last granule position lies
    // before its first) is no length: a seek into it sends the decoder round for ever.
    if (frames > OsMostFramesIn(f->io.size(f->io.user))) frames = SF_COUNT_MAX;
    if (usable && frames == SF_COUNT_MAX && !findLength)
        frames = flacDecodes ? 1 : CountFrames(f, sfi.channels, 1);
    else if (usable && frames == SF_COUNT_MAX) {
        frames = PlayedFrames(f, subtype, sfi.channels);
        // the frame the decoder delivered plays, whatever the walk made of the stream
        if (flacDecodes && frames < 1) frames = 1;
    }
    if (!usable || frames <= 0) {
        sf_close(f->sf);
        free(f);
        return 1294;
    }
    OsAudioFileInfo *in = &f->info;
    in->frames = frames < OS_AUDIO_MAX_FRAMES ? frames : OS_AUDIO_MAX_FRAMES;
    in->rate = sfi.samplerate;
    in->channels = sfi.channels;
    in->bits = StoresRawPcm(f->major) ? SubtypeBits(subtype) : 0;
    f->raw = in->bits == 8 || in->bits == 16;
    if (f->raw) {
        in->isSigned = subtype != SF_FORMAT_PCM_U8;
        // Raw bytes need swapping on this little-endian host exactly when they are big-endian.
        in->bigEndian = in->bits == 16 && sf_command(f->sf, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) != 0;
        in->bytesPerFrame = in->channels * in->bits / 8;
    } else {
        in->isFloat = 1;
        in->isSigned = 1;
        in->bytesPerFrame = in->channels * (int)sizeof(float);
    }
    *info = *in;
    *file = f;
    return 0;
}

// Reads on from where the decoder stands.
static int64_t ReadOn(OsAudioFile *file, void *buffer, int64_t frames)
{
    int64_t got;
    if (file->raw) {
        int bpf = file->info.bytesPerFrame;
        sf_count_t bytes = sf_read_raw(file->sf, buffer, frames * bpf);
        got = bytes > 0 ? bytes / bpf : 0;
        // a partial frame leaves the decoder between frames: the next read seeks
        if (bytes > 0 && bytes % bpf) file->at = -1;
    } else {
        sf_count_t n = sf_readf_float(file->sf, static_cast<float *>(buffer), frames);
        got = n > 0 ? n : 0;
    }
    if (file->at >= 0) file->at += got;
    return got;
}

// Reads on from where the decoder stands up to the frame, into the buffer (which holds `room`
// frames). 1 when it stands there.
static int ReadOnTo(OsAudioFile *file, int64_t position, void *buffer, int64_t room)
{
    while (file->at >= 0 && file->at < position) {
        int64_t step = position - file->at < room ? position - file->at : room;
        if (ReadOn(file, buffer, step) == 0) return 0;
    }
    return file->at == position;
}

// Asks the decoder to seek to the frame; 1 when it stands there. A seek it refuses leaves it at
// no frame it can tell (libFLAC's then delivers nothing until it is opened again).
static int SeekTo(OsAudioFile *file, int64_t position)
{
    const sf_count_t moved = sf_seek(file->sf, position, SEEK_SET);
    file->at = moved >= 0 ? moved : -1;
    return file->at == position;
}

// Opens the decoder again from the start; 1 when it opens.
static int Reopen(OsAudioFile *file)
{
    sf_close(file->sf);
    SF_INFO sfi;
    file->sf = OpenDecoder(file, &sfi);
    return file->sf != nullptr;
}

// Puts the decoder at the frame. Some formats cannot seek at all (GSM 6.10, not even to frame
// 0), and an Ogg stream whose granule positions go back must not be searched: the decoder is
// then opened again from the start when it stands past the frame, and reads on up to it.
// A decoder that refuses a seek is opened again too. libFLAC refuses a seek to the first sample
// of some frames of a stream that names no length, and takes one to the sample before: it is
// sought there and reads on by a sample; when that is refused too, it reads on from the start.
// 1 when it stands there.
static int MoveTo(OsAudioFile *file, int64_t position, void *buffer, int64_t room)
{
    if (file->at == position) return 1;
    if (!file->readOn) {
        if (SeekTo(file, position)) return 1;
        if (file->major == SF_FORMAT_FLAC && position > 0 && Reopen(file) && SeekTo(file, position - 1))
            return ReadOnTo(file, position, buffer, room);
        if (!file->sf) return 0;
    }
    if (file->at < 0 || file->at > position) {
        if (!Reopen(file)) return 0;
    }
    return ReadOnTo(file, position, buffer, room);
}

int64_t OsReadAudioFile(OsAudioFile *file, int64_t position, void *buffer, int64_t frames)
{
    if (!file || (!file->sf && !file->opus) || frames <= 0 || position < 0 || position >= file->info.frames) return 0;
    if (frames > file->info.frames - position) frames = file->info.frames - position;
    if (file->opus) return OsReadOggOpus(file->opus, position, static_cast<float *>(buffer), frames);
    if (!MoveTo(file, position, buffer, frames)) return 0;
    return ReadOn(file, buffer, frames);
}

void OsCloseAudioFile(OsAudioFile *file)
{
    if (!file) return;
    if (file->sf) sf_close(file->sf);
    OsCloseOggOpus(file->opus);
    free(file);
}

const char *OsAudioFormatName(OsAudioFile *file)
{
    switch (file ? file->major : 0) {
    case SF_FORMAT_AIFF: return file->aifc ? "AIFC" : "AIFF";
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: return "RIFF WAVE";
    case SF_FORMAT_SD2: return "Sound Designer 2";
    case SF_FORMAT_AU: return "NeXT";
    case SF_FORMAT_MPEG: return "MPEG Audio";
    case SF_FORMAT_CAF: return "Core Audio";
    default: return "Mac Audio File";
    }
}
