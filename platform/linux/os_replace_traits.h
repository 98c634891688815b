// What a saved file is besides its contents, read from one descriptor and given to the new file
// that takes its place (os_replace_traits.cpp); used by the save (os_replace.cpp).
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

struct OsFileTraits {
    struct stat st;     // type, owner, group, mode, links
    char *names;        // the extended attributes' names, NUL-separated
    int count;          // attributes read: name[i] (into names) with value[i] of size[i] bytes
    char **name;
    void **value;
    size_t *size;
    int hasFlags;       // the file system reported inode flags
    unsigned flags;     // the inode flags
};

// 1 when the process has the capability in its effective set.
int OsHasCapability(int capability);
// 1 when gid is the process's group or one of its supplementary groups.
int OsInOurGroups(gid_t gid);
// Reads the traits of the open file fd: 1, or 0 when any cannot be read (its attributes are then
// freed).
// A file capability is never read: no save carries one over.
int OsReadTraits(int fd, OsFileTraits *t);
// Frees the attributes read (the stat and flags stay).
void OsFreeTraits(OsFileTraits *t);
// Gives the new file fd the old file's inode flags, owner, group, extended attributes and mode
// (set-user-ID, and set-group-ID where the group may execute, only where the saver keeps them
// through a write: with CAP_FSETID): 1 when it has them all.
int OsGiveTraits(int fd, const OsFileTraits *old);
// Gives a new file fd (no old one was there) the rights that creating it by its name in the
// folder (a descriptor) gives: the folder's default ACL, or mode 0666 less the umask.
void OsGiveNewRights(int fd, int folder);
