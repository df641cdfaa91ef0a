// Operations on single entries: lookup, rename, delete, information,
// attributes, make directory and set time.
#include <cstddef>

#include "localfs/dostime.h"
#include "localfs/hostcall.h"
#include "localfs/loc_internal.h"
#include "runtime/errors.h"
#include "runtime/str.h"

namespace {

// The host's attribute bits that the attribute word carries as they are.
constexpr uint8_t KEPT_ATTRIBUTES =
    DOS_HIDDEN | DOS_SYSTEM | DOS_VOLUME | DOS_DIRECTORY | DOS_ARCHIVE;
// Or-ed into each attribute word that loc_entry_info builds, whatever bits the host's entry
// carries.
constexpr uint16_t REPORTED_ALWAYS = 0x0500;

// A date or time word that names no real moment gives the time value 0.
uint32_t entry_time(uint16_t date, uint16_t time) {
    // Unpacks the host's two words into fields that count months and days from 0 and years from
    // 1900. The date 0x586F gives year 44 + 80 = 124, month 3 - 1 = 2, day 15 - 1 = 14: 15 March
    // 2024. A zero month or day wraps to 255 here.
    date_fields f{};
    f.year = static_cast<uint8_t>((date >> 9) + 80);
    f.month = static_cast<uint8_t>(((date >> 5) & 0x0F) - 1);
    f.day = static_cast<uint8_t>((date & 0x1F) - 1);
    f.hour = static_cast<uint8_t>(time >> 11);
    f.minute = static_cast<uint8_t>((time >> 5) & 0x3F);
    f.second = static_cast<uint8_t>((time & 0x1F) * 2);
    day_pair pair{};
    uint32_t value = 0;
    if (fields_to_days(&f, &pair) < 0) return 0;
    if (days_to_time(&pair, &value) < 0) return 0;
    return value;
}

// The part lengths in fs_name_parts come from an earlier resolution, so they are cut to the length
// of the name at hand; an index made from the result stays within its text.
size_t drive_length(const char* name) {
    size_t n = fs_name_parts.drive;
    size_t len = str_length(name);
    return n < len ? n : len;
}

// A failure of rename or delete that has no code of its own: no room is a
// full disk, as everywhere; the rest is the host's number.
err_t other_host_error(uint16_t e) {
    if (e == DOS_ERR_DISK_FULL) return E_DISK_FULL;
    // The casts extend the sign, so a code with its top bit set fills the upper half too: 0x8001
    // is recorded as 0xFFFF8001.
    last_host_error = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(e)));
    return E_OS_ERROR;
}

} // namespace

err_t loc_check_new_name(const char* name, uint16_t action) {
    switch (action) {
    case mode_create:
    case mode_replace:
        return loc_refuse_wildcards(name, NAME_MAX_BYTES);
    // The generated name replaces the name part; the folder must be one.
    case mode_unique:
        return loc_refuse_wildcards(name, drive_length(name) + fs_name_parts.dir);
    default:
        return 0;
    }
}

err_t loc_lookup(const char* pattern, uint8_t mask, dos_search* state) {
    err_t r = host_call([&] { return dos_find_first(pattern, mask, state); });
    // Only the first entry is wanted; the rest of the listing goes.
    if (r == 0) dos_find_close(state);
    return r;
}

err_t loc_refuse_wildcards(const char* name, size_t n) {
    // The scan also stops at the terminator, so a caller that wants the whole name checked may
    // pass its buffer size as n.
    for (size_t i = 0; i < n && name[i] != 0; ++i)
        if (name[i] == '*' || name[i] == '?') return E_BAD_NAME;
    return 0;
}

void loc_entry_info(const dos_search* state, file_info* info) {
    info->version = 2;
    uint16_t a = REPORTED_ALWAYS | (state->attributes & KEPT_ATTRIBUTES);
    // The host marks what may not be written, the attribute word what may, so this bit is inverted
    // and is left out of KEPT_ATTRIBUTES.
    if ((state->attributes & DOS_READ_ONLY) == 0) a |= attr_writable;
    info->attributes = a;
    info->size = state->size;
    info->modified = entry_time(state->date, state->time);
}

err_t loc_rename(const char* old_name, const char* new_name) {
    // The new name is completed from the host's current drive and
    // directory, not from the default path.
    char target[NAME_MAX_BYTES];
    err_t r = loc_parse(new_name, nullptr, nullptr, target, nullptr);
    if (r == 0) r = loc_refuse_wildcards(target, sizeof target);
    if (r < 0) return r;
    dos_search found;
    // The old name is looked up first, so that a missing source is reported under its own code
    // before the target is considered.
    r = loc_lookup(old_name, LOOKUP_NORMAL, &found);
    if (r < 0) return r;
    // Only the result matters here, so found may be reused. A rename of an entry to its own full
    // name also ends here.
    if (loc_lookup(target, LOOKUP_NORMAL, &found) != E_NOT_FOUND) return E_EXISTS;
    // Called without host_call, because the switch needs the host's own number to choose a code
    // that fits a rename.
    uint16_t e = dos_rename(old_name, target);
    switch (e) {
    case DOS_OK:
        return 0;
    case DOS_ERR_FILE_NOT_FOUND:
        return E_NO_DIRECTORY;
    case DOS_ERR_ACCESS_DENIED:
        return E_BAD_NAME;
    case DOS_ERR_NOT_SAME_DEVICE:
        return E_NO_DEVICE;
    default:
        return other_host_error(e);
    }
}

err_t loc_delete(const char* name) {
    dos_search found;
    err_t r = loc_lookup(name, LOOKUP_NORMAL, &found);
    if (r < 0) return r;
    // The host removes files and directories by different calls; the entry's attributes decide
    // which one is used and how its errors are read below.
    bool directory = (found.attributes & DOS_DIRECTORY) != 0;
    uint16_t e = directory ? dos_rmdir(name) : dos_delete(name);
    switch (e) {
    case DOS_OK:
        return 0;
    case DOS_ERR_PATH_NOT_FOUND:
        return directory ? E_NO_DIRECTORY : E_BAD_NAME;
    case DOS_ERR_ACCESS_DENIED:
        // For a directory, a denial is read as one that still holds entries.
        return directory ? E_EXISTS : E_ACCESS_DENIED;
    default:
        return other_host_error(e);
    }
}

err_t loc_file_info(const char* name, file_info* info) {
    char pattern[NAME_MAX_BYTES];
    str_copy(pattern, sizeof pattern, name);
    if (fs_name_parts.name == 0 && fs_name_parts.ext == 0) str_append(pattern, sizeof pattern, "*");
    dos_search found;
    err_t r = loc_lookup(pattern, LOOKUP_NORMAL, &found);
    if (r < 0) return r;
    loc_entry_info(&found, info);
    return 0;
}

err_t loc_set_attributes(const char* name, uint16_t values, uint16_t mask) {
    if (mask & attr_volume) return E_NOT_SUPPORTED;
    uint8_t a = 0;
    // The present attributes are read first, since the host sets them as a whole: bits outside
    // mask must be written back as they were.
    err_t r = host_call([&] { return dos_get_attributes(name, &a); });
    if (r == 0) {
        if (mask & attr_writable) {
            // Inverted as in loc_entry_info: making an entry writable clears the host's read-only
            // bit.
            if (values & attr_writable)
                a &= static_cast<uint8_t>(~DOS_READ_ONLY);
            else
                a |= DOS_READ_ONLY;
        }
        // These three bits mean the same on both sides, so they are copied over without inversion.
        const struct {
            uint16_t word;
            uint8_t host;
        } same[] = {
            {attr_archive, DOS_ARCHIVE}, {attr_hidden, DOS_HIDDEN}, {attr_system, DOS_SYSTEM}};
        for (const auto& s : same) {
            if ((mask & s.word) == 0) continue;
            if (values & s.word)
                a |= s.host;
            else
                a &= static_cast<uint8_t>(~s.host);
        }
        r = host_call([&] { return dos_set_attributes(name, a); });
    }
    // A missing directory and a missing entry give the caller the same code.
    return r == E_NO_DIRECTORY ? static_cast<err_t>(E_NOT_FOUND) : r;
}

// Makes each missing directory along the path, from the drive down, by cutting the path at one
// backslash after another. Directories made before a failure stay.
err_t loc_make_directory(const char* name) {
    if (err_t r = loc_refuse_wildcards(name, NAME_MAX_BYTES); r < 0) return r;
    char path[NAME_MAX_BYTES];
    str_copy(path, sizeof path, name);
    size_t len = str_length(path);
    // The closing backslash gives the last directory a place to be cut at, like those before it.
    if (len == 0 || path[len - 1] != '\\') {
        str_append(path, sizeof path, "\\");
        len = str_length(path);
    }
    size_t start = drive_length(name);
    // The root alone cannot be made. An empty name has become a single backslash by now and is
    // answered the same way.
    if (len - start == 1 && path[start] == '\\') return E_EXISTS;
    for (size_t i = start + 1; i < len; ++i) {
        if (path[i] != '\\') continue;
        path[i] = 0;
        dos_search found;
        err_t r = loc_lookup(path, LOOKUP_NORMAL, &found);
        if (r == E_NOT_FOUND) {
            r = host_call([&] { return dos_mkdir(path); });
            // The lookup has just found the name free, so a denial is taken to mean that there is
            // no room for the entry.
            if (r == E_ACCESS_DENIED) r = E_DISK_FULL;
        }
        if (r < 0) return r;
        // Without the backslash put back, the next cut would still end at this directory.
        path[i] = '\\';
    }
    return 0;
}

err_t loc_set_time(const char* name, uint32_t time) {
    day_pair pair{};
    date_fields f{};
    time_to_days(time, &pair);
    err_t r = days_to_fields(&pair, &f);
    if (r < 0) return r;
    // The host's date word counts its years from 1980.
    if (f.year < 80) return E_UNDERFLOW;
    uint16_t h = 0;
    r = host_call([&] { return dos_open(name, DOS_ACCESS_READ, DOS_SHARE_COMPAT, &h); });
    if (r < 0) return r;
    // The reverse of entry_time: day 14, month 2, year 124 give 15 + 96 + 22528 = 0x586F.
    uint16_t date = static_cast<uint16_t>((f.day + 1) + (f.month + 1) * 32 + (f.year - 80) * 512);
    // Seconds are stored halved, so 31 is kept as 15 and reads back as 30.
    uint16_t words = static_cast<uint16_t>(f.second / 2 + f.minute * 32 + f.hour * 2048);
    r = host_call([&] { return dos_set_file_time(h, date, words); });
    // The close goes through host_call as well and may replace the host's number; the one that
    // explains a failed time setting is put back.
    uint32_t kept = last_host_error;
    host_call([&] { return dos_close(h); });
    if (r < 0) last_host_error = kept;
    return r;
}
