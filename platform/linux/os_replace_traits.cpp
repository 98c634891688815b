// What a saved file is besides its contents: its inode flags, owner, group, mode and extended
// attributes (ACLs among them), read from the descriptor the save decided on and given to the
// new file before it takes the old one's place. Nothing is looked up by name.
#include "platform/linux/os_replace_traits.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

// The inode flags a user sets on a file (chattr) and a new file must carry on. Immutable and
// append-only files are never replaced: they refuse the write before it begins.
static const unsigned KEPT_FLAGS = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                   FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOMP_FL |
                                   FS_NOCOW_FL | FS_DAX_FL | FS_PROJINHERIT_FL;

// A file capability is a privilege a write takes away: it never passes to new contents.
static const char CAPABILITY_ATTRIBUTE[] = "security.capability";

int OsHasCapability(int capability)
{
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2];
    memset(data, 0, sizeof data);
    if (syscall(SYS_capget, &header, data) != 0) return 0;
    return (data[capability / 32].effective >> (capability % 32)) & 1;
}

int OsInOurGroups(gid_t gid)
{
    if (gid == getegid()) return 1;
    int n = getgroups(0, nullptr);
    gid_t *groups = n > 0 ? (gid_t *)malloc((size_t)n * sizeof(gid_t)) : nullptr;
    if (groups) n = getgroups(n, groups);
    int found = 0;
    for (int i = 0; groups && i < n && !found; i++) found = groups[i] == gid;
    free(groups);
    return found;
}

// The attribute names of the open file, NUL-separated, malloc'd (none for none); the byte
// count, or -1 with errno set. A file system without attributes has none.
static ssize_t ListAttributes(int fd, char **names)
{
    *names = nullptr;
    for (int attempt = 0; attempt < 8; attempt++) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : -1;
        if (size == 0) return 0;
        char *list = (char *)malloc((size_t)size);
        if (!list) {
            errno = ENOMEM;
            return -1;
        }
        ssize_t got = flistxattr(fd, list, (size_t)size);
        if (got >= 0) {
            *names = list;
            return got;
        }
        free(list);
        if (errno != ERANGE) return -1;
    }
    errno = ERANGE;
    return -1;
}

static int ReadAttributes(int fd, OsFileTraits *t)
{
    ssize_t size = ListAttributes(fd, &t->names);
    if (size <= 0) return size == 0;
    int count = 0;
    for (ssize_t i = 0; i < size; i += (ssize_t)strlen(t->names + i) + 1) count++;
    t->name = (char **)calloc((size_t)count, sizeof(char *));
    t->value = (void **)calloc((size_t)count, sizeof(void *));
    t->size = (size_t *)calloc((size_t)count, sizeof(size_t));
    if (!t->name || !t->value || !t->size) return 0;
    for (ssize_t i = 0; i < size; i += (ssize_t)strlen(t->names + i) + 1) {
        char *name = t->names + i;
        if (strcmp(name, CAPABILITY_ATTRIBUTE) == 0) continue;
        ssize_t length = fgetxattr(fd, name, nullptr, 0);
        if (length < 0 && errno == ENODATA) continue;
        void *value = length >= 0 ? malloc(length > 0 ? (size_t)length : 1) : nullptr;
        if (!value) return 0;
        t->name[t->count] = name;
        t->value[t->count] = value;
        t->size[t->count++] = (size_t)length;
        if (fgetxattr(fd, name, value, (size_t)length) != length) return 0;
    }
    return 1;
}

// The inode flags of the open file: 1 with *flags, 0 where the file system has none to give.
static int ReadFlags(int fd, unsigned *flags)
{
    int value = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) return 0;
    *flags = (unsigned)value;
    return 1;
}

int OsReadTraits(int fd, OsFileTraits *t)
{
    memset(t, 0, sizeof *t);
    if (fstat(fd, &t->st) != 0) return 0;
    t->hasFlags = ReadFlags(fd, &t->flags);
    if (ReadAttributes(fd, t)) return 1;
    OsFreeTraits(t);
    return 0;
}

void OsFreeTraits(OsFileTraits *t)
{
    for (int i = 0; i < t->count; i++) free(t->value[i]);
    free(t->names);
    free(t->name);
    free(t->value);
    free(t->size);
    t->names = nullptr;
    t->count = 0;
    t->name = nullptr;
    t->value = nullptr;
    t->size = nullptr;
}

// Gives the new file exactly the old file's extended attributes: 1, or 0 when one cannot be set
// or removed.
static int CopyAttributes(int fd, const OsFileTraits *t)
{
    char *present = nullptr;
    ssize_t size = ListAttributes(fd, &present);
    if (size < 0) return 0;
    int ok = 1;
    for (ssize_t i = 0; ok && i < size; i += (ssize_t)strlen(present + i) + 1) {
        int kept = 0;
        for (int k = 0; k < t->count && !kept; k++) kept = strcmp(t->name[k], present + i) == 0;
        if (!kept && fremovexattr(fd, present + i) != 0 && errno != ENODATA) ok = 0;
    }
    free(present);
    for (int k = 0; ok && k < t->count; k++)
        if (fsetxattr(fd, t->name[k], t->value[k], t->size[k], 0) != 0) ok = 0;
    return ok;
}

// Gives the new file the old one's kept inode flags (its own others stay): 1 when it has them.
// A new file may also have taken flags from its folder that the old one had not.
static int CopyFlags(int fd, const OsFileTraits *t)
{
    unsigned now = 0;
    if (!t->hasFlags || !ReadFlags(fd, &now)) return !t->hasFlags || (t->flags & KEPT_FLAGS) == 0;
    if ((now & KEPT_FLAGS) == (t->flags & KEPT_FLAGS)) return 1;
    int wanted = (int)((now & ~KEPT_FLAGS) | (t->flags & KEPT_FLAGS));
    if (ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) return 0;
    return ReadFlags(fd, &now) && (now & KEPT_FLAGS) == (t->flags & KEPT_FLAGS);
}

// The old file's mode as new contents may carry it: a write by a saver without CAP_FSETID takes
// set-user-ID away, and set-group-ID where the group may execute.
static mode_t KeptMode(mode_t mode)
{
    mode &= 07777;
    if (OsHasCapability(CAP_FSETID)) return mode;
    mode &= ~(mode_t)S_ISUID;
    if (mode & S_IXGRP) mode &= ~(mode_t)S_ISGID;
    return mode;
}

// Flags first, while the file is still ours; then owner, attributes and mode (in that order:
// setting the owner clears the set-ID bits, which the mode then restores). A file system that
// refuses a change it cannot show (no owners or modes) is no failure.
int OsGiveTraits(int fd, const OsFileTraits *old)
{
    if (!CopyFlags(fd, old)) return 0;
    struct stat now;
    if (fstat(fd, &now) != 0) return 0;
    if (now.st_uid != old->st.st_uid || now.st_gid != old->st.st_gid)
        (void)!fchown(fd, old->st.st_uid, old->st.st_gid);
    if (!CopyAttributes(fd, old)) return 0;
    mode_t mode = KeptMode(old->st.st_mode);
    (void)!fchmod(fd, mode);
    return fstat(fd, &now) == 0 && now.st_uid == old->st.st_uid && now.st_gid == old->st.st_gid &&
           (now.st_mode & 07777) == mode;
}

// The process's file-creation mask, read without changing it (other threads may create files).
static mode_t CurrentUmask(void)
{
    FILE *status = fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status) {
        char line[256];
        while (fgets(line, sizeof line, status))
            if (sscanf(line, "Umask: %o", &mask) == 1) break;
        fclose(status);
    }
    return (mode_t)(mask & 0777);
}

void OsGiveNewRights(int fd, int folder)
{
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
    unsigned char acl[4 + 8 * 64];
    ssize_t size = getxattr(self, "system.posix_acl_default", acl, sizeof acl);
    if (size >= 4 + 8 && (size - 4) % 8 == 0) {
        // Entries of (tag, permissions, id), little-endian: the owner's, the mask's (the owning
        // group's where there is no mask) and the others' permissions are cut to rw-.
        int hasMask = 0;
        for (ssize_t at = 4; at < size; at += 8) hasMask |= acl[at] == 0x10;
        for (ssize_t at = 4; at < size; at += 8) {
            int tag = acl[at] | acl[at + 1] << 8;
            if (tag == 0x01 || tag == 0x20 || tag == 0x10 || (tag == 0x04 && !hasMask)) acl[at + 2] &= 6;
        }
        if (fsetxattr(fd, "system.posix_acl_access", acl, (size_t)size, 0) == 0) return;
    }
    (void)!fchmod(fd, 0666 & ~CurrentUmask());
}
