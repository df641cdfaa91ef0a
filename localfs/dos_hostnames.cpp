// DOS names and host names. DOS keeps a name as an 8-character name and a
// 3-character extension padded with blanks, so trailing blanks and the dot
// of an empty extension are no part of a name; the host keeps names as
// UTF-8. Both sides meet in the short form: CP850, without that padding.
#include <cstring>

#include "charset/cp850_utf8.h"
#include "localfs/dos_internal.h"
#include "runtime/chartab.h"
#include "runtime/str.h"

namespace {

bool is_dot_entry(const char* s, size_t n) {
    return (n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.');
}

bool same_upper(const char* a, const char* b) {
    for (;; a++, b++) {
        if (upper_of(*a) != upper_of(*b)) return false;
        if (*a == 0) return true;
    }
}

} // namespace

size_t dos_short_form(const char* s, size_t n, char* out) {
    if (is_dot_entry(s, n)) {
        memmove(out, s, n);
        return n;
    }
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '.'))
        n--;
    const void* dot = memrchr(s, '.', n);
    size_t name = dot ? static_cast<size_t>(static_cast<const char*>(dot) - s) : n;
    size_t kept = name;
    while (kept > 0 && s[kept - 1] == ' ')
        kept--;
    memmove(out, s, kept);
    memmove(out + kept, s + name, n - name);
    return kept + (n - name);
}

bool dos_name_of_host(const char* host_name, char* out, size_t size) {
    size_t len = strlen(host_name);
    size_t n = 0;
    for (size_t i = 0; i < len;) {
        uint8_t c = 0;
        size_t used = utf8_to_cp850(host_name + i, len - i, &c);
        if (used == 0 || n + 1 >= size) return false;
        out[n++] = static_cast<char>(c);
        i += used;
    }
    n = dos_short_form(out, n, out);
    out[n] = 0;
    return true;
}

bool dos_host_of_name(const char* name, size_t n, char* out, size_t size) {
    size_t len = 0;
    for (size_t i = 0; i < n; i++) {
        char bytes[CP850_UTF8_MAX];
        size_t m = cp850_to_utf8(static_cast<uint8_t>(name[i]), bytes);
        if (len + m + 1 > size) return false;
        memcpy(out + len, bytes, m);
        len += m;
    }
    out[len] = 0;
    return true;
}

dos_likeness dos_likeness_of(const char* host_name, const char* host_short, const char* spelled,
                             const char* wanted) {
    if (strcmp(host_name, spelled) == 0) return LIKE_EXACT;
    if (same_upper(host_short, wanted)) return LIKE_UPPER;
    if (str_compare_fold(host_short, wanted) == 0) return LIKE_FOLD;
    return LIKE_NONE;
}
