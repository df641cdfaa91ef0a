// The node list and name resolution: which filing system a name belongs
// to, and its driver's parsed form of the name in the shared full name.
#include "io/fs.h"

#include "runtime/str.h"

// Keeps a linked list of filing systems and turns a name into a node plus a full name. Lookups
// compare five-character prefixes; fs_resolve picks the node, whose parse slot then fills in the
// shared name and parts. The next resolution overwrites both, so a caller must use or copy them
// first, as fs_parse does.
fs_name fs_full_name = {};
name_parts fs_name_parts = {};
fs_name fs_default_path = {};
fs_node* fs_node_list = nullptr;

namespace {

constexpr uint16_t PREFIX_LEN = 5;

bool has_prefix(const char* name) {
    for (uint16_t i = 0; i < PREFIX_LEN; ++i) {
        // Stops at the terminator, so "LOC:" fails here and name[4] is never read past the end.
        if (name[i] == '\0') return false;
    }
    return name[3] == ':' && name[4] == ':';
}

} // namespace

err_t fs_find(const char* name, fs_node** found) {
    if (!has_prefix(name)) return 1;
    for (fs_node* n = fs_node_list; n; n = n->next) {
        if (buf_compare_fold(name, PREFIX_LEN, n->prefix, PREFIX_LEN) == 0) {
            if (found) *found = n;
            return 0;
        }
    }
    return E_NO_FILING_SYSTEM;
}

err_t fs_add(fs_node* node) {
    if (fs_find(node->prefix, nullptr) == 0) return E_EXISTS;
    node->next = fs_node_list;
    fs_node_list = node;
    // The node is already linked, so the callback can find it.
    if (node->install) node->install();
    return 0;
}

err_t fs_remove(const char* three_letters) {
    char prefix[PREFIX_LEN + 1];
    // Size 4 keeps three letters: "LOCAL" becomes "LOC", then "LOC::".
    str_copy(prefix, 4, three_letters);
    str_append(prefix, sizeof prefix, "::");
    fs_node* node = nullptr;
    if (fs_find(prefix, &node) != 0) return E_NOT_FOUND;
    if (node->remove) {
        const err_t r = node->remove();
        // A negative code keeps the node installed.
        if (r < 0) return r;
    }
    for (fs_node** link = &fs_node_list; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            break;
        }
    }
    return 0;
}

err_t fs_resolve(const char* name, const char* def, fs_node** chosen) {
    fs_node* node = nullptr;
    err_t r = fs_find(name, &node);
    if (r < 0) return r;
    if (r == 0) {
        name += PREFIX_LEN;
    } else {
        if (def) {
            r = fs_find(def, &node);
            if (r < 0) return r;
        }
        // r is still 1 when def is null or has no prefix.
        if (r != 0) {
            r = fs_find(fs_default_path, &node);
            if (r < 0) return r;
            // A default path without a prefix designates no filing system.
            if (r != 0) return E_NO_FILING_SYSTEM;
        }
    }
    if (def && fs_find(def, nullptr) == 0) def += PREFIX_LEN;

    fs_node* path_node = nullptr;
    const char* path = nullptr;
    // The driver gets the default path only if it is its own; otherwise path stays null.
    if (fs_find(fs_default_path, &path_node) == 0 && path_node == node) {
        path = fs_default_path + PREFIX_LEN;
    }

    str_copy(fs_full_name, sizeof fs_full_name, node->prefix);
    fs_name_parts.prefix = PREFIX_LEN;
    if (chosen) *chosen = node;
    return node->parse(name, def, path, fs_full_name + PREFIX_LEN, &fs_name_parts);
}

err_t fs_parse(const char* name, const char* def, fs_name& out, name_parts* parts) {
    const err_t r = fs_resolve(name, def, nullptr);
    // On failure out and parts stay untouched, though the shared name may have changed.
    if (r < 0) return r;
    if (parts) *parts = fs_name_parts;
    buf_copy(out, fs_full_name, sizeof fs_full_name);
    return 0;
}
