// What the files of the local filing system share among themselves.
#pragma once
#include "localfs/dos.h"
#include "localfs/loc.h"
#include <cstddef>

// Attribute masks of the entry lookups: the normal one sees hidden, system
// and directory entries and the volume label; the volume one the label only.
constexpr uint8_t LOOKUP_NORMAL = 0x1E;
constexpr uint8_t LOOKUP_VOLUME = 0x08;

// First entry matching pattern into state: 0, E_NOT_FOUND for nothing,
// E_NO_DIRECTORY for a missing directory.
// The state holds that entry only (it needs no dos_find_close).
err_t loc_lookup(const char* pattern, uint8_t mask, dos_search* state);
// E_BAD_NAME when name holds * or ? in its first n bytes: a name that is to make
// one entry must name exactly one.
err_t loc_refuse_wildcards(const char* name, size_t n);
// The same check for loc_open's actions that make an entry (create,
// replace, and the folder of a unique name); 0 for the others.
err_t loc_check_new_name(const char* name, uint16_t action);
// The entry found last, as a file information record.
void loc_entry_info(const dos_search* state, file_info* info);

// The listing channels loc_open creates for formats 0x30 and 0x50.
err_t loc_open_directory(channel* handle, const char* name);
err_t loc_open_drive_list(channel* handle);
