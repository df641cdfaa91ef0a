// Drive letters and host-form names onto the host's tree. C: is the start
// directory, Z: the host's root. Components are found through their CP850
// short forms without regard to case or accents (DOS names are upper case
// and folded, host names mostly are not), the closest match winning.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "localfs/dos.h"
#include "localfs/dos_internal.h"
#include "runtime/chartab.h"

namespace {

char c_root[DOS_HOST_PATH];
bool c_root_known;

const char* c_root_dir() {
    if (!c_root_known) {
        // Without a start directory the host's relative names still work.
        if (!host.getcwd(c_root, sizeof c_root)) {
            c_root[0] = '.';
            c_root[1] = 0;
        }
        c_root_known = true;
    }
    return c_root;
}

// Appends "/" and n bytes of comp to path (of length *len); false if too long.
bool append(char* path, size_t* len, const char* comp, size_t n) {
    bool slash = *len == 0 || path[*len - 1] != '/';
    if (*len + slash + n + 1 > DOS_HOST_PATH) return false;
    if (slash) path[(*len)++] = '/';
    memcpy(path + *len, comp, n);
    *len += n;
    path[*len] = 0;
    return true;
}

// Finds the entry of dir that the short name wanted stands for: 0 with
// the host's spelling in found, DOS_ERR_FILE_NOT_FOUND when none does, or
// the DOS error of
// reading dir. spelled is the spelling a new entry of that name gets.
uint16_t find_entry(const char* dir, size_t dir_len, uint8_t drive, const char* wanted,
                    const char* spelled, char found[256]) {
    size_t n = strlen(spelled);
    if (n > 255) return DOS_ERR_FILE_NOT_FOUND;
    char probe[DOS_HOST_PATH];
    memcpy(probe, dir, dir_len + 1);
    size_t len = dir_len;
    if (!append(probe, &len, spelled, n)) return DOS_ERR_PATH_NOT_FOUND;
    struct stat st;
    if (host.stat(probe, &st) == 0) { // the spelling of a create wins
        memcpy(found, spelled, n + 1);
        return 0;
    }
    DIR* d = host.opendir(dir);
    if (!d) {
        int e = errno;
        if (e == ENOENT) return DOS_ERR_PATH_NOT_FOUND;
        uint16_t r = dos_from_errno(e, XFER_READ, drive, nullptr);
        return dos_error_or(r, DOS_ERR_PATH_NOT_FOUND);
    }
    dos_likeness best = LIKE_NONE;
    for (;;) {
        errno = 0;
        struct dirent* ent = host.readdir(d);
        if (!ent) break;
        const char* name = ent->d_name;
        char short_name[256];
        if (!dos_name_of_host(name, short_name, sizeof short_name)) continue;
        dos_likeness like = dos_likeness_of(name, short_name, spelled, wanted);
        if (like == LIKE_NONE || like < best) continue;
        if (like == best && strcmp(name, found) >= 0) continue;
        best = like;
        strcpy(found, name);
        if (like == LIKE_EXACT) break; // a dangling link of that spelling
    }
    int e = errno;
    host.closedir(d);
    if (best == LIKE_NONE && e != 0) {
        uint16_t r = dos_from_errno(e, XFER_READ, drive, nullptr);
        return dos_error_or(r, DOS_ERR_FILE_NOT_FOUND);
    }
    return best != LIKE_NONE ? DOS_OK : DOS_ERR_FILE_NOT_FOUND;
}

// A component that can name no entry: a missing directory on the way, or a
// last name that is not there (and cannot be made).
uint16_t names_nothing(bool is_final, dos_name_use use) {
    if (!is_final) return DOS_ERR_PATH_NOT_FOUND;
    return use == NAME_CREATE ? DOS_ERR_PATH_NOT_FOUND : DOS_ERR_FILE_NOT_FOUND;
}

} // namespace

void dos_set_drive_c_root(const char* host_dir) {
    if (!host_dir || strlen(host_dir) >= sizeof c_root) {
        c_root_known = false; // back to the start directory
        return;
    }
    strcpy(c_root, host_dir);
    c_root_known = true;
}

const char* dos_drive_root(uint8_t drive) {
    if (drive == 0 || drive == DOS_DRIVE_C) return c_root_dir();
    if (drive == DOS_DRIVE_Z) return "/";
    return nullptr;
}

uint16_t dos_map_name(const char* name, dos_name_use use, dos_host_name* out) {
    uint8_t drive = DOS_DRIVE_C;
    const char* p = name;
    if (p[0] && p[1] == ':') {
        uint8_t letter = char_upper[static_cast<uint8_t>(p[0])];
        drive = (letter >= 'A' && letter <= 'Z') ? letter - 'A' + 1 : 0xFF;
        p += 2;
    }
    const char* root = drive == 0xFF ? nullptr : dos_drive_root(drive);
    if (!root) return DOS_ERR_BAD_DRIVE;
    size_t len = strlen(root);
    if (len + 1 > DOS_HOST_PATH) return DOS_ERR_PATH_NOT_FOUND;
    memcpy(out->path, root, len + 1);
    out->drive = drive;
    out->exists = true;

    // The current directory of every drive is its root.
    if (*p == '\\') p++;
    unsigned depth = 0;
    bool trailing = false;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\\')
            end++;
        size_t n = static_cast<size_t>(end - p);
        bool last = *end == 0;
        if (n == 0) return DOS_ERR_PATH_NOT_FOUND; // two backslashes in a row
        if (!last && end[1] == 0) {
            trailing = true; // C:\DIR\ is the directory itself
            last = true;
        }
        bool is_final = last && !trailing;
        if (n == 1 && p[0] == '.') {
            if (!append(out->path, &len, p, 1)) return DOS_ERR_PATH_NOT_FOUND;
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            // The root is its own parent, as on the host, so no name leaves its drive.
            if (depth > 0) {
                if (!append(out->path, &len, p, 2)) return DOS_ERR_PATH_NOT_FOUND;
                depth--;
            }
        } else if (memchr(p, '/', n) || memchr(p, '*', n) || memchr(p, '?', n)) {
            // Not a separator, and no DOS name holds a wildcard: a host entry
            // of such a name is no more reached than it is listed.
            return names_nothing(is_final, use);
        } else {
            // As on DOS, FILE. and FILE are one name: the blanks that pad
            // name and extension and the dot of an empty extension are no
            // part of the host name.
            char wanted[256];
            if (n < sizeof wanted) n = dos_short_form(p, n, wanted);
            if (n == 0 || n >= sizeof wanted) return names_nothing(is_final, use);
            wanted[n] = 0;
            char spelled[DOS_HOST_PATH];
            if (!dos_host_of_name(wanted, n, spelled, sizeof spelled))
                return DOS_ERR_PATH_NOT_FOUND;
            char found[256];
            uint16_t e = find_entry(out->path, len, drive, wanted, spelled, found);
            if (e == DOS_ERR_FILE_NOT_FOUND) {
                if (!is_final) return DOS_ERR_PATH_NOT_FOUND;
                if (use != NAME_CREATE) return DOS_ERR_FILE_NOT_FOUND;
                out->exists = false;
                if (!append(out->path, &len, spelled, strlen(spelled)))
                    return DOS_ERR_PATH_NOT_FOUND;
            } else if (e != 0) {
                return e;
            } else {
                if (!append(out->path, &len, found, strlen(found))) return DOS_ERR_PATH_NOT_FOUND;
            }
            depth++;
        }
        p = *end ? end + 1 : end;
    }
    out->is_root = depth == 0;
    if (trailing) {
        struct stat st;
        if (host.stat(out->path, &st) != 0 || !S_ISDIR(st.st_mode)) return DOS_ERR_PATH_NOT_FOUND;
    }
    return 0;
}
