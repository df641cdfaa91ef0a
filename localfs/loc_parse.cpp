// Name parsing of the local filing system: a name, a default name and a
// default path split into drive, directory, name and extension; each part
// the name lacks is taken from the default name, else the default path.
#include <cstddef>

#include "localfs/dos.h"
#include "localfs/hostcall.h"
#include "localfs/loc.h"
#include "runtime/chartab.h"
#include "runtime/str.h"

namespace {

constexpr size_t WORK_AREA = 128; // the name and path work areas
constexpr size_t MAX_DRIVE = 2;
constexpr size_t MAX_DIR = 64;
constexpr size_t MAX_NAME = 8;
constexpr size_t MAX_EXT = 4;

// The four parts of a name, back to back from text.
struct split_name {
    const char* text = "";
    size_t drive = 0, dir = 0, name = 0, ext = 0;
    const char* dir_at() const { return text + drive; }
    const char* name_at() const { return text + drive + dir; }
    const char* ext_at() const { return text + drive + dir + name; }
};

// Length of s, or limit + 1 when it is longer than limit.
size_t length_up_to(const char* s, size_t limit) {
    size_t n = 0;
    while (n <= limit && s[n] != 0)
        ++n;
    return n;
}

size_t full_length(const char* s) {
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

bool valid_chars(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if ((class_of(s[i]) & CLS_PRINTABLE) == 0) return false;
    }
    return true;
}

bool has_wildcard(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '*' || s[i] == '?') return true;
    }
    return false;
}

// The checks run drive, extension, name, directory, so that the first
// fault met decides the code.
err_t split(const char* s, split_name* out) {
    split_name r;
    r.text = s;
    size_t len = full_length(s);
    if (len == 0) {
        *out = r;
        return 0;
    }
    size_t colon = 0;
    while (colon < len && s[colon] != ':')
        ++colon;
    if (colon < len) {
        r.drive = colon + 1;
        if (r.drive > MAX_DRIVE || !valid_chars(s, r.drive)) return E_NO_DEVICE;
    }
    const char* rest = s + r.drive;
    size_t l = len - r.drive;
    size_t d = 0;
    bool dot_seen = false;
    size_t dot = 0;
    for (size_t i = 0; i < l; ++i) {
        if (rest[i] == '\\') d = i + 1;
        if (rest[i] == '.') {
            dot_seen = true;
            dot = i;
        }
    }
    if (dot_seen && dot + 1 >= d) {
        r.ext = l - dot;
        if (r.ext > MAX_EXT || !valid_chars(rest + dot, r.ext)) return E_BAD_NAME;
    }
    r.name = l - d - r.ext;
    if (r.name > MAX_NAME || !valid_chars(rest + d, r.name)) return E_BAD_NAME;
    if (d > MAX_DIR || !valid_chars(rest, d)) return E_NO_DIRECTORY;
    r.dir = d;
    *out = r;
    return 0;
}

// Copies n bytes upper-cased; returns the place after them.
char* put_upper(char* out, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        *out++ = upper_of(s[i]);
    return out;
}

} // namespace

err_t current_drive(char* out) {
    // Read directly: this query cannot fail on the host.
    out[0] = static_cast<char>('A' + dos_current_drive());
    out[1] = ':';
    out[2] = 0;
    return 0;
}

err_t current_directory(char* out, uint16_t size) {
    if (size < 2) {
        if (size == 1) out[0] = 0;
        return E_BAD_ARGS;
    }
    out[0] = '\\';
    out[1] = 0;
    uint8_t drive = static_cast<uint8_t>(dos_current_drive() + 1);
    err_t r = host_call([&] { return dos_current_directory(drive, out + 1, size - 1); });
    if (r < 0) {
        out[1] = 0;
        return r;
    }
    out[size - 1] = 0;
    if (out[1] != 0) str_append(out, size, "\\");
    return 0;
}

err_t loc_parse(const char* name, const char* def, const char* path, char* out, name_parts* parts) {
    if (def == nullptr) def = "";
    char path_area[WORK_AREA];
    if (path != nullptr) {
        if (length_up_to(path, WORK_AREA - 1) > WORK_AREA - 1) return E_BAD_NAME;
        str_copy(path_area, WORK_AREA, path);
    } else {
        err_t r = current_drive(path_area);
        if (r < 0) return r;
        r = current_directory(path_area + 2, WORK_AREA - 2);
        if (r < 0) return r;
    }
    if (length_up_to(name, WORK_AREA - 1) > WORK_AREA - 1) return E_BAD_NAME;
    char name_area[WORK_AREA];
    str_copy(name_area, WORK_AREA, name);

    split_name n, d, p;
    err_t r = split(name_area, &n);
    if (r == 0) r = split(def, &d);
    if (r == 0) r = split(path_area, &p);
    if (r < 0) return r;

    const split_name* drive_from = n.drive ? &n : d.drive ? &d : &p;
    const split_name* dir_from = n.dir ? &n : d.dir ? &d : &p;
    const split_name* name_from = n.name ? &n : &d;
    const split_name* ext_from = n.ext ? &n : &d;

    char* at = out;
    at = put_upper(at, drive_from->text, drive_from->drive);
    at = put_upper(at, dir_from->dir_at(), dir_from->dir);
    at = put_upper(at, name_from->name_at(), name_from->name);
    at = put_upper(at, ext_from->ext_at(), ext_from->ext);
    *at = 0;

    uint8_t flags = 0;
    if (has_wildcard(name_from->name_at(), name_from->name)) flags |= 0x03;
    if (has_wildcard(ext_from->ext_at(), ext_from->ext)) flags |= 0x05;
    if (parts != nullptr) {
        parts->drive = static_cast<uint8_t>(drive_from->drive);
        parts->dir = static_cast<uint8_t>(dir_from->dir);
        parts->name = static_cast<uint8_t>(name_from->name);
        parts->ext = static_cast<uint8_t>(ext_from->ext);
        parts->flags = flags;
    }
    return 0;
}
