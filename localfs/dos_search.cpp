// Find first / find next over a host directory. Only entries whose upper
// case names are 8.3 names are seen; they come in name order ("." and ".."
// first), one per upper-case name, and each step reads the directory again
// so that a search needs nothing but its own state.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "localfs/dos.h"
#include "localfs/dos_internal.h"
#include "localfs/host.h"
#include "runtime/chartab.h"

namespace {

constexpr uint8_t SHOWN_ON_REQUEST = DOS_HIDDEN | DOS_SYSTEM | DOS_DIRECTORY;

bool is_dot(const char* s) { return s[0] == '.' && (s[1] == 0 || (s[1] == '.' && s[2] == 0)); }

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

// Name and extension padded to 8 and 3 with blanks, so that each part is
// matched on its own and a '?' can stand for a missing character at the end.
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
            char c = upper_of(src[i]);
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

bool matches(const char pattern[11], const char* upper) {
    char name[11];
    padded_form(upper, name, false);
    for (int i = 0; i < 11; i++)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

int rank(const char* s) { return strcmp(s, ".") == 0 ? 0 : strcmp(s, "..") == 0 ? 1 : 2; }
// The order of a search: ".", "..", then the names byte by byte.
int order(const char* a, const char* b) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra - rb;
    return strcmp(a, b);
}

struct candidate {
    bool have;
    char upper[13];
    char host_name[256];
};

// The first entry after 'after' (all when after is null) that matches the
// pattern; of several host entries with one upper-case name, the one that a
// name lookup finds: the exact spelling, else the first in byte order.
uint16_t next_match(const char* dir, bool at_root, uint8_t drive, const char pattern[11],
                    const char* after, candidate* best) {
    DIR* d = host.opendir(dir);
    if (!d) {
        int e = errno;
        if (e == ENOENT || e == ENOTDIR) return 3;
        uint16_t r = dos_from_errno(e, XFER_READ, drive, nullptr);
        return r ? r : 18;
    }
    best->have = false;
    for (;;) {
        errno = 0;
        struct dirent* ent = host.readdir(d);
        if (!ent) break;
        const char* name = ent->d_name;
        size_t n = strlen(name);
        if (n > 12) continue;
        char upper[13];
        if (is_dot(name)) {
            if (at_root) continue; // a drive's root has no parent entries
            memcpy(upper, name, n + 1);
        } else {
            for (size_t i = 0; i <= n; i++) upper[i] = upper_of(name[i]);
            if (!valid_short_name(upper)) continue;
        }
        if (after && order(upper, after) <= 0) continue;
        if (!matches(pattern, upper)) continue;
        int c = best->have ? order(upper, best->upper) : -1;
        bool take = c < 0;
        if (c == 0 && strcmp(best->host_name, best->upper) != 0)
            take = strcmp(name, upper) == 0 || strcmp(name, best->host_name) < 0;
        if (take) {
            best->have = true;
            memcpy(best->upper, upper, n + 1);
            memcpy(best->host_name, name, n + 1);
        }
    }
    int e = errno;
    host.closedir(d);
    if (e != 0) {
        uint16_t r = dos_from_errno(e, XFER_READ, drive, nullptr);
        if (r) return r;
    }
    return best->have ? 0 : 18;
}

uint16_t search_step(dos_search* s) {
    dos_host_name hn;
    uint16_t e = dos_map_name(s->pattern_dir, NAME_EXISTING, &hn);
    if (e) return e == 2 ? 3 : e;
    if (s->mask == DOS_VOLUME) return 18; // no drive has a label
    char after[13];
    bool have_after = s->next_index > 0;
    if (have_after) memcpy(after, s->name, sizeof after);
    for (;;) {
        candidate best;
        e = next_match(hn.path, hn.is_root, hn.drive, s->pattern, have_after ? after : nullptr,
                       &best);
        if (e) return e;
        memcpy(after, best.upper, sizeof after);
        have_after = true;

        char path[DOS_HOST_PATH];
        size_t dir_len = strlen(hn.path);
        size_t name_len = strlen(best.host_name);
        if (dir_len + 1 + name_len + 1 > sizeof path) continue;
        memcpy(path, hn.path, dir_len);
        path[dir_len] = '/';
        memcpy(path + dir_len + 1, best.host_name, name_len + 1);
        struct stat st;
        if (host.stat(path, &st) != 0) continue; // a dangling link shows nothing
        uint8_t attributes;
        if (dos_attributes_of(path, &st, hn.drive, &attributes) != 0) continue;
        if (attributes & SHOWN_ON_REQUEST & ~s->mask) continue;

        s->attributes = attributes;
        dos_stamp_from_host(st.st_mtime, &s->date, &s->time);
        s->size = S_ISDIR(st.st_mode) ? 0
                  : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                             : static_cast<uint32_t>(st.st_size);
        memcpy(s->name, best.upper, sizeof s->name);
        s->next_index++;
        return 0;
    }
}

} // namespace

uint16_t dos_find_first(const char* pattern, uint8_t mask, dos_search* search) {
    const char* last = strrchr(pattern, '\\');
    const char* file = last ? last + 1 : (pattern[0] && pattern[1] == ':') ? pattern + 2 : pattern;
    size_t dir_len = static_cast<size_t>(file - pattern);
    if (dir_len >= sizeof search->pattern_dir) return 3;
    memcpy(search->pattern_dir, pattern, dir_len);
    search->pattern_dir[dir_len] = 0;
    char padded[11];
    padded_form(file, padded, true);
    memcpy(search->pattern, padded, 11);
    search->pattern[11] = 0;
    search->mask = mask;
    search->next_index = 0;
    search->name[0] = 0;
    return search_step(search);
}

uint16_t dos_find_next(dos_search* search) { return search_step(search); }
