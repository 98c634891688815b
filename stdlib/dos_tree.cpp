// Copying and deleting files and whole directory trees, with the script's callback that can
// skip a file, unprotect it or abort the command.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "stdlib/dos.h"

enum { TREE_ABORT = -1, TREE_SKIP = -2, COPY_BLOCK = 16384, NATIVE_SIZE = 2 * KV_PATH_SIZE };

// A path in its two forms: the script's text, which callbacks and messages show, and the bytes on
// disk, by which every file-system call of a walk names it. The text alone cannot always name
// it: a Latin-1 name and its UTF-8 form read as the same text. A native form holds at most two
// bytes for each byte of its text.
struct TreePath {
    char text[KV_PATH_SIZE];
    char native[NATIVE_SIZE];
};

// One running copy or delete.
struct TreeOp {
    lua_State *L;
    int callback;           // stack index of the callback, 0 for none
    int userdata;           // stack index of the user data
    TreePath destRoot;      // CopyFile: real path of the destination directory
};

// The entries of a directory, read before any of them is changed.
struct Entry {
    char *name;             // as the script sees it
    char *native;           // on disk
    int isDir;
};

static void FreeEntries(Entry *entries, int count)
{
    for (int i = 0; i < count; i++) {
        MemFree(entries[i].name);
        MemFree(entries[i].native);
    }
    MemFree(entries);
}

static int CompareEntries(const void *a, const void *b)
{
    const Entry *x = (const Entry *)a, *y = (const Entry *)b;
    int order = strcmp(x->name, y->name);
    return order ? order : strcmp(x->native, y->native);
}

static char *CopyText(const char *text)
{
    size_t len = strlen(text) + 1;
    char *copy = (char *)MemAlloc(len, 0);
    if (copy) memcpy(copy, text, len);
    return copy;
}

// The entries in name order, so that a walk (and its callbacks) runs the same on every file
// system.
static int ListEntries(OsLockHandle *lock, Entry **out, int *count)
{
    Entry *entries = nullptr;
    int n = 0, capacity = 0;
    const char *name;
    int isDir;
    while (OsExamineNext(lock, &name, &isDir, nullptr)) {
        if (n == capacity) {
            capacity = capacity ? capacity * 2 : 32;
            Entry *grown = (Entry *)MemAlloc(sizeof(Entry) * (size_t)capacity, 0);
            if (!grown) {
                FreeEntries(entries, n);
                return 1000;
            }
            if (n) memcpy(grown, entries, sizeof(Entry) * (size_t)n);
            MemFree(entries);
            entries = grown;
        }
        entries[n].name = CopyText(name);
        entries[n].native = CopyText(OsExamineNativeName(lock));
        entries[n].isDir = isDir;
        n++;
        if (!entries[n - 1].name || !entries[n - 1].native) {
            FreeEntries(entries, n);
            return 1000;
        }
    }
    if (n > 1) qsort(entries, (size_t)n, sizeof(Entry), CompareEntries);
    *out = entries;
    *count = n;
    return 0;
}

// out = the directory dir (a path the system gave) joined with one of its entries, in both
// forms, as the system names files: a backslash ending a directory's name is part of it. 0 when
// either does not fit.
static int JoinEntry(TreePath *out, const TreePath *dir, const Entry *e)
{
    snprintf(out->text, sizeof(out->text), "%s", dir->text);
    snprintf(out->native, sizeof(out->native), "%s", dir->native);
    return OsAddPart(out->text, e->name, sizeof(out->text)) && OsAddPart(out->native, e->native, sizeof(out->native));
}

// out = a file name the script gave, put into the directory dir (a path the system gave); 0 when
// it does not fit.
static int JoinScriptName(TreePath *out, const TreePath *dir, const char *name)
{
    snprintf(out->text, sizeof(out->text), "%s", dir->text);
    if (!OsAddPart(out->text, name, sizeof(out->text))) return 0;
    char *native = OsNativePathIn(dir->native, name);
    int ok = native && strlen(native) < sizeof(out->native);
    if (ok) strcpy(out->native, native);
    MemFree(native);
    return ok;
}

// A script's path in both forms (the native one as the script's paths are converted); 0 when it
// does not fit.
static int PathFromText(TreePath *out, const char *text)
{
    char *native = OsNativePath(text);
    const char *n = native ? native : text;
    int ok = strlen(text) < sizeof(out->text) && strlen(n) < sizeof(out->native);
    if (ok) {
        strcpy(out->text, text);
        strcpy(out->native, n);
    }
    MemFree(native);
    return ok;
}

// The real path of a lock in both forms; 0 when it does not fit.
static int PathOfLock(OsLockHandle *lock, TreePath *out)
{
    const char *native = OsLockNativePath(lock);
    if (strlen(native) >= sizeof(out->native) || !OsLockPath(lock, out->text, sizeof(out->text))) return 0;
    strcpy(out->native, native);
    return 1;
}

// The information of a file or directory given by its native path: 1, or 0 when it cannot be
// locked (missing, a dangling link, neither file nor directory, unreadable).
static int ExamineNative(const char *native, OsFileInfo *info)
{
    OsLockHandle *lock = OsLockNative(native);
    if (!lock) return 0;
    OsExamineLock(lock, info);
    OsUnLock(lock);
    return 1;
}

// Calls the callback with the table on the stack top: 0 and its answer, an error, or TREE_ABORT
// when the stop flag was set.
static int Ask(TreeOp *op, double *answer)
{
    lua_pushvalue(op->L, op->userdata);
    lua_pushstring(op->L, "userdata");
    lua_insert(op->L, -2);
    lua_settable(op->L, -3);
    int stop;
    int code = CallDosCallback(op->L, op->callback, answer, &stop);
    if (code) return code;
    return stop ? TREE_ABORT : 0;
}

// Asks whether the protected file at path may be unprotected (the callback's table: action and
// key = path). 0 once it is unprotected; TREE_SKIP when it is to be left alone (always so
// without a callback), TREE_ABORT, or an error.
static int AskUnprotect(TreeOp *op, int action, const char *key, const TreePath *path)
{
    if (!op->callback) return TREE_SKIP;
    lua_newtable(op->L);
    SetFieldInt(op->L, "action", action);
    SetFieldString(op->L, key, path->text);
    double answer;
    int code = Ask(op, &answer);
    if (code) return code;
    if (answer == -1) return TREE_ABORT;
    if (answer == 0) return TREE_SKIP;
    OsSetProtectionNative(path->native, DOS_FILEATTR_NORMAL);
    return 0;
}

// 1 when path equals root or lies inside it.
static int IsInside(const char *path, const char *root)
{
    size_t n = strlen(root);
    if (strncmp(path, root, n) != 0) return 0;
    return path[n] == 0 || path[n] == '/' || (n > 0 && root[n - 1] == '/');
}

// The real path of a directory (Latin-1), or 0.
static int RealDirPath(const char *path, char *out)
{
    FileLock *lock = LockFile(path, 0);
    if (!lock) return 0;
    int ok = GetLockPath(lock, out, KV_PATH_SIZE);
    UnLockFile(lock);
    return ok;
}

// Makes dir (a native path) the current directory for a walk; returns the previous one for
// LeaveDir.
static char *EnterDir(const char *dir)
{
    return OsChangeDir(dir);
}

static void LeaveDir(char *previous)
{
    if (previous) MemFree(OsChangeDir(previous));
    MemFree(previous);
}

// ---------------------------------------------------------------------------------------------
// Deleting

// Deletes one file (or an emptied directory): 0, TREE_SKIP when it was left alone (protected),
// TREE_ABORT, an error raised by the callback, or 1143.
static int DeleteStep(TreeOp *op, const TreePath *path, uint32_t flags)
{
    lua_State *L = op->L;
    double answer;
    int code;
    if (OsIsSymLinkNative(path->native)) flags |= DOS_FILEATTR_WRITE_USR;   // removing a link never touches its target
    if (!(flags & DOS_FILEATTR_WRITE_USR)) {
        code = AskUnprotect(op, DOS_DELETEFILE_UNPROTECT, "file", path);
        if (code) return code;
    }
    if (op->callback) {
        lua_newtable(L);
        SetFieldInt(L, "action", DOS_DELETEFILE_STATUS);
        SetFieldString(L, "file", path->text);
        if ((code = Ask(op, &answer)) != 0) return code;
        if (answer == 1) return TREE_ABORT;
    }
    return OsDeleteNative(path->native) ? 0 : 1143;
}

// Deletes the contents of a directory (the current directory while it runs); then, unless keep
// is set, the directory itself. Symbolic links are never followed: a link is removed like a file.
// 0 when everything is gone, TREE_SKIP when protected files were left behind (and with them the
// directories that hold them), else the first error or TREE_ABORT.
static int DeleteTree(TreeOp *op, const TreePath *dir, int keep)
{
    OsLockHandle *lock = OsLockNative(dir->native);
    if (!lock) return 1143;   // a directory that cannot be read cannot be emptied
    OsFileInfo dirInfo;
    OsExamineLock(lock, &dirInfo);
    Entry *entries = nullptr;
    int count = 0;
    int code = ListEntries(lock, &entries, &count);
    OsUnLock(lock);
    if (code) return code;
    TreePath *path = (TreePath *)MemAlloc(sizeof(TreePath), 0);
    if (!path) {
        FreeEntries(entries, count);
        return 1000;
    }
    int leftBehind = 0;
    char *previous = EnterDir(dir->native);
    for (int i = 0; i < count && !code; i++) {
        if (!JoinEntry(path, dir, &entries[i])) {
            code = 1143;
            break;
        }
        if (entries[i].isDir && !OsIsSymLinkNative(path->native)) {
            code = DeleteTree(op, path, 0);
        } else {
            OsFileInfo info;
            info.flags = DOS_FILEATTR_WRITE_USR;   // a dangling link cannot be locked
            ExamineNative(path->native, &info);
            code = DeleteStep(op, path, info.flags);
        }
        if (code == TREE_SKIP) {
            leftBehind = 1;
            code = 0;
        }
    }
    LeaveDir(previous);
    MemFree(path);
    FreeEntries(entries, count);
    if (!code && !keep) {
        // A directory that still holds the files left behind cannot go; any other failure to
        // remove it is reported.
        code = DeleteStep(op, dir, dirInfo.flags);
        if (code == 1143 && leftBehind) code = TREE_SKIP;
    }
    if (!code && leftBehind) code = TREE_SKIP;
    return code;
}

// DeleteFile(path [, callback [, userdata]])
int DosDeleteFile(lua_State *L)
{
    CheckArgs(L, 1, 3);
    char buffer[KV_PATH_SIZE];
    const char *path = DosPathArg(L, 1, 0, buffer);
    if (lua_gettop(L) >= 2) luaL_checkfunction(L, 2);
    if (!path || !*path || IsVirtualName(path)) return 1055;
    TreeOp op;
    op.L = L;
    op.callback = lua_gettop(L) >= 2 ? 2 : 0;
    op.userdata = 3;
    TreePath root;
    if (lua_gettop(L) < 3) lua_settop(L, 3);

    size_t len = strlen(path);
    int keep = path[len - 1] == '/' || path[len - 1] == '\\';
    int code;
    if (OsIsSymLink(path)) {
        // A link is removed itself; its target's contents are never walked.
        code = keep ? 0 : PathFromText(&root, path) ? DeleteStep(&op, &root, DOS_FILEATTR_WRITE_USR) : 1143;
    } else {
        FileLock *lock = LockFile(path, 0);
        if (lock) {
            OsFileInfo info;
            ExamineLock(lock, &info);
            int havePath = PathOfLock(lock->os, &root);
            UnLockFile(lock);
            if (!havePath) return 1143;
            code = info.directory ? DeleteTree(&op, &root, keep) : DeleteStep(&op, &root, info.flags);
        } else {
            // Nothing to delete; or a name that cannot be locked (a pipe, a socket, a device
            // node, or a folder that cannot be read), which goes as the walks delete it, else
            // is reported.
            if (!OsNameExists(path)) return 0;
            code = PathFromText(&root, path) ? DeleteStep(&op, &root, DOS_FILEATTR_WRITE_USR) : 1143;
        }
    }
    return code == TREE_ABORT || code == TREE_SKIP ? 0 : code;
}

// ---------------------------------------------------------------------------------------------
// Copying

// Copies one file to dest. The copy goes to a new file that takes the place of an existing
// dest only once it is whole, with the source's date and protection already set on it: on an
// error or an abort the old dest stays as it was and no partial copy is left.
static int CopyData(TreeOp *op, const TreePath *source, const TreePath *dest, const OsFileInfo *info)
{
    lua_State *L = op->L;
    unsigned char *block = (unsigned char *)MemAlloc(COPY_BLOCK, 0);
    if (!block) return 1000;
    FileHandle *in = IsVirtualName(source->text) ? FOpen(source->text, FMODE_READ)
                                                 : FOpenNative(source->native, FMODE_READ);
    if (!in) {
        MemFree(block);
        SetErrorString(source->text);
        return 1045;
    }
    FileHandle *out = FOpenNative(dest->native, FMODE_REPLACE);
    if (!out) {
        FClose(in);
        MemFree(block);
        SetErrorString(dest->text);
        return 1052;
    }
    int code = 0;
    double copied = 0;
    size_t got;
    while ((got = FReadBlock(in, block, COPY_BLOCK)) > 0) {
        if (FWriteBlock(out, block, got) != got) {
            code = 1005;
            break;
        }
        copied += (double)got;
        if (op->callback) {
            lua_newtable(L);
            SetFieldInt(L, "action", DOS_COPYFILE_STATUS);
            SetFieldString(L, "source", source->text);
            SetFieldString(L, "destination", dest->text);
            SetFieldDouble(L, "copied", copied);
            SetFieldDouble(L, "filesize", (double)info->size);
            double answer;
            code = Ask(op, &answer);
            if (!code && answer == 1) code = TREE_ABORT;
            if (code) break;
        }
    }
    if (!code && copied < (double)info->size) code = 1009;
    FClose(in);
    MemFree(block);
    if (code) {
        FDiscard(out);
        return code;
    }
    int64_t times[2] = {info->times[0], info->times[1]};
    FSetSaveRights(out, info->flags, times);
    code = FFinishSave(out, 1);
    if (code == 1052) SetErrorString(dest->text);
    return code;
}

// The file step: name clashes and protection through the callback, then the copy to dest.
static int CopyStep(TreeOp *op, const TreePath *source, const TreePath *dest, const OsFileInfo *info)
{
    lua_State *L = op->L;
    OsFileInfo destInfo;
    if (ExamineNative(dest->native, &destInfo)) {
        // Writing a file onto itself, under whatever name (a hard link, a bind mount), would
        // destroy it before it is read.
        int same = !IsVirtualName(source->text) && OsSameFileNative(source->native, dest->native);
        if (same || destInfo.directory) {
            SetErrorString(dest->text);
            return 1052;
        }
        double answer;
        int code;
        if (op->callback) {
            lua_newtable(L);
            SetFieldInt(L, "action", DOS_COPYFILE_OVERWRITE);
            SetFieldString(L, "source", source->text);
            SetFieldString(L, "destination", dest->text);
            if ((code = Ask(op, &answer)) != 0) return code;
            if (answer == -1) return TREE_ABORT;
            if (answer == 0) return 0;
        }
        if (!(destInfo.flags & DOS_FILEATTR_WRITE_USR)) {
            code = AskUnprotect(op, DOS_COPYFILE_UNPROTECT, "destination", dest);
            if (code) return code == TREE_SKIP ? 0 : code;
        }
    }
    return CopyData(op, source, dest, info);
}

// Copies the contents of the directory source (a real path, the current directory while it runs)
// into destDir.
static int CopyTree(TreeOp *op, const TreePath *source, const TreePath *destDir)
{
    OsLockHandle *lock = OsLockNative(source->native);
    if (!lock) {
        SetErrorString(source->text);
        return 1286;
    }
    OsFileInfo dirInfo;
    OsExamineLock(lock, &dirInfo);
    Entry *entries = nullptr;
    int count = 0;
    int code = ListEntries(lock, &entries, &count);
    OsUnLock(lock);
    if (code) return code;
    TreePath *path = (TreePath *)MemAlloc(3 * sizeof(TreePath), 0);
    if (!path) {
        FreeEntries(entries, count);
        return 1000;
    }
    TreePath *sub = path + 1;
    TreePath *real = path + 2;
    char *previous = EnterDir(source->native);
    for (int i = 0; i < count && !code; i++) {
        const Entry *e = &entries[i];
        if (!JoinEntry(path, source, e)) {
            SetErrorString(e->name);
            code = 1045;
            break;
        }
        if (e->isDir) {
            OsLockHandle *dir = OsLockNative(path->native);
            int ok = dir && PathOfLock(dir, real);
            OsUnLock(dir);
            if (!ok) {
                SetErrorString(path->text);
                code = 1286;
                break;
            }
            // A linked directory that leads back up the walk or into the copy is not entered.
            if (IsInside(source->native, real->native) || IsInside(real->native, op->destRoot.native)) continue;
            if (!JoinEntry(sub, destDir, e)) {
                SetErrorString(e->name);
                code = 1084;
                break;
            }
            OsFileInfo subInfo;
            if (!ExamineNative(sub->native, &subInfo) && !OsMakeDirNative(sub->native)) {
                SetErrorString(sub->text);
                code = 1084;
                break;
            }
            code = CopyTree(op, real, sub);
        } else {
            OsFileInfo info;
            if (!ExamineNative(path->native, &info)) {
                if (OsIsSymLinkNative(path->native)) continue;   // a link whose target is gone
                SetErrorString(path->text);
                code = 1045;
                break;
            }
            if (!JoinEntry(sub, destDir, e)) {
                SetErrorString(e->name);
                code = 1052;
                break;
            }
            code = CopyStep(op, path, sub, &info);
        }
    }
    LeaveDir(previous);
    MemFree(path);
    FreeEntries(entries, count);
    if (!code) {
        int64_t times[2] = {dirInfo.times[0], dirInfo.times[1]};
        OsSetFileDateNative(destDir->native, times);
        OsSetProtectionNative(destDir->native, dirInfo.flags);
    }
    return code;
}

// The real path a destination will have: the deepest existing directory of the path made real,
// with the missing rest appended as the system joins names (a backslash ending that directory's
// name is part of it). 0 when no part of it exists or it does not fit.
static int FutureRealPath(const char *path, char *out)
{
    char head[KV_PATH_SIZE];
    snprintf(head, sizeof(head), "%s", path);
    size_t len = strlen(head);
    while (len > 1 && (head[len - 1] == '/' || head[len - 1] == '\\')) head[--len] = 0;
    size_t cut = len;
    for (;;) {
        head[cut] = 0;
        if (RealDirPath(cut ? head : ".", out)) break;
        while (cut > 0 && head[cut - 1] != '/' && head[cut - 1] != '\\') cut--;
        if (cut == 0) {
            if (!RealDirPath(".", out)) return 0;
            break;
        }
        while (cut > 1 && (head[cut - 1] == '/' || head[cut - 1] == '\\')) cut--;
        if (cut == 1 && head[0] == '/') {
            strcpy(out, "/");
            break;
        }
    }
    const char *rest = path + cut;
    while (*rest == '/' || *rest == '\\') rest++;
    if (*rest && !OsAddPart(out, rest, KV_PATH_SIZE)) return 0;
    return 1;
}

// CopyFile(source, destination directory [, new name [, callback [, userdata]]])
int DosCopyFile(lua_State *L)
{
    CheckArgs(L, 2, 5);
    char sourceBuffer[KV_PATH_SIZE], destBuffer[KV_PATH_SIZE];
    const char *source = DosPathArg(L, 1, 1, sourceBuffer);
    const char *dest = DosPathArg(L, 2, 0, destBuffer);
    const char *newName = lua_gettop(L) >= 3 && !lua_isnil(L, 3) ? luaL_checkstring(L, 3) : nullptr;
    if (newName && !*newName) newName = nullptr;
    if (lua_gettop(L) >= 4) luaL_checkfunction(L, 4);
    if (!source || !dest || !*source) return 1055;
    TreeOp op;
    op.L = L;
    op.callback = lua_gettop(L) >= 4 ? 4 : 0;
    op.userdata = 5;
    if (lua_gettop(L) < 5) lua_settop(L, 5);

    FileLock *lock;
    int code = LockExisting(source, &lock);
    if (code) return code;
    OsFileInfo info;
    ExamineLock(lock, &info);
    // The source: its real path, or a linked file by its virtual name.
    TreePath from;
    int havePath = lock->os ? PathOfLock(lock->os, &from) : GetLockPath(lock, from.text, sizeof(from.text));
    UnLockFile(lock);
    if (!havePath) {
        SetErrorString(source);
        return 1286;
    }
    if (info.directory && newName) return 1055;

    // A directory copied into its own subtree would copy without end.
    char future[KV_PATH_SIZE];
    if (info.directory && *dest && (!FutureRealPath(dest, future) || IsInside(future, from.text)))
        return 1055;

    if (*dest) {
        FileLock *d = LockFile(dest, 0);
        if (d) UnLockFile(d);
        else if ((code = MakeDirectoryPath(dest)) != 0) return code;
    }
    FileLock *d = LockFile(*dest ? dest : "", 0);
    havePath = d && d->os && PathOfLock(d->os, &op.destRoot);
    UnLockFile(d);
    if (!havePath) {
        SetErrorString(dest);
        return 1286;
    }
    if (info.directory) {
        code = CopyTree(&op, &from, &op.destRoot);
    } else {
        if (IsVirtualName(source)) {
            snprintf(from.text, sizeof(from.text), "%s", source);
            from.native[0] = 0;
        }
        // A linked file keeps its own name; any other the file part of its path.
        TreePath to;
        if (!JoinScriptName(&to, &op.destRoot, newName ? GetFilePart(newName) : GetFilePart(source))) {
            SetErrorString(to.text);
            return 1052;
        }
        code = CopyStep(&op, &from, &to, &info);
    }
    return code == TREE_ABORT ? 0 : code;
}
