// Drive-level operations: volume information, check path, filing-system
// information and path editing.
#include <cstddef>

#include "localfs/hostcall.h"
#include "localfs/loc_internal.h"
#include "runtime/chartab.h"
#include "runtime/str.h"

namespace {

constexpr uint16_t MEDIA_OTHER = 0x8000;
constexpr uint16_t MEDIA_FLOPPY = 0x8001;
constexpr uint16_t MEDIA_FIXED = 0x8002;
constexpr uint8_t DEVICE_FIXED_DISK = 5;
constexpr uint16_t DEVICE_NOT_REMOVABLE = 0x0001;
constexpr size_t EDIT_LIMIT = 123;

// Keeps a length from fs_name_parts within s, which may be shorter than the name those lengths
// were taken from.
size_t clamp_to(size_t n, const char* s) {
    size_t len = str_length(s);
    return n < len ? n : len;
}

// Drive number of a host-form name (1 for A:); 0xFF names no drive.
uint8_t drive_number(const char* name) {
    char c = upper_of(name[0]);
    if (c < 'A' || c > 'Z') return 0xFF;
    return static_cast<uint8_t>(c - 'A' + 1);
}

} // namespace

err_t loc_volume_info(const char* name, volume_info* info) {
    info->version = 2;
    char pattern[NAME_MAX_BYTES];
    size_t drive = clamp_to(fs_name_parts.drive, name);
    size_t keep = name[drive] != 0 ? drive + 1 : drive;
    buf_copy(pattern, name, static_cast<uint16_t>(keep));
    str_copy(pattern + keep, static_cast<uint16_t>(sizeof pattern - keep), "*.*");
    dos_search found;
    err_t label = loc_lookup(pattern, LOOKUP_VOLUME, &found);
    if (label == 0 && (found.attributes & DOS_VOLUME)) {
        str_copy(info->volume_name, sizeof info->volume_name, found.name);
    } else {
        info->volume_name[0] = 0;
    }

    uint8_t d = drive_number(name);
    uint16_t per_cluster = 0, free_clusters = 0, per_sector = 0, total_clusters = 0;
    err_t r = host_call([&] {
        return dos_disk_free(d, &per_cluster, &free_clusters, &per_sector, &total_clusters);
    });
    if (r < 0) return label;
    info->last = E_NOT_SUPPORTED;
    // Sizes are worked out in unsigned 32 bits: 4 sectors of 512 bytes make a cluster of 2048, and
    // 50000 of those make 102400000 bytes.
    uint32_t cluster = static_cast<uint32_t>(per_cluster) * per_sector;
    info->total_size = total_clusters * cluster;
    info->free_space = free_clusters * cluster;
    // These two values stand when the host cannot describe the device.
    info->media_kind = MEDIA_OTHER;
    info->removable = 1;

    uint8_t type = 0;
    uint16_t attributes = 0;
    if (host_call([&] { return dos_device_params(d, &type, &attributes); }) == 0) {
        if (attributes & DEVICE_NOT_REMOVABLE) info->removable = 0;
        info->media_kind = type < DEVICE_FIXED_DISK    ? MEDIA_FLOPPY
                           : type == DEVICE_FIXED_DISK ? MEDIA_FIXED
                                                       : MEDIA_OTHER;
    }
    return 0;
}

err_t loc_check_path(const char* name) {
    char path[NAME_MAX_BYTES];
    str_copy(path, sizeof path, name);
    size_t end = clamp_to(static_cast<size_t>(fs_name_parts.drive) + fs_name_parts.dir, path);
    // Cuts off the name part and the directory's closing backslash: C:\WORK\A.TXT has end 8 and
    // becomes C:\WORK.
    path[end > 0 ? end - 1 : 0] = 0;
    if (fs_name_parts.dir > 1) {
        dos_search found;
        return loc_lookup(path, LOOKUP_NORMAL, &found);
    }
    // The root has no entry of its own to look up, so the drive is queried instead and the details
    // are dropped.
    volume_info dropped{};
    return loc_volume_info(path, &dropped);
}

// A fixed answer that needs no host call and cannot fail.
err_t loc_system_info(fs_system_info_record* info) {
    info->words[0] = 2;
    info->words[1] = 1;
    info->words[2] = 0;
    return 0;
}

err_t loc_path_edit(const char* name, char* out, uint16_t op, const char* arg) {
    str_copy(out, NAME_MAX_BYTES, name);
    size_t drive = clamp_to(fs_name_parts.drive, out);
    size_t dir_end = clamp_to(drive + fs_name_parts.dir, out);
    size_t d = dir_end - drive;
    // Points into name, not out, because the cases below overwrite out while rest is still to be
    // copied; the two buffers must therefore not overlap.
    const char* rest = name + dir_end; // name and extension
    switch (op) {
    case 0:
        // Puts the name in the root: C:\WORK\A.TXT becomes C:\A.TXT.
        str_copy(out + drive, static_cast<uint16_t>(NAME_MAX_BYTES - drive), "\\");
        str_append(out, NAME_MAX_BYTES, rest);
        return 0;
    case 1: {
        // The root, or a name without a directory, has nothing above it; out then holds the
        // unchanged name.
        if (d <= 1) return E_NOT_FOUND;
        // From the directory's closing backslash back to the one before;
        // a relative directory of one level goes back to its drive.
        size_t cut = drive;
        // For C:\A\B\F.X the directory ends at 7; the scan meets the backslash at index 4 and cuts
        // at 5, giving C:\A\F.X.
        for (size_t i = dir_end - 1; i > drive; --i) {
            if (out[i - 1] == '\\') {
                cut = i;
                break;
            }
        }
        str_copy(out + cut, static_cast<uint16_t>(NAME_MAX_BYTES - cut), rest);
        return 0;
    }
    case 2: {
        if (arg == nullptr) return E_BAD_ARGS;
        // Counts the added backslash and the terminator, so the edited name may have at most 122
        // characters.
        if (static_cast<size_t>(str_length(arg)) + 1 + str_length(out) + 1 > EDIT_LIMIT)
            return E_BAD_NAME;
        // Adds one level below the directory: B turns C:\A\F.X into C:\A\B\F.X.
        str_concat_list(out + dir_end, static_cast<uint16_t>(NAME_MAX_BYTES - dir_end),
                        {arg, "\\", rest});
        return 0;
    }
    default:
        return E_BAD_ARGS;
    }
}
