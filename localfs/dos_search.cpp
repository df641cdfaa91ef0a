// Find first / find next over a host directory. Only entries whose short
// forms are 8.3 names are seen; they come in name order ("." and ".."
// first), one per upper-case name. The first step reads the directory once
// and keeps the matching names in the search's listing, so each later step
// costs one entry's host calls.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "localfs/dos.h"
#include "localfs/dos_internal.h"
#include "runtime/chartab.h"

namespace {

constexpr uint8_t SHOWN_ON_REQUEST = DOS_HIDDEN | DOS_SYSTEM | DOS_DIRECTORY;

bool is_dot(const char* s) {
    return s[0] == '.' && (s[1] == 0 || (s[1] == '.' && s[2] == 0));
}

bool has_wildcard(const char* s) {
    return strpbrk(s, "*?") != nullptr;
}

// A name DOS could hold: 1 to 8 characters, optionally a dot and 1 to 3
// more, all passing the class check, none a separator or a wildcard.
bool valid_short_name(const char* s) {
    size_t name = 0, ext = 0;
    bool dot = false;
    for (; *s; s++) {
        uint8_t c = static_cast<uint8_t>(*s);
        if (c == '.') {
            if (dot) return false;
            dot = true;
            continue;
        }
        if (!(char_class[c] & CLS_PRINTABLE) || c == '\\' || c == ':' || c == '*' || c == '?' ||
            c == '/')
            return false;
        if (dot ? ++ext > 3 : ++name > 8) return false;
    }
    return name > 0 && (!dot || ext > 0);
}

// Name and extension padded to 8 and 3 with blanks and folded, so that each
// part is matched on its own, a '?' can stand for a missing character at
// the end, and names differing only in case or accents match.
void padded_form(const char* s, char out[11], bool pattern) {
    memset(out, ' ', 11);
    if (is_dot(s)) {
        memcpy(out, s, strlen(s));
        return;
    }
    const char* dot = strrchr(s, '.');
    size_t name_len = dot ? static_cast<size_t>(dot - s) : strlen(s);
    auto fill = [pattern](char* dst, size_t width, const char* src, size_t n) {
        for (size_t i = 0; i < n && i < width; i++) {
            char c = fold_of(src[i]);
            if (pattern && c == '*') { // fills the rest of its part
                memset(dst + i, '?', width - i);
                return;
            }
            dst[i] = c;
        }
    };
    fill(out, 8, s, name_len);
    if (dot) fill(out + 8, 3, dot + 1, strlen(dot + 1));
}

bool matches(const char pattern[11], const char* name) {
    char padded[11];
    padded_form(name, padded, false);
    for (int i = 0; i < 11; i++)
        if (pattern[i] != '?' && pattern[i] != padded[i]) return false;
    return true;
}

int rank(const char* s) {
    return strcmp(s, ".") == 0 ? 0 : strcmp(s, "..") == 0 ? 1 : 2;
}
// The order of a search: ".", "..", then the names byte by byte.
int order(const char* a, const char* b) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra - rb;
    return strcmp(a, b);
}

void upper_copy(char* out, const char* s) {
    while ((*out++ = upper_of(*s++)) != 0) {
    }
}

struct listing_entry {
    char name[13];    // upper case
    bool spelled;     // the host name is the spelling a create of name gives
    uint32_t host_at; // the host name, in the pool
};

} // namespace

// The matching entries of one directory in the search's order, read at the
// first step; next is the one the coming step looks at.
struct dos_listing {
    char dir[DOS_HOST_PATH];
    uint8_t drive;
    listing_entry* entries;
    uint32_t count, next;
    size_t capacity;
    char* pool;
    size_t pool_used, pool_size;
};

namespace {

void free_listing(dos_listing* l) {
    if (!l) return;
    free(l->entries);
    free(l->pool);
    free(l);
}

template <class T> bool grow(T** array, size_t* capacity, size_t wanted) {
    if (wanted <= *capacity) return true;
    size_t bigger = *capacity ? *capacity * 2 : 64;
    while (bigger < wanted)
        bigger *= 2;
    void* p = realloc(*array, bigger * sizeof(T));
    if (!p) return false;
    *array = static_cast<T*>(p);
    *capacity = bigger;
    return true;
}

bool add_entry(dos_listing* l, const char* upper, const char* host_name) {
    size_t n = strlen(host_name) + 1;
    if (!grow(&l->entries, &l->capacity, l->count + size_t{1})) return false;
    if (!grow(&l->pool, &l->pool_size, l->pool_used + n)) return false;
    listing_entry& e = l->entries[l->count++];
    memcpy(e.name, upper, strlen(upper) + 1);
    char spelling[DOS_HOST_PATH];
    e.spelled = dos_host_of_name(upper, strlen(upper), spelling, sizeof spelling) &&
                strcmp(spelling, host_name) == 0;
    e.host_at = static_cast<uint32_t>(l->pool_used);
    memcpy(l->pool + l->pool_used, host_name, n);
    l->pool_used += n;
    return true;
}

// Sorts the entries into the search's order and keeps one per upper-case
// name: the one a name lookup finds, the host spelling of the name, else
// the first host name in byte order.
void sort_and_merge(dos_listing* l) {
    const char* pool = l->pool;
    std::sort(l->entries, l->entries + l->count,
              [pool](const listing_entry& a, const listing_entry& b) {
                  int c = order(a.name, b.name);
                  if (c != 0) return c < 0;
                  if (a.spelled != b.spelled) return a.spelled;
                  return strcmp(pool + a.host_at, pool + b.host_at) < 0;
              });
    uint32_t kept = 0;
    for (uint32_t i = 0; i < l->count; i++)
        if (kept == 0 || strcmp(l->entries[kept - 1].name, l->entries[i].name) != 0)
            l->entries[kept++] = l->entries[i];
    l->count = kept;
}

// Reads the directory of hn once: every entry whose short name is an 8.3
// name matching the pattern.
uint16_t read_listing(const dos_host_name& hn, const char pattern[11], dos_listing** out) {
    DIR* d = host.opendir(hn.path);
    if (!d) {
        int e = errno;
        if (e == ENOENT || e == ENOTDIR) return DOS_ERR_PATH_NOT_FOUND;
        uint16_t r = dos_from_errno(e, XFER_READ, hn.drive, nullptr);
        return dos_error_or(r, DOS_ERR_NO_MORE_FILES);
    }
    auto* l = static_cast<dos_listing*>(calloc(1, sizeof(dos_listing)));
    bool fits = l != nullptr;
    int e = 0;
    while (fits) {
        errno = 0;
        struct dirent* ent = host.readdir(d);
        if (!ent) {
            e = errno;
            break;
        }
        const char* name = ent->d_name;
        char upper[256];
        if (is_dot(name)) {
            if (hn.is_root) continue; // a drive's root has no parent entries
            strcpy(upper, name);
        } else {
            char short_name[256];
            if (!dos_name_of_host(name, short_name, sizeof short_name)) continue;
            upper_copy(upper, short_name);
            if (!valid_short_name(upper)) continue;
        }
        if (matches(pattern, upper)) fits = add_entry(l, upper, name);
    }
    host.closedir(d);
    if (!fits) {
        free_listing(l);
        return DOS_ERR_NO_MEMORY;
    }
    if (e != 0) {
        uint16_t r = dos_from_errno(e, XFER_READ, hn.drive, nullptr);
        if (r) {
            free_listing(l);
            return r;
        }
    }
    strcpy(l->dir, hn.path);
    l->drive = hn.drive;
    sort_and_merge(l);
    *out = l;
    return 0;
}

// Fills the search from the host entry at path; false when the entry is
// gone or the mask hides it.
bool take_entry(dos_search* s, const char* path, uint8_t drive, const char* upper) {
    struct stat st;
    if (host.stat(path, &st) != 0) return false; // a dangling link shows nothing
    uint8_t attributes;
    if (dos_attributes_of(path, &st, drive, &attributes) != 0) return false;
    if (attributes & SHOWN_ON_REQUEST & ~s->mask) return false;
    s->attributes = attributes;
    dos_stamp_from_host(st.st_mtime, &s->date, &s->time);
    s->size = S_ISDIR(st.st_mode)       ? 0
              : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                        : static_cast<uint32_t>(st.st_size);
    memcpy(s->name, upper, strlen(upper) + 1);
    return true;
}

uint16_t next_from_listing(dos_search* s) {
    dos_listing* l = s->listing;
    while (l && l->next < l->count) {
        const listing_entry& e = l->entries[l->next++];
        const char* host_name = l->pool + e.host_at;
        char path[DOS_HOST_PATH];
        size_t dir_len = strlen(l->dir);
        size_t name_len = strlen(host_name);
        if (dir_len + 1 + name_len + 1 > sizeof path) continue;
        memcpy(path, l->dir, dir_len);
        path[dir_len] = '/';
        memcpy(path + dir_len + 1, host_name, name_len + 1);
        if (take_entry(s, path, l->drive, e.name)) return 0;
    }
    dos_find_close(s);
    return DOS_ERR_NO_MORE_FILES;
}

// A name without wildcards: the entry that opening it would reach.
uint16_t find_one(dos_search* s, const char* pattern) {
    dos_host_name hn;
    uint16_t e = dos_map_name(pattern, NAME_EXISTING, &hn);
    if (e == DOS_ERR_FILE_NOT_FOUND) return DOS_ERR_NO_MORE_FILES;
    if (e) return e;
    if (s->mask == DOS_VOLUME) return DOS_ERR_NO_MORE_FILES;
    const char* slash = strrchr(hn.path, '/');
    char short_name[256], upper[256];
    if (!slash || !dos_name_of_host(slash + 1, short_name, sizeof short_name))
        return DOS_ERR_NO_MORE_FILES;
    upper_copy(upper, short_name);
    if (!valid_short_name(upper)) return DOS_ERR_NO_MORE_FILES;
    return take_entry(s, hn.path, hn.drive, upper) ? 0 : DOS_ERR_NO_MORE_FILES;
}

// Whether the file part of a pattern names one entry: no wildcard, and a
// short form that is an 8.3 name (longer patterns are cut as DOS cuts them).
bool names_one_entry(const char* file) {
    if (has_wildcard(file) || is_dot(file)) return false;
    char upper[256];
    size_t n = strlen(file);
    if (n >= sizeof upper) return false;
    n = dos_short_form(file, n, upper);
    upper[n] = 0;
    upper_copy(upper, upper);
    return valid_short_name(upper);
}

} // namespace

uint16_t dos_find_first(const char* pattern, uint8_t mask, dos_search* search) {
    const char* last = strrchr(pattern, '\\');
    const char* file = last ? last + 1 : (pattern[0] && pattern[1] == ':') ? pattern + 2 : pattern;
    size_t dir_len = static_cast<size_t>(file - pattern);
    char dir[260];
    if (dir_len >= sizeof dir) return DOS_ERR_PATH_NOT_FOUND;
    memcpy(dir, pattern, dir_len);
    dir[dir_len] = 0;
    padded_form(file, search->pattern, true);
    search->pattern[11] = 0;
    search->mask = mask;
    search->listing = nullptr;
    search->name[0] = 0;
    if (names_one_entry(file)) return find_one(search, pattern);

    dos_host_name hn;
    uint16_t e = dos_map_name(dir, NAME_EXISTING, &hn);
    if (e == DOS_ERR_FILE_NOT_FOUND) return DOS_ERR_PATH_NOT_FOUND;
    if (e) return e;
    if (mask == DOS_VOLUME) return DOS_ERR_NO_MORE_FILES; // no drive has a label
    e = read_listing(hn, search->pattern, &search->listing);
    if (e) return e;
    return next_from_listing(search);
}

uint16_t dos_find_next(dos_search* search) {
    return next_from_listing(search);
}

void dos_find_close(dos_search* search) {
    free_listing(search->listing);
    search->listing = nullptr;
}
