// Sound files from untrusted bytes: the bytes become a linked file in memory (a ":::chunkS"
// name), are recognised and read through the own readers or the platform decoder, whole and
// as a stream, and the MPEG probe looks at them. The platform's check that refuses a file the
// decoder would go round on for ever is held to that: a file it refuses that the decoder opens
// (in a child process given a quarter of a second) is a finding, and a file it lets through
// that the decoder goes round on never ends its run, which the fuzzer reports as a timeout.
//
// The stream is then driven as a script drives a music: opened, its duration asked, sought
// (before the first play and between plays, inside the stream, at its last millisecond and
// frame, at its end and past it, refused where the script's seek refuses), played once or in a
// loop that goes back to its start after the end, and stopped. Playing goes through the
// player's own music path without a device: the channel is started as the script's play starts
// it, with its first half filled at once, the streaming thread fills the others, and the mixer
// is called here in place of the device. The last PLAN_STEPS bytes of the input choose the
// steps, one a byte: they lie at the file's end (in its last page, frame or samples), so a real
// file keeps its headers and all but its end whatever plan the fuzzer gives it.
//
// The decoder skips an Ogg page whose checksum fails, so the mutator makes the checksum of
// every whole Ogg page of most mutated inputs hold again: the packets inside are fuzzed too.
#include <ogg/ogg.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/os_internal.h"
#include "runtime/filelayer.h"
#include "sound/audio_output.h"
#include "sound/sample_file.h"
#include "tests/common/memory_audio_file.h"

namespace {

void RefusalsAreEndlessWalks(const uint8_t *data, size_t size)
{
  MemoryAudioFile m = {data, (int64_t)size, (int64_t)size, 0};
  OsAudioFileIO io = MemoryAudioIo(&m);
  if (!OsAudioWalkLoops(&io)) return;
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    signal(SIGALRM, SIG_DFL);
    ualarm(250000, 0);  // the decoder opens a header of these containers in well under a millisecond
    m.at = 0;
    SF_VIRTUAL_IO vio = MemoryAudioVirtualIo();
    SF_INFO info = {};
    _exit(sf_open_virtual(&vio, SFM_READ, &info, &m) ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) abort();  // refused, yet the decoder opens it
}

// ---------------------------------------------------------------------------------------------
// The music as a script drives it

enum {
  PLAN_STEPS = 8,
  OUTPUT_RATE = 48000,
  RENDER_FRAMES = 4096,         // output frames of one mixer call, as a device asks for them
  HALF_SECOND = OUTPUT_RATE / 2,
  SETTLE_MS = 1000,             // the longest a fill is waited for before the mixer goes on
  COLLECT_WAIT_MS = 10000,      // the fuzzer's own timeout ends a read that takes longer
};

// The one music of the input, as the sound library keeps it.
struct Music {
  SampleFile *sf;
  int playing;
  int times;
  int32_t passCounter;
};

Music *Current;

// The stream ended by itself and was reaped: the library forgets it as its playing music.
void StreamEnded(SampleFile *stream)
{
  if (Current && Current->sf == stream) Current->playing = 0;
}

void StartAudio(void)
{
  static bool started = false;
  if (started) return;
  started = true;
  if (OsInitAudio() != 0) abort();
  MixSetOutputRate(OUTPUT_RATE);
  AudioStreamEndedHook = StreamEnded;
}

// Whether a channel still takes frames from the stream.
bool StreamChannelPlays(void)
{
  for (AudioChannel &ch : AudioChannels)
    if (ch.state.load() == CH_STREAM && !ch.finished.load()) return true;
  return false;
}

// Lets the streaming thread serve the requests it has, so that the file is read at the same
// points of each run. A request the mixer left pending (it met the thread's mutex busy) is only
// taken up by a later mixer call, and one left as the stream ended never is: the wait ends as
// soon as no channel takes frames from the stream any more.
void Settle(void)
{
  for (int waited = 0; waited < SETTLE_MS; waited++)
    if (StreamWaitIdle(1) || !StreamChannelPlays()) return;
}

// Runs the mixer for `frames` output frames as the device would.
void Render(int frames)
{
  static float out[2 * RENDER_FRAMES];
  for (int done = 0; done < frames; done += RENDER_FRAMES) {
    MixRender(out, frames - done < RENDER_FRAMES ? frames - done : RENDER_FRAMES);
    Settle();
  }
}

// StopMusic: the stream is stopped and rewound.
void StopPlaying(Music *m)
{
  if (!m->playing) return;
  Settle();
  int32_t passes = 1;
  int64_t resume = 0;
  OsStopMusic(MUSIC_STREAM, m->sf, 0, &passes, &resume);
  m->passCounter = 1;
  m->playing = 0;
}

// PlayMusic: a playing music is stopped first; the stream plays from where it stands.
void Play(Music *m, int times)
{
  StopPlaying(m);
  m->times = times;
  ObjectId id = {1, nullptr};
  m->playing = OsPlayMusic(MUSIC_STREAM, m->sf, id, m->times, m->passCounter, 64) == 0;
  Settle();
}

// SeekMusic(ms): refused outside the stream; a playing music is paused, moved and played on.
void SeekMs(Music *m, double ms)
{
  if (!(ms >= 0) || ms > StreamDurationMs(m->sf) - 1) return;
  OsReapChannels();
  if (!m->playing) {
    OsSeekStreamMs(MUSIC_STREAM, m->sf, (int64_t)ms);
    return;
  }
  Settle();
  int32_t passes = m->passCounter;
  int64_t resume = 0;
  OsStopMusic(MUSIC_STREAM, m->sf, 1, &passes, &resume);
  m->passCounter = passes;
  m->playing = 0;
  OsSeekStreamMs(MUSIC_STREAM, m->sf, (int64_t)ms);
  Play(m, m->times);
}

// The stream put at a frame while nothing plays, as a pause leaves it: at its last frames
// exactly, or at its end and past it, which the seek keeps out of the stream.
void SeekFrame(Music *m, int64_t frame)
{
  if (m->playing) return;
  SeekSampleFile(m->sf, frame);
}

// One step of the plan. The low three bits choose it, the other five (k, 0..31) its place.
void Step(Music *m, uint8_t b)
{
  const int64_t duration = StreamDurationMs(m->sf);
  const int k = b >> 3;
  switch (b & 7) {
  case 0:
  case 1: SeekMs(m, (double)(duration * k / 32)); break;         // inside, by 32nds
  case 2: SeekMs(m, (double)(duration - 1 - k)); break;          // the last milliseconds
  case 3: SeekMs(m, k == 31 ? -1.0 : (double)(duration + k)); break;   // the end, past it, before it
  case 4: SeekFrame(m, k < 16 ? m->sf->frames - 1 - k : m->sf->frames + (k - 16)); break;
  case 5: Play(m, 1); Render(HALF_SECOND * (1 + k % 4)); break;
  case 6: Play(m, k & 1 ? 0 : 2); Render(HALF_SECOND * (1 + (k >> 1) % 4)); break;   // looping
  case 7:
    if (k == 31) StopPlaying(m);
    else Render(HALF_SECOND * (1 + k % 4));
    break;
  }
  OsReapChannels();
  StreamPositionMs(m->sf);
}

void DriveMusic(const char *name, const uint8_t *data, size_t size)
{
  Music m = {};
  if (OpenSampleFile(name, 1, &m.sf) != 0) return;
  m.passCounter = 1;
  Current = &m;
  StreamDurationMs(m.sf);
  bool played = false;
  for (size_t i = size > PLAN_STEPS ? size - PLAN_STEPS : 0; i < size; i++) {
    Step(&m, data[i]);
    played = played || (data[i] & 7) == 5 || (data[i] & 7) == 6;
  }
  if (!played) {
    Play(&m, 1);
    Render(HALF_SECOND);
  }
  StopPlaying(&m);
  StreamCollect(COLLECT_WAIT_MS);   // a thread a stop left behind still reads the input's bytes
  CloseStreamFile(m.sf);
  Current = nullptr;
}

// Sets the checksum of every whole Ogg page in the bytes.
void ResealOggPages(uint8_t *data, size_t size)
{
  for (size_t at = 0; at + 27 <= size; at++) {
    if (memcmp(data + at, "OggS", 4) != 0) continue;
    const size_t headerLength = 27 + (size_t)data[at + 26];
    if (at + headerLength > size) continue;
    size_t bodyLength = 0;
    for (size_t s = 27; s < headerLength; s++) bodyLength += data[at + s];
    if (at + headerLength + bodyLength > size) continue;
    ogg_page page = {data + at, (long)headerLength, data + at + headerLength, (long)bodyLength};
    ogg_page_checksum_set(&page);
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

// One mutation in four leaves the checksums as they come out, so that pages whose checksum
// fails are met too.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
  size = LLVMFuzzerMutate(data, size, maxSize);
  if (seed % 4) ResealOggPages(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  StartAudio();
  if (size >= 4) MpegHeaderBitRate(data);
  MpegTagLength(data, size);
  MpegHasVbrMarker(data, size);
  RefusalsAreEndlessWalks(data, size);
  if (RegisterMemorySection(data, size) != 0) return 0;
  char name[KV_PATH_SIZE];
  if (MakeChunkName("fuzz.snd", name, sizeof name, -1, (uint32_t)size, 0, nullptr, data)) {
    SampleBuffer *buffer = nullptr;
    uint32_t length;
    int rate, code;
    if (LoadSampleFile(name, &buffer, &length, &rate, &code) == 0 && length) {
      volatile uint8_t last = buffer->data[length - 1];
      (void)last;
    }
    FreeSampleBuffer(buffer);
    DriveMusic(name, data, size);
  }
  UnregisterMemorySection(data);
  return 0;
}
