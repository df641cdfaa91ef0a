// The node-list channel: each read reports the prefix of one installed
// filing system, in list order from the moment of the open.
#include "io/io.h"

#include "io/fs.h"
#include "runtime/str.h"

namespace {

struct node_list_record {
    io_object head;
    fs_node* cursor; // the next node to report
};

int16_t node_list_handler(io_object* self, io_request_block* rb) {
    if (rb->type != req_read) return io_default_handler(self, rb);
    auto* record = reinterpret_cast<node_list_record*>(self);
    fs_node* node = record->cursor;
    if (!node) {
        io_complete(rb, E_EOF);
        return 0;
    }
    record->cursor = node->next;
    str_copy(static_cast<char*>(rb->arg1), sizeof node->prefix, node->prefix);
    if (rb->arg2) node->system_info(static_cast<fs_system_info_record*>(rb->arg2));
    io_complete(rb, 0);
    return 0;
}

} // namespace

err_t node_list_open(channel* handle) {
    channel h = nullptr;
    const err_t r = channel_alloc(&h, sizeof(node_list_record), node_list_handler);
    if (r < 0) return r;
    reinterpret_cast<node_list_record*>(h)->cursor = fs_node_list;
    *handle = h;
    return 0;
}
