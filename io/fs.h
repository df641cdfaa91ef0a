// The filing-system manager: nodes with 12 driver slots, found by their
// 5-character prefix ("LOC::"), and the client calls that reach the slots.
#pragma once
#include "io/io.h"

// Lengths of the parts of the name in fs_full_name, back to back.
struct name_parts {
    uint8_t prefix; // always 5
    uint8_t drive;  // with its colon
    uint8_t dir;    // from the first backslash to the last, inclusive
    uint8_t name;
    uint8_t ext;   // with its dot
    uint8_t flags; // wildcards: 1 name or extension, 2 name, 4 extension
};
static_assert(sizeof(name_parts) == 6);

// Records passed through to the drivers' slots 3, 7 and 9.
struct file_info {
    uint16_t version; // always 2
    uint16_t attributes;
    uint32_t size;
    uint32_t modified; // time value
};
struct volume_info {
    uint16_t version;    // always 2
    uint16_t media_kind; // 0x8001 floppy, 0x8002 fixed, 0x8000 other
    uint16_t removable;
    uint32_t total_size;
    uint32_t free_space;
    char volume_name[32];
    int16_t last; // always E_NOT_SUPPORTED
};
struct fs_system_info_record {
    uint16_t words[3]; // 2, 1, 0
};

using fs_name = char[NAME_MAX_BYTES];

struct fs_node {
    fs_node* next;
    char prefix[6];
    void (*install)();
    err_t (*remove)();
    // The 12 driver slots. name is the resolved name behind the prefix in
    // fs_full_name (open may rewrite it: mode_unique).
    err_t (*open)(channel* handle, char* name, uint16_t mode);                 // 0
    err_t (*rename)(const char* old_name, const char* new_name);               // 1
    err_t (*remove_file)(const char* name);                                    // 2
    err_t (*info)(const char* name, file_info* info);                          // 3
    err_t (*set_attributes)(const char* name, uint16_t values, uint16_t mask); // 4
    err_t (*parse)(const char* name, const char* def, const char* path, char* out,
                   name_parts* parts);                                             // 5
    err_t (*make_dir)(const char* name);                                           // 6
    err_t (*volume)(const char* name, volume_info* info);                          // 7
    err_t (*check_path)(const char* name);                                         // 8
    err_t (*system_info)(fs_system_info_record* info);                             // 9
    err_t (*path_edit)(const char* name, char* out, uint16_t op, const char* arg); // 10
    err_t (*set_time)(const char* name, uint32_t time);                            // 11
};

extern fs_name fs_full_name;     // the last resolution: prefix, then the parsed name
extern name_parts fs_name_parts; // the parts of fs_full_name
extern fs_name fs_default_path;  // e.g. LOC::C:\WORK\ (set by lib_start)
extern fs_node* fs_node_list;    // head of the node list

err_t fs_find(const char* name, fs_node** found); // 1 no prefix, 0 found, E_NO_FILING_SYSTEM
err_t fs_add(fs_node* node);                      // 0 or E_EXISTS
err_t fs_remove(const char* three_letters);       // 0, E_NOT_FOUND or the remove callback's code
err_t fs_resolve(const char* name, const char* def, fs_node** node);
err_t fs_parse(const char* name, const char* def, fs_name& out, name_parts* parts);

err_t fs_rename(const char* old_name, const char* new_name);
err_t fs_delete(const char* name);
err_t fs_info(const char* name, file_info* info);
err_t fs_set_attributes(const char* name, uint16_t values, uint16_t mask);
err_t fs_make_dir(const char* name);
err_t fs_volume_info(const char* name, volume_info* info);
err_t fs_check_path(const char* name);
err_t fs_set_default_path(const char* name);
err_t fs_system_info(const char* name, fs_system_info_record* info);
err_t fs_path_edit(const char* name, fs_name& out, uint16_t op, const char* arg);
err_t fs_set_time(const char* name, uint32_t time);
err_t fs_get_default_path(fs_name& out);
