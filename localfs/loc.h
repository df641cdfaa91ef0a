// The local filing system: the node LOC::, the device LOC and its slots.
#pragma once
#include "io/dev.h"

// Open mode: action in bits 0-3, format in bits 4-7, access bits.
enum : uint16_t {
    mode_open_existing = 0x0000,
    mode_create = 0x0001,
    mode_replace = 0x0002,
    mode_append = 0x0003,
    mode_unique = 0x0004,
    mode_stream = 0x0000,
    mode_text_stream = 0x0010,
    mode_text = 0x0020,
    mode_directory = 0x0030,
    mode_drive_list = 0x0050,
    mode_node_list = 0x0060,
    mode_update = 0x0100,
    mode_share = 0x0400,
};

// Attribute word bits of file_info.
enum : uint16_t {
    attr_writable = 0x0001,
    attr_hidden = 0x0002,
    attr_system = 0x0004,
    attr_volume = 0x0008,
    attr_directory = 0x0010,
    attr_archive = 0x0020,
};

extern fs_node local_node;
extern device local_device;

// Slot 0 and the local device's open entry.
err_t loc_open(channel* handle, char* name, uint16_t mode);
err_t loc_rename(const char* old_name, const char* new_name);
err_t loc_delete(const char* name);
err_t loc_file_info(const char* name, file_info* info);
err_t loc_set_attributes(const char* name, uint16_t values, uint16_t mask);
err_t loc_parse(const char* name, const char* def, const char* path, char* out, name_parts* parts);
err_t loc_make_directory(const char* name);
err_t loc_volume_info(const char* name, volume_info* info);
err_t loc_check_path(const char* name);
err_t loc_system_info(fs_system_info_record* info);
err_t loc_path_edit(const char* name, char* out, uint16_t op, const char* arg);
err_t loc_set_time(const char* name, uint32_t time);

err_t current_drive(char* out);                    // "C:" and a terminator (3 bytes)
err_t current_directory(char* out, uint16_t size); // "\" or "\WORK\SUB\"

// True when the two full names reach one host file: the same host entry
// for names that exist (character devices excepted), the same host
// directory and name for names not there yet, the same text for names the
// host cannot map.
bool loc_same_file(const char* a, const char* b);

// The critical-error handler the local device installs.
uint8_t loc_critical_error(uint16_t error_word, uint16_t status);
