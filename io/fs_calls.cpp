// The client file-system calls: each resolves its name, then hands the
// driver's form of it (behind the prefix in the full name) to one slot.
#include "io/fs.h"

#include "runtime/str.h"

namespace {

constexpr uint16_t PREFIX_LEN = 5;

char* resolved() {
    return fs_full_name + PREFIX_LEN;
}

// Resolves name without a default name, then calls slot with the node and
// the resolved name; a failed resolution is returned as it is.
template <class Slot> err_t through_node(const char* name, Slot slot) {
    fs_node* node = nullptr;
    const err_t r = fs_resolve(name, nullptr, &node);
    if (r < 0) return r;
    return slot(node, resolved());
}

} // namespace

err_t fs_rename(const char* old_name, const char* new_name) {
    fs_node* node = nullptr;
    err_t r = fs_resolve(old_name, nullptr, &node);
    if (r < 0) return r;
    // The new name keeps its own form; only its prefix, if any, is dropped.
    r = fs_find(new_name, nullptr);
    if (r < 0) return r;
    if (r == 0) new_name += PREFIX_LEN;
    return node->rename(resolved(), new_name);
}

err_t fs_delete(const char* name) {
    return through_node(name, [&](fs_node* node, char* n) { return node->remove_file(n); });
}

err_t fs_info(const char* name, file_info* info) {
    return through_node(name, [&](fs_node* node, char* n) { return node->info(n, info); });
}

err_t fs_set_attributes(const char* name, uint16_t values, uint16_t mask) {
    return through_node(
        name, [&](fs_node* node, char* n) { return node->set_attributes(n, values, mask); });
}

err_t fs_make_dir(const char* name) {
    return through_node(name, [&](fs_node* node, char* n) { return node->make_dir(n); });
}

err_t fs_volume_info(const char* name, volume_info* info) {
    return through_node(name, [&](fs_node* node, char* n) { return node->volume(n, info); });
}

err_t fs_check_path(const char* name) {
    return through_node(name, [&](fs_node* node, char* n) { return node->check_path(n); });
}

err_t fs_set_default_path(const char* name) {
    const err_t r = through_node(name, [&](fs_node* node, char* n) { return node->check_path(n); });
    if (r < 0) return r;
    // Prefix, drive and directory; the name and extension are dropped.
    uint16_t len =
        static_cast<uint16_t>(fs_name_parts.prefix + fs_name_parts.drive + fs_name_parts.dir);
    if (len > sizeof fs_default_path - 1) len = sizeof fs_default_path - 1;
    buf_copy(fs_default_path, fs_full_name, len);
    fs_default_path[len] = '\0';
    return 0;
}

err_t fs_system_info(const char* name, fs_system_info_record* info) {
    return through_node(name, [&](fs_node* node, char*) { return node->system_info(info); });
}

err_t fs_path_edit(const char* name, fs_name& out, uint16_t op, const char* arg) {
    fs_name edited = {};
    const char* prefix = nullptr;
    const err_t r = through_node(name, [&](fs_node* node, char* n) {
        prefix = node->prefix;
        return node->path_edit(n, edited, op, arg);
    });
    if (r < 0) return r;
    edited[sizeof edited - 1] = '\0';
    str_copy(out, sizeof out, prefix);
    str_append(out, sizeof out, edited);
    return 0;
}

err_t fs_set_time(const char* name, uint32_t time) {
    return through_node(name, [&](fs_node* node, char* n) { return node->set_time(n, time); });
}

err_t fs_get_default_path(fs_name& out) {
    str_copy(out, sizeof out, fs_default_path);
    return 0;
}
