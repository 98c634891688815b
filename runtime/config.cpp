// The configuration file named after the script ("NAME = value" lines) and the link list files
// of the LINKFILES and LINKFONTS options.
#include <cstring>
#include <strings.h>

#include "platform/os.h"
#include "runtime/errors.h"
#include "runtime/filelayer.h"
#include "runtime/handler_support.h"
#include "runtime/memory.h"
#include "runtime/options.h"
#include "runtime/player.h"

// Files larger than this (16 << 20, that is 16777216 bytes) are handled by ReadWholeFile like
// unreadable ones, so ReadConfigFile treats an oversized configuration file as absent.
enum { CONFIG_MAX_SIZE = 16 << 20 };

// Returns 1 with the configuration path in buffer, or 0. The script's extension is replaced by
// ".ini", or ".ini" is appended when there is none. For example, "/games/demo.kv" gives
// "/games/demo.ini" and "run" gives "run.ini".
int MakeConfigFileName(const char *scriptPath, int appended, char *buffer, size_t size)
{
    if (!scriptPath || size == 0) return 0;
    // From here on, every failing return leaves buffer holding an empty string.
    buffer[0] = 0;
    // An appended applet's script is the player's own file, whose name is the system's: only a
    // '/' ends a folder's name in it.
    const char *slash = strrchr(scriptPath, '/');
    const char *filePart = !appended ? DirPartEnd(scriptPath) : slash ? slash + 1 : scriptPath;
    // The dot is searched only from filePart on, so a dot in a folder name is never taken for the
    // extension.
    const char *dot = strrchr(filePart, '.');
    // cut is the offset within scriptPath where the extension starts, or the string's end.
    size_t cut = (size_t)((dot ? dot : filePart + strlen(filePart)) - scriptPath);

    if (appended) {
        // The applet travels inside the executable: its configuration file lies in the
        // executable's own directory.
        char dir[KV_PATH_SIZE];
        char name[KV_PATH_SIZE];
        if (!OsGetBundlePath(dir, sizeof dir)) return 0;
        // nameLen is the file name without its extension. The 5 extra bytes are the four
        // characters of ".ini" plus the terminator.
        size_t nameLen = cut - (size_t)(filePart - scriptPath);
        if (nameLen + 5 > sizeof name) return 0;
        memcpy(name, filePart, nameLen);
        memcpy(name + nameLen, ".ini", 5);
        // This leaves room for the directory and its terminator. OsAddPart decides whether the
        // joined name fits.
        if (strlen(dir) >= size) return 0;
        memcpy(buffer, dir, strlen(dir) + 1);
        if (!OsAddPart(buffer, name, size)) {
            buffer[0] = 0;
            return 0;
        }
        return 1;
    }
    // For example, cut 10 needs size 15.
    if (cut + 5 > size) return 0;
    memcpy(buffer, scriptPath, cut);
    memcpy(buffer + cut, ".ini", 5);
    return 1;
}

static int IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static int IsNameChar(char c)
{
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

// A switch is on for "true", "yes", "on" (any case) or a non-zero number.
static int SwitchValue(const char *value)
{
    if (strcasecmp(value, "true") == 0 || strcasecmp(value, "yes") == 0 ||
        strcasecmp(value, "on") == 0)
        return 1;
    // Any other word counts as on only if StrToNumber reads it without error as a non-zero number:
    // "2" is on, "0" is off.
    int used, err;
    double n = StrToNumber(value, &used, &err);
    return !err && n != 0;
}

// Returns 0, 1363 on a syntax error, or 1000 when memory runs out. Text past an embedded NUL is
// ignored. Parsing happens in place in the block AddOptionTextBlock returns: values are pointers
// into that block, ended by NULs written over quotes or line ends.
int ParseConfigText(OptionsRecord *opts, const char *text, size_t len)
{
    if (!text) return 0;
    const void *zero = memchr(text, 0, len);
    if (zero) len = (size_t)((const char *)zero - text);
    char *p = AddOptionTextBlock(opts, text, len);
    if (!p) return 1000;

    for (;;) {
        while (*p == '\r' || *p == '\n' || *p == ' ' || *p == '\t') p++;
        if (!*p) break;
        // Lines starting with '#' (comments) or '[' (section headers) are skipped whole.
        if (*p == '#' || *p == '[') {
            while (*p && *p != '\n') p++;
            continue;
        }
        if (!IsLetter(*p)) return 1363;

        char name[OPTION_NAME_MAX + 1];
        size_t nameLen = 0;
        while (IsNameChar(*p)) {
            // Over-long names are an error rather than being cut short.
            if (nameLen == OPTION_NAME_MAX) return 1363;
            name[nameLen++] = *p++;
        }
        name[nameLen] = 0;
        while (*p == ' ' || *p == '\t') p++;
        if (*p != '=') return 1363;
        p++;
        while (*p == ' ' || *p == '\t') p++;

        char *value;
        if (*p == '"') {
            value = ++p;
            while (*p && *p != '"' && *p != '\r' && *p != '\n') p++;
            // A quoted value must close on its own line. Quotes let a value keep leading or
            // trailing blanks.
            if (*p != '"') return 1363;
            *p++ = 0;
        } else {
            value = p;
            while (*p && *p != '\r' && *p != '\n') p++;
            // next is taken before the NUL is written, because end may equal p and the write would
            // erase the line break. For example, "W = 640  \n" yields "640".
            char *next = *p ? p + 1 : p;
            char *end = p;
            while (end > value && (end[-1] == ' ' || end[-1] == '\t')) end--;
            *end = 0;
            p = next;
        }

        const OptionDef *def = FindOption(name);
        if (def) {
            // A known option set again later overwrites the earlier value. Names FindOption does
            // not know are passed on through AddUserArg.
            if (def->takesValue) opts->value[def->id] = value;
            else opts->on[def->id] = SwitchValue(value);
        } else if (!AddUserArg(opts, name, nameLen, value)) {
            return 1000;
        }
    }
    return 0;
}

// Reads a whole file through the file layer into a new allocation; *len its size. 0, 1000, or
// -1 when the file cannot be opened or read.
static int ReadWholeFile(const char *path, int native, char **out, size_t *len)
{
    FileHandle *fh = native ? FOpenNative(path, FMODE_READ) : FOpen(path, FMODE_READ);
    if (!fh) return -1;
    int64_t size = fh->size;
    int result = 0;
    char *buf = nullptr;
    // Negative sizes, oversized files and short reads all count as unreadable (-1).
    if (size < 0 || size > CONFIG_MAX_SIZE) {
        result = -1;
    } else {
        buf = (char *)MemAlloc((size_t)size + 1, 0);
        if (!buf) result = 1000;
        else if (FRead(fh, buf, (size_t)size) != (size_t)size) result = -1;
    }
    FClose(fh);
    if (result) {
        MemFree(buf);
        return result;
    }
    // The added NUL lets callers treat the data as a string. The caller frees it with MemFree.
    buf[size] = 0;
    *out = buf;
    *len = (size_t)size;
    return 0;
}

// native selects FOpenNative instead of FOpen. A missing or unreadable file yields 0, and an
// allocation failure yields 1000.
int ReadConfigFile(OptionsRecord *opts, const char *path, int native)
{
    char *text;
    size_t len;
    int r = ReadWholeFile(path, native, &text, &len);
    if (r == -1) return 0;      // no configuration file: the command line alone counts
    if (r) return r;
    r = ParseConfigText(opts, text, len);
    MemFree(text);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Link lists

static int AddLinkName(OptionsRecord *opts, const char *name, size_t len, int fonts)
{
    static const char FONT_PREFIX[] = "::font:";
    static const char FONT_SUFFIX[] = ".font";
    const size_t prefixLen = sizeof FONT_PREFIX - 1, suffixLen = sizeof FONT_SUFFIX - 1;
    // Font names lose a trailing ".font" in any case and gain "::font:": "Title.FONT" becomes
    // "::font:Title". A bare ".font" is kept, because len must exceed the suffix.
    if (fonts && len > suffixLen && strncasecmp(name + len - suffixLen, FONT_SUFFIX, suffixLen) == 0)
        len -= suffixLen;
    size_t total = len + (fonts ? prefixLen : 0);
    char *entry = (char *)MemAlloc(total + 1, 0);
    if (!entry) return 1000;
    if (fonts) memcpy(entry, FONT_PREFIX, prefixLen);
    memcpy(entry + (fonts ? prefixLen : 0), name, len);
    entry[total] = 0;

    // New names go at the tail, so the list keeps the order of first appearance. A name equal to a
    // listed one, ignoring case, is dropped.
    LinkNameNode **tail = &opts->linkNames;
    for (; *tail; tail = &(*tail)->next) {
        if (strcasecmp((*tail)->name, entry) == 0) {
            MemFree(entry);     // already listed
            return 0;
        }
    }
    LinkNameNode *node = (LinkNameNode *)MemAlloc(sizeof(LinkNameNode), 1);
    if (!node) {
        MemFree(entry);
        return 1000;
    }
    node->name = entry;
    *tail = node;
    return 0;
}

// Works on a length rather than a terminator. Each non-blank line holds one name, which may be
// quoted to contain spaces. An unclosed quote, text after the name, or an empty "" name gives
// 1305.
int ParseLinkFileText(OptionsRecord *opts, const char *text, size_t len, int fonts)
{
    const char *p = text;
    const char *end = text + len;
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) p++;
        if (p < end && *p == '\n') {
            p++;
            continue;
        }
        if (p >= end) break;
        const char *name;
        size_t nameLen;
        if (*p == '"') {
            name = ++p;
            while (p < end && *p != '"' && *p != '\n' && *p != '\r') p++;
            if (p >= end || *p != '"') return 1305;
            nameLen = (size_t)(p - name);
            p++;
        } else {
            name = p;
            while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
            nameLen = (size_t)(p - name);
        }
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) p++;
        // For example, the line "a b" is rejected.
        if (p < end && *p != '\n') return 1305;      // one entry a line
        if (nameLen == 0) return 1305;
        int r = AddLinkName(opts, name, nameLen, fonts);
        if (r) return r;
    }
    return 0;
}

int ReadLinkFileDatabase(OptionsRecord *opts, const char *path, int fonts)
{
    char *text;
    size_t len;
    int r = ReadWholeFile(path, 0, &text, &len);
    // Unlike the configuration file, a missing link file is an error. The path becomes the error
    // string, as it does for 1305 below.
    if (r == -1) {
        SetErrorString(path);
        return 1045;
    }
    if (r) return r;
    r = ParseLinkFileText(opts, text, len, fonts);
    MemFree(text);
    if (r == 1305) SetErrorString(path);
    return r;
}
