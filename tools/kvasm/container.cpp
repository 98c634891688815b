// Applet containers: "KVA\0" and one-byte-tagged sections (big-endian numbers), the packed
// form ("KVZ\0", four zero bytes, one zlib stream) and applets appended to the player.
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "tools/kvasm/kvasm_lib.h"

// Keeps only the low eight bits, so 0x1ff is written as 0xff.
void AsmPutU8(std::vector<uint8_t> *b, uint32_t v) { b->push_back((uint8_t)v); }
// Writes the high byte first and drops bits above 16, so 0x1234 appends 12 34.
void AsmPutU16(std::vector<uint8_t> *b, uint32_t v) {
  b->push_back((uint8_t)(v >> 8));
  b->push_back((uint8_t)v);
}
// Shifts by 24, 16, 8 and 0, so 0x0a0b0c0d appends 0a 0b 0c 0d, the big-endian order that every
// container number uses.
void AsmPutU32(std::vector<uint8_t> *b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back((uint8_t)(v >> s));
}

namespace {

// Writes the text zero-terminated; an empty string writes just the single zero byte.
void Text(std::vector<uint8_t> *b, const std::string &s) {
  b->insert(b->end(), s.begin(), s.end());
  b->push_back(0);
}
// A section is its tag byte followed directly by its body, with no length. Each body must
// therefore carry its own counts or lengths for a reader to find the next tag.
void Section(std::vector<uint8_t> *out, int tag, const std::vector<uint8_t> &body) {
  out->push_back((uint8_t)tag);
  out->insert(out->end(), body.begin(), body.end());
}

// The AppletLocator compiled into the player: "KVZ\0", four zero bytes, the maker's name
// padded to 32 bytes, the offset word 0xdeadc0de (none appended), c0 de ca fe c0 ca c0 1a, 0.
void LocatorPattern(uint8_t *p) {
  // Bytes 0..3 take "KVZ" with its terminator, 4..7 stay zero, 8..15 take the name, and 16..39
  // stay zero as padding. Bytes 40..52 take the tail, and of these, 40..43 are the offset word
  // that AsmAppend overwrites.
  memset(p, 0, 53);
  memcpy(p, "KVZ", 4);
  memcpy(p + 8, "Quorvane", 8);
  static const uint8_t tail[13] = {0xde, 0xad, 0xc0, 0xde, 0xc0, 0xde, 0xca, 0xfe, 0xc0, 0xca, 0xc0, 0x1a, 0x00};
  memcpy(p + 40, tail, 13);
}

}  // namespace

// Reads in 64 KiB chunks until fread returns 0, then uses ferror to tell end of file from a read
// error. Returns 0 or 1. *out is cleared only once the file has opened, so a failed open leaves it
// untouched.
int AsmReadFile(const std::string &path, std::vector<uint8_t> *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return 1;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  int bad = ferror(f);
  fclose(f);
  return bad ? 1 : 0;
}

// Opening with "wb" creates or truncates the file, so empty data leaves an empty file. An fclose
// failure also counts, because buffered bytes may only be flushed there.
int AsmWriteFile(const std::string &path, const std::vector<uint8_t> &data) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 1;
  size_t n = data.empty() ? 0 : fwrite(data.data(), 1, data.size(), f);
  int bad = n != data.size();
  if (fclose(f) != 0) bad = 1;
  return bad;
}

// Only .noauto without .version leaves the version section out.
int AsmVersionWritten(const AsmProgram *prog) { return prog->versionGiven || !prog->noAuto; }

// After the magic, writes in this order: version (0x0a), explicit sections in text order, names
// and linked data (0x00), declarations (0x02), links (0x1a), source range (0x1b), exports (0x09),
// bytecode (0x01) and the raw tail. Fails only when a linked declaration file cannot be read, and
// *out is then left partly built.
int AsmBuildApplet(AsmProgram *prog, const std::vector<uint8_t> &bytecode, std::vector<uint8_t> *out,
                   std::string *err) {
  *out = {'K', 'V', 'A', 0};
  if (AsmVersionWritten(prog)) {
    std::vector<uint8_t> b;
    AsmPutU8(&b, (uint32_t)prog->verMajor);
    AsmPutU8(&b, (uint32_t)prog->verMinor);
    Section(out, 0x0a, b);
  }
  for (const AsmSection &s : prog->sections) Section(out, s.tag, s.body);
  if (!prog->decls.empty()) {
    // names and linked data live in a skipped section just before the declarations
    std::vector<uint8_t> blob;
    // Offsets are absolute within the applet: the blob starts after the 0x00 tag byte and its
    // four-byte length. With 6 bytes already written, the first name lies at 11.
    size_t blobStart = out->size() + 5;
    std::vector<uint32_t> nameOff, linkOff, linkSize;
    for (const AsmDecl &d : prog->decls) {
      // Each name is zero-terminated. When the declaration is linked, that file's bytes follow the
      // name at once.
      nameOff.push_back((uint32_t)(blobStart + blob.size()));
      Text(&blob, d.file);
      uint32_t lo = 0, ls = 0;
      if (d.linkData) {
        std::vector<uint8_t> data;
        std::string path = d.file;
        // dirName is either empty or ends in '/', so plain concatenation gives a path next to the
        // text. Absolute and empty names stay as written.
        if (!path.empty() && path[0] != '/') path = prog->dirName + path;
        if (AsmReadFile(path, &data)) {
          *err = prog->fileName + ": cannot read linked file " + path;
          return 1;
        }
        lo = (uint32_t)(blobStart + blob.size());
        ls = (uint32_t)data.size();
        blob.insert(blob.end(), data.begin(), data.end());
      }
      // Declarations without linked data get offset 0 and size 0.
      linkOff.push_back(lo);
      linkSize.push_back(ls);
    }
    std::vector<uint8_t> b;
    AsmPutU32(&b, (uint32_t)blob.size());
    b.insert(b.end(), blob.begin(), blob.end());
    Section(out, 0x00, b);
    b.clear();
    // Writes the count, then for each declaration a type byte and eight words (33 bytes), followed
    // by its block. The block has no length of its own.
    AsmPutU32(&b, (uint32_t)prog->decls.size());
    for (size_t i = 0; i < prog->decls.size(); i++) {
      const AsmDecl &d = prog->decls[i];
      AsmPutU8(&b, (uint32_t)d.type);
      AsmPutU32(&b, d.id);
      AsmPutU32(&b, nameOff[i]);
      // The name length includes the zero terminator.
      AsmPutU32(&b, (uint32_t)d.file.size() + 1);
      AsmPutU32(&b, linkOff[i]);
      AsmPutU32(&b, linkSize[i]);
      AsmPutU32(&b, d.param1);
      AsmPutU32(&b, d.param2);
      AsmPutU32(&b, d.line);
      b.insert(b.end(), d.block.begin(), d.block.end());
    }
    Section(out, 0x02, b);
  }
  if (!prog->links.empty()) {
    std::vector<uint8_t> b;
    // Writes the count and a zero word, then each link as a zero-terminated name, a four-byte size
    // and its bytes.
    AsmPutU32(&b, (uint32_t)prog->links.size());
    AsmPutU32(&b, 0);
    for (const AsmLink &l : prog->links) {
      Text(&b, l.name);
      AsmPutU32(&b, (uint32_t)l.data.size());
      b.insert(b.end(), l.data.begin(), l.data.end());
    }
    Section(out, 0x1a, b);
  }
  if (!prog->noAuto) {
    // one source range: line n of the text is line n in error reports
    std::vector<uint8_t> b;
    AsmPutU32(&b, 1);
    AsmPutU32(&b, 1);
    // A line count below 1 is written as 1.
    AsmPutU32(&b, (uint32_t)(prog->lineCount > 0 ? prog->lineCount : 1));
    AsmPutU32(&b, 0);
    Text(&b, prog->fileName);
    Text(&b, prog->sourceName);
    Section(out, 0x1b, b);
  }
  if (!prog->exports.empty()) {
    std::vector<uint8_t> b;
    // Writes the count, then each export as its value word and zero-terminated name. Label exports
    // already hold the label's pc, set by AsmParse.
    AsmPutU32(&b, (uint32_t)prog->exports.size());
    for (const AsmExport &e : prog->exports) {
      AsmPutU32(&b, e.value);
      Text(&b, e.name);
    }
    Section(out, 0x09, b);
  }
  std::vector<uint8_t> b;
  // The bytecode is the last tagged section and is length-prefixed. The tail follows it with no
  // tag or length.
  AsmPutU32(&b, (uint32_t)bytecode.size());
  b.insert(b.end(), bytecode.begin(), bytecode.end());
  Section(out, 0x01, b);
  out->insert(out->end(), prog->tail.begin(), prog->tail.end());
  return 0;
}

int AsmPack(const std::vector<uint8_t> &applet, std::vector<uint8_t> *out, std::string *err) {
  // compressBound gives the worst case, so the buffer is 8 header bytes plus that bound. compress2
  // replaces size with the number of bytes it produced, and the resize trims to it. On failure
  // *out keeps the full zeroed buffer.
  uLongf size = compressBound((uLong)applet.size());
  out->assign(8 + size, 0);
  memcpy(out->data(), "KVZ", 4);
  if (compress2(out->data() + 8, &size, applet.data(), (uLong)applet.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
    *err = "zlib compression failed";
    return 1;
  }
  out->resize(8 + size);
  return 0;
}

// offset lets a packed applet be read from inside a larger image. Only the magic is checked, not
// the four bytes after it. The stream is inflated in 16 KiB steps, each appending what inflate
// produced, until Z_STREAM_END. Any bytes after the stream's end are ignored.
int AsmUnpack(const std::vector<uint8_t> &packed, size_t offset, std::vector<uint8_t> *out, std::string *err) {
  if (packed.size() < offset + 8 || memcmp(packed.data() + offset, "KVZ", 4) != 0) {
    *err = "not a packed applet";
    return 1;
  }
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) {
    *err = "zlib initialisation failed";
    return 1;
  }
  zs.next_in = (Bytef *)packed.data() + offset + 8;
  zs.avail_in = (uInt)(packed.size() - offset - 8);
  out->clear();
  uint8_t buf[16384];
  int rc;
  do {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Any other code, such as Z_BUF_ERROR when the input ends mid-stream, stops the loop with rc
    // not equal to Z_STREAM_END, and the check below reports it.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out->insert(out->end(), buf, buf + (sizeof buf - zs.avail_out));
  } while (rc != Z_STREAM_END);
  // Frees the inflate state on both success and failure. After a failure *out keeps whatever was
  // inflated before it.
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    *err = "invalid or incomplete zlib stream";
    return 1;
  }
  return 0;
}

// Tries the pattern at every byte, checking 'K' first so most positions skip the memcmp. Exactly
// one match is required. A locator whose offset has already been written no longer matches, and
// several matches would leave the target unclear.
int AsmAppend(const std::vector<uint8_t> &player, const std::vector<uint8_t> &applet, std::vector<uint8_t> *out,
              std::string *err) {
  uint8_t pat[53];
  LocatorPattern(pat);
  size_t found = 0, at = 0;
  for (size_t i = 0; i + 53 <= player.size(); i++) {
    if (player[i] == 'K' && memcmp(player.data() + i, pat, 53) == 0) {
      found++;
      at = i;
    }
  }
  if (found != 1) {
    *err = found ? "the player holds more than one applet locator" : "no free applet locator in the player";
    return 1;
  }
  // The applet's offset is the player's size, which must fit the 32-bit word.
  if (player.size() > 0xffffffffu) {
    *err = "player too large";
    return 1;
  }
  *out = player;
  // The offset is written big-endian over bytes 40..43 of the locator. A 1,000,000-byte player
  // gets 00 0f 42 40, and the appended applet starts at exactly that offset.
  uint32_t off = (uint32_t)player.size();
  (*out)[at + 40] = (uint8_t)(off >> 24);
  (*out)[at + 41] = (uint8_t)(off >> 16);
  (*out)[at + 42] = (uint8_t)(off >> 8);
  (*out)[at + 43] = (uint8_t)off;
  out->insert(out->end(), applet.begin(), applet.end());
  return 0;
}
