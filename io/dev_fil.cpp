// The default device "FIL": every name that names no device comes here and
// goes through the filing-system manager to the driver of its node.
#include "io/dev.h"

#include "runtime/str.h"

err_t node_list_open(channel* handle); // node_list_channel.cpp

namespace {

constexpr uint16_t MODE_REFUSED = 0x8000;
constexpr uint16_t MODE_FORMAT = 0x00F0;
constexpr uint16_t MODE_NODE_LIST = 0x0060;
constexpr uint16_t MODE_ACTION = 0x000F;
constexpr uint16_t MODE_UNIQUE = 0x0004;

// name is a writable buffer of NAME_MAX_BYTES: a generated name comes back in it.
err_t fil_open(channel* handle, char* name, uint16_t mode) {
    if (mode & MODE_REFUSED) return E_NO_DEVICE;
    if ((mode & MODE_FORMAT) == MODE_NODE_LIST) return node_list_open(handle);
    fs_node* node = nullptr;
    const err_t r = fs_resolve(name, nullptr, &node);
    if (r < 0) return r;
    const err_t opened = node->open(handle, fs_full_name + 5, mode);
    if (opened == 0 && (mode & MODE_ACTION) == MODE_UNIQUE) {
        buf_copy(name, fs_full_name, sizeof fs_full_name);
    }
    return opened;
}

} // namespace

device fil_device = {nullptr, "FIL", nullptr, nullptr, fil_open};
device* dev_list = &fil_device;
