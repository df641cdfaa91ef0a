// Whether two full names reach one host file: what a program checks
// before it creates a file that it also reads or creates under another name.
#include <sys/stat.h>

#include <cstring>

#include "host/host.h"
#include "localfs/dos_internal.h"
#include "localfs/loc.h"
#include "runtime/str.h"

namespace {

constexpr const char* LOCAL_PREFIX = "LOC::";
constexpr size_t LOCAL_PREFIX_BYTES = 5;

bool same_entry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Both entries exist. A character device holds nothing a second use of it
// could lose (Z:\DEV\NULL. may be named twice).
bool same_existing(const char* a, const char* b) {
    struct stat sa, sb;
    if (host.stat(a, &sa) != 0 || host.stat(b, &sb) != 0) return std::strcmp(a, b) == 0;
    return same_entry(sa, sb) && !S_ISCHR(sa.st_mode);
}

// Neither entry exists yet: one directory and one spelling of the name.
bool same_missing(char* a, char* b) {
    char* slash_a = std::strrchr(a, '/');
    char* slash_b = std::strrchr(b, '/');
    if (!slash_a || !slash_b || std::strcmp(slash_a, slash_b) != 0) return false;
    *slash_a = 0;
    *slash_b = 0;
    struct stat sa, sb;
    // A name right below the host's root leaves an empty directory part.
    const char* dir_a = *a ? a : "/";
    const char* dir_b = *b ? b : "/";
    if (host.stat(dir_a, &sa) != 0 || host.stat(dir_b, &sb) != 0)
        return std::strcmp(dir_a, dir_b) == 0;
    return same_entry(sa, sb);
}

bool is_local(const char* full) {
    return std::strncmp(full, LOCAL_PREFIX, LOCAL_PREFIX_BYTES) == 0;
}

} // namespace

bool loc_same_file(const char* a, const char* b) {
    if (!is_local(a) || !is_local(b)) return str_compare_fold(a, b) == 0;
    static dos_host_name host_a, host_b; // two host paths are too big for the stack's share
    // A name the host cannot map (missing directory, bad drive) fails when
    // it is opened; until then its text is all there is to compare.
    if (dos_map_name(a + LOCAL_PREFIX_BYTES, NAME_CREATE, &host_a) != 0 ||
        dos_map_name(b + LOCAL_PREFIX_BYTES, NAME_CREATE, &host_b) != 0)
        return str_compare_fold(a, b) == 0;
    if (host_a.exists != host_b.exists) return false;
    if (host_a.exists) return same_existing(host_a.path, host_b.path);
    return same_missing(host_a.path, host_b.path);
}
