// Sound files from untrusted bytes: the bytes become a linked file in memory (a ":::chunkS"
// name), are recognised and read through the own readers or the platform decoder, whole and
// as a stream, and the MPEG probe looks at them. The platform's check that refuses a file the
// decoder would go round on for ever is held to that: a file it refuses that the decoder opens
// (in a child process given a quarter of a second) is a finding, and a file it lets through
// that the decoder goes round on never ends its run, which the fuzzer reports as a timeout.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/linux/os_internal.h"
#include "runtime/filelayer.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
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
    SampleFile *sf = nullptr;
    if (OpenSampleFile(name, 1, &sf) == 0) {
      // Streams read in blocks of at most 4096 frames of the delivered layout.
      std::vector<uint8_t> block((size_t)4096 * (sf->readBytesPerFrame > 0 ? sf->readBytesPerFrame : 1));
      for (int i = 0; i < 64; i++) {
        int end = 0;
        if (ReadSampleData(sf, block.data(), 4096, &end) <= 0 || end) break;
      }
      SeekSampleFile(sf, sf->frames / 2);
      ReadSampleData(sf, block.data(), 4096, nullptr);
      CloseSampleFile(sf);
    }
  }
  UnregisterMemorySection(data);
  return 0;
}
