// The local node LOC:: and the local device LOC, whose install callback
// plugs the node in and takes over the host's device-error handling.
#include "localfs/dos.h"
#include "localfs/loc.h"
#include "runtime/errors.h"

namespace {

// The handler in force before the install, given back at the remove.
dos_critical_handler previous_handler = nullptr;

void install_local() {
    previous_handler = dos_get_critical_handler();
    dos_set_critical_handler(loc_critical_error);
    fs_add(&local_node);
}

void remove_local() {
    dos_set_critical_handler(previous_handler);
    fs_remove("LOC");
}

} // namespace

fs_node local_node = {
    nullptr,
    "LOC::",
    nullptr,
    nullptr,
    loc_open,
    loc_rename,
    loc_delete,
    loc_file_info,
    loc_set_attributes,
    loc_parse,
    loc_make_directory,
    loc_volume_info,
    loc_check_path,
    loc_system_info,
    loc_path_edit,
    loc_set_time,
};

device local_device = {nullptr, "LOC", install_local, remove_local, loc_open};

// Runs inside a failing host call: records the device-level code and the
// status, and never prompts.
uint8_t loc_critical_error(uint16_t error_word, uint16_t status) {
    last_host_error = (static_cast<uint32_t>(status) << 16) | (error_word & 0x00FFu);
    // Hosts before major version 3 cannot fail the call; host_call finds
    // the recorded code after a call that seemed to succeed.
    return dos_version_major() < 3 ? DOS_CRIT_IGNORE : DOS_CRIT_FAIL;
}
