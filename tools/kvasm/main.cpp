// kvasm command line.
//   kvasm [--bytecode | --big-endian | --pack] [-o OUT] IN.kvs
//   kvasm --append PLAYER [--pack] -o OUT IN.kvs
//   kvasm -d FILE [-o OUT]
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vm/api.h"
#include "tools/kvasm/kvasm_lib.h"

namespace {

void Usage() {
  fprintf(stderr,
          "usage: kvasm [--bytecode | --big-endian | --pack] [-o OUT] IN.kvs\n"
          "       kvasm --append PLAYER [--pack] -o OUT IN.kvs\n"
          "       kvasm -d FILE [-o OUT]\n");
}

// Prints "kvasm: " and the message to stderr and returns 1, so callers can finish with return
// Die(...) as the exit status.
int Die(const std::string &msg) {
  fprintf(stderr, "kvasm: %s\n", msg.c_str());
  return 1;
}

// The loader's verdict on the assembled code, with its cause where it is known. Only a warning:
// fixtures may be malformed on purpose.
void CheckLoads(const AsmProgram *prog, const std::vector<uint8_t> &bc) {
  // A fresh state only loads the chunk and is closed before anything is reported. If no state can
  // be created the check is skipped silently. A refusal never stops the build.
  lua_State *L = lua_open();
  if (!L) return;
  int code = AsmLoadChunk(L, bc.data(), bc.size(), prog->sourceName.c_str());
  lua_close(L);
  if (!code) return;
  std::string cause = AsmRefusalCause(prog);
  // The ": " and the cause are printed only when AsmRefusalCause names one.
  fprintf(stderr, "kvasm: warning: %s: the player's loader refuses this bytecode (error %d)%s%s\n",
          prog->sourceName.c_str(), code, cause.empty() ? "" : ": ", cause.c_str());
}

enum OutputMode { OUT_APPLET, OUT_BYTECODE, OUT_BIG };

// The file image of a parsed program: an applet (packed with pack), or the bytecode in either
// byte order. 0, or 1 with the message in *err.
int BuildImage(AsmProgram *prog, const std::string &in, int asApplet, OutputMode mode, int pack,
               std::vector<uint8_t> *result, std::string *err) {
  // The bytecode is always built little-endian and checked first. Applets wrap it unswapped
  // whatever the mode, and pack has no effect on bare bytecode. Only errors from the bytecode
  // builder get the input path prefixed here.
  std::vector<uint8_t> bc;
  if (AsmBuildBytecode(prog, &bc, err)) {
    *err = in + ": " + *err;
    return 1;
  }
  CheckLoads(prog, bc);
  if (asApplet) {
    std::vector<uint8_t> applet;
    if (AsmBuildApplet(prog, bc, &applet, err)) return 1;
    if (pack) return AsmPack(applet, result, err);
    *result = applet;
    return 0;
  }
  if (mode == OUT_BIG) return AsmSwapChunk(bc, result, err);
  *result = bc;
  return 0;
}

}  // namespace

// Options may come in any order, and the last of --bytecode and --big-endian wins. An -o or
// --append with nothing after it falls through to the dash test and prints usage. The exit status
// is 0 when done, 1 on failure and 2 on bad usage.
int main(int argc, char **argv) {
  OutputMode mode = OUT_APPLET;
  int pack = 0, disasm = 0;
  std::string out, in, player;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--bytecode") mode = OUT_BYTECODE;
    else if (a == "--big-endian") mode = OUT_BIG;
    else if (a == "--pack") pack = 1;
    else if (a == "-d") disasm = 1;
    else if (a == "-o" && i + 1 < argc) out = argv[++i];
    else if (a == "--append" && i + 1 < argc) player = argv[++i];
    else if (a == "-h" || a == "--help") { Usage(); return 0; }
    else if (!a.empty() && a[0] == '-') { Usage(); return 2; }
    else if (in.empty()) in = a;
    else { Usage(); return 2; }
  }
  if (in.empty()) { Usage(); return 2; }
  std::vector<uint8_t> src;
  if (AsmReadFile(in, &src)) return Die("cannot read " + in);
  std::string err;

  // Disassembly ignores the output-mode options and writes the text to stdout when no -o is given.
  if (disasm) {
    std::string text;
    if (AsmDisassemble(src, in, &text, &err)) return Die(in + ": " + err);
    if (out.empty()) {
      fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (AsmWriteFile(out, std::vector<uint8_t>(text.begin(), text.end()))) return Die("cannot write " + out);
    return 0;
  }

  AsmProgram prog;
  // Parse messages already start with "FILE:LINE:", so they are printed without the kvasm prefix.
  // AsmFree runs on failure too, because the functions made so far are already in allFuncs.
  if (AsmParse(std::string(src.begin(), src.end()), in, &prog, &err)) {
    AsmFree(&prog);
    fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::vector<uint8_t> result;
  // --append always builds an applet, even together with --bytecode.
  int failed = BuildImage(&prog, in, !player.empty() || mode == OUT_APPLET, mode, pack, &result, &err);
  AsmFree(&prog);
  if (failed) return Die(err);
  if (!player.empty()) {
    if (out.empty()) return Die("--append needs -o OUT");
    std::vector<uint8_t> image, joined;
    if (AsmReadFile(player, &image)) return Die("cannot read " + player);
    if (AsmAppend(image, result, &joined, &err)) return Die(player + ": " + err);
    result = joined;
  }
  // Strips the input's extension only when its last dot lies after the last slash: "demo.kvs"
  // gives "demo.kva", and "dir.v/prog" gives "dir.v/prog.kva". With --bytecode or --big-endian the
  // suffix is ".kvb"; a packed applet still gets ".kva".
  if (out.empty()) {
    out = in;
    size_t dot = out.find_last_of('.');
    size_t slash = out.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.resize(dot);
    out += mode == OUT_APPLET ? ".kva" : ".kvb";
  }
  if (AsmWriteFile(out, result)) return Die("cannot write " + out);
  // The joined player and applet file is made executable.
  if (!player.empty()) chmod(out.c_str(), 0755);
  return 0;
}
