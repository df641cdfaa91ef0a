/*
 * Does the work of two filing systems, a device and a layer in memory, finishing it before a
 * handler returns, so no request stays pending. Slot functions are templates on the address of
 * their fake_fs, because a slot is a plain function pointer and gets no state argument. Parse
 * notes the names it was given, the other slots note the resolved name and value, and the tests
 * read them from that fake_fs. The fixture resets this shared state and links both nodes before a
 * test, then unlinks them and compares the semaphore count.
 */
#include "fakes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/chartab.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

// Keeps a null pointer apart from an empty string in the recorded names; a std::string must not be
// built from null.
std::string str_or_null(const char* s) {
    return s ? s : "(null)";
}

struct split_name {
    std::string dir, name, ext;
};

// Cuts at the last backslash and then at the first dot after it, so \D\X.DBF gives \D\, X and
// .DBF, and A.B.C gives A and .B.C. A bare .txt has an empty name, and null gives three empty
// parts.
split_name split(const char* s) {
    split_name p;
    if (!s) return p;
    std::string all = s;
    size_t slash = all.rfind('\\');
    if (slash != std::string::npos) {
        p.dir = all.substr(0, slash + 1);
        all = all.substr(slash + 1);
    }
    size_t dot = all.find('.');
    p.name = all.substr(0, dot);
    if (dot != std::string::npos) p.ext = all.substr(dot);
    return p;
}

bool wild(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// Channels of the fake filing systems.
struct file_record {
    // Must stay first: the handler casts the io_object pointer back to the whole record.
    io_object head;
    fake_fs* fs;
    // Points at the value inside the map. Map entries do not move when others are added, so it
    // holds until files is cleared.
    std::string* data;
    uint32_t pos;
    uint16_t writable;
};

int16_t file_handler(io_object* self, io_request_block* rb) {
    auto* f = reinterpret_cast<file_record*>(self);
    switch (rb->type) {
    case req_read: {
        auto* count = static_cast<uint16_t*>(rb->arg2);
        if (f->pos >= f->data->size()) return E_EOF; // refused at once
        // A short read is no error: 64 bytes asked at position 8 of a 10-byte file give 2, and the
        // count is set to 2.
        uint32_t n = std::min<uint32_t>(*count, f->data->size() - f->pos);
        std::memcpy(rb->arg1, f->data->data() + f->pos, n);
        f->pos += n;
        *count = static_cast<uint16_t>(n);
        io_complete(rb, 0);
        return 0;
    }
    case req_write: {
        if (!f->writable) return E_READ_ONLY;
        auto* count = static_cast<uint16_t*>(rb->arg2);
        // Overwrites in place and grows the file at its end: 4 bytes written at position 3 of
        // ABCDE leave 7 bytes.
        f->data->replace(f->pos, *count, static_cast<const char*>(rb->arg1), *count);
        f->pos += *count;
        io_complete(rb, 0);
        return 0;
    }
    case req_seek: {
        auto* to = static_cast<int32_t*>(rb->arg2);
        if (*static_cast<uint16_t*>(rb->arg1) != seek_start || *to < 0) return E_BAD_ARGS;
        f->pos = static_cast<uint32_t>(*to);
        io_complete(rb, 0);
        return 0;
    }
    default:
        return io_default_handler(self, rb);
    }
}

// The low four bits of mode choose the action: 0 needs an existing file, 1 refuses one, 2 empties
// it and 4 makes up a name. Any action but 0 creates a missing file. The name is noted before the
// checks, so a refused open is seen too, and under action 4 slot_name keeps the name as it came
// in.
template <fake_fs* F> err_t fake_open(channel* handle, char* name, uint16_t mode) {
    F->last_slot = 0;
    F->slot_name = name;
    F->open_mode = mode;
    const uint16_t action = mode & 0x0F;
    if (action == 4) {
        // A generated name in the directory of the name, written in place.
        char* at = name + fs_name_parts.drive + fs_name_parts.dir;
        std::string gen = "TMP" + std::to_string(++F->unique_count) + ".$$$";
        // Needs fs_name_parts to describe this very name: with \WORK\X the directory is 6 long, so
        // TMP1.$$$ goes in at offset 6.
        str_copy(at, static_cast<uint16_t>(NAME_MAX_BYTES - 5 - (at - name)), gen.c_str());
    }
    auto it = F->files.find(name);
    if (action == 0 && it == F->files.end()) return E_NOT_FOUND;
    if (action == 1 && it != F->files.end()) return E_EXISTS;
    channel h = nullptr;
    const err_t r = channel_alloc(&h, sizeof(file_record), file_handler);
    if (r < 0) return r;
    // Creates a missing entry. It comes after the allocation, so that a failed one neither adds an
    // empty file nor clears an old one.
    std::string& data = F->files[name];
    if (action == 2) data.clear();
    auto* f = reinterpret_cast<file_record*>(h);
    f->fs = F;
    f->data = &data;
    f->writable = action != 0 || (mode & 0x0100);
    *handle = h;
    return 0;
}

// Both refusals come before out and parts are written, so a failed parse leaves them alone. Name f
// with default \D\X.DBF gives \D\F.DBF.
template <fake_fs* F>
err_t fake_parse(const char* name, const char* def, const char* path, char* out,
                 name_parts* parts) {
    F->parse_name = str_or_null(name);
    F->parse_def = str_or_null(def);
    F->parse_path = str_or_null(path);
    if (std::strchr(name, '|')) return E_BAD_NAME;
    split_name n = split(name), d = split(def), p = split(path);
    split_name r;
    r.dir = !n.dir.empty() ? n.dir : !d.dir.empty() ? d.dir : p.dir;
    r.name = !n.name.empty() ? n.name : d.name;
    r.ext = !n.ext.empty() ? n.ext : d.ext;
    std::string all = r.dir + r.name + r.ext;
    if (all.size() > NAME_MAX_BYTES - 6) return E_BAD_NAME;
    for (char& c : all)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::memcpy(out, all.c_str(), all.size() + 1);
    parts->drive = 0;
    parts->dir = static_cast<uint8_t>(r.dir.size());
    parts->name = static_cast<uint8_t>(r.name.size());
    parts->ext = static_cast<uint8_t>(r.ext.size());
    // 1 stands for a wildcard in either part, 2 for one in the name and 4 for one in the
    // extension: *.?X gives 7, *.TXT gives 3.
    parts->flags = static_cast<uint8_t>((wild(r.name) || wild(r.ext) ? 1 : 0) |
                                        (wild(r.name) ? 2 : 0) | (wild(r.ext) ? 4 : 0));
    return 0;
}

// Returns slot_result, so a test can make the slot fail. The empty default for arg wipes the value
// of an earlier call.
template <fake_fs* F> err_t record(int slot, const char* name, const std::string& arg = "") {
    F->last_slot = slot;
    F->slot_name = name;
    F->slot_arg = arg;
    return F->slot_result;
}

template <fake_fs* F> err_t fake_rename(const char* o, const char* w) {
    return record<F>(1, o, w);
}
template <fake_fs* F> err_t fake_delete(const char* n) {
    return record<F>(2, n);
}
template <fake_fs* F> err_t fake_info(const char* n, file_info* info) {
    // Uses find, not [], so that asking about a missing file does not create it.
    auto it = F->files.find(n);
    info->size = it == F->files.end() ? 0 : static_cast<uint32_t>(it->second.size());
    return record<F>(3, n);
}
template <fake_fs* F> err_t fake_set_attributes(const char* n, uint16_t v, uint16_t m) {
    return record<F>(4, n, std::to_string(v) + "/" + std::to_string(m));
}
template <fake_fs* F> err_t fake_make_dir(const char* n) {
    return record<F>(6, n);
}
template <fake_fs* F> err_t fake_volume(const char* n, volume_info* info) {
    info->version = 2;
    return record<F>(7, n);
}
// A directory part "\BAD\" does not exist.
template <fake_fs* F> err_t fake_check_path(const char* n) {
    // The slot_result that record returns is dropped: the answer depends on the name alone.
    record<F>(8, n);
    return std::strncmp(n, "\\BAD\\", 5) == 0 ? E_NO_DIRECTORY : 0;
}
template <fake_fs* F> err_t fake_system_info(fs_system_info_record* info) {
    F->last_slot = 9;
    info->words[0] = 2;
    info->words[1] = F == &tst_fs ? 1 : 7;
    info->words[2] = 0;
    return 0;
}
// Writes "EDIT(op,arg):" and the name.
template <fake_fs* F> err_t fake_path_edit(const char* n, char* out, uint16_t op, const char* arg) {
    err_t r = record<F>(10, n, arg ? arg : "(null)");
    std::string s = "EDIT(" + std::to_string(op) + "," + F->slot_arg + "):" + n;
    str_copy(out, NAME_MAX_BYTES, s.c_str());
    return r;
}
template <fake_fs* F> err_t fake_set_time(const char* n, uint32_t t) {
    return record<F>(11, n, std::to_string(t));
}

template <fake_fs* F> void fake_install() {
    ++F->installs;
}
template <fake_fs* F> err_t fake_remove() {
    ++F->removes;
    return F->remove_result;
}

// Takes the slot functions from one F, so the calls of a node end up in its own fake_fs. Fields
// not set here stay zero.
template <fake_fs* F> fs_node make_node(const char* prefix) {
    fs_node n = {};
    str_copy(n.prefix, sizeof n.prefix, prefix);
    n.install = fake_install<F>;
    n.remove = fake_remove<F>;
    n.open = fake_open<F>;
    n.rename = fake_rename<F>;
    n.remove_file = fake_delete<F>;
    n.info = fake_info<F>;
    n.set_attributes = fake_set_attributes<F>;
    n.parse = fake_parse<F>;
    n.make_dir = fake_make_dir<F>;
    n.volume = fake_volume<F>;
    n.check_path = fake_check_path<F>;
    n.system_info = fake_system_info<F>;
    n.path_edit = fake_path_edit<F>;
    n.set_time = fake_set_time<F>;
    return n;
}

// The device's channels.
struct tsd_record {
    io_object head;
    char text[NAME_MAX_BYTES + 4];
    uint16_t done;
};

// A channel gives its text in one read and E_EOF from then on. With a smaller count the rest is
// lost: a count of 4 yields just tsd: and then the end.
int16_t tsd_handler(io_object* self, io_request_block* rb) {
    auto* t = reinterpret_cast<tsd_record*>(self);
    if (rb->type != req_read) return io_default_handler(self, rb);
    if (t->done) return E_EOF;
    auto* count = static_cast<uint16_t*>(rb->arg2);
    uint16_t n = str_length(t->text);
    if (n > *count) n = *count;
    buf_copy(rb->arg1, t->text, n);
    *count = n;
    t->done = 1;
    io_complete(rb, 0);
    return 0;
}

err_t tsd_open(channel* handle, char* name, uint16_t) {
    tsd.opened = name;
    // The whole buffer is the device's to use.
    name[NAME_MAX_BYTES - 1] = '\0';
    if (tsd.open_result < 0) return tsd.open_result;
    channel h = nullptr;
    const err_t r = channel_alloc(&h, sizeof(tsd_record), tsd_handler);
    if (r < 0) return r;
    str_concat_list(reinterpret_cast<tsd_record*>(h)->text, sizeof(tsd_record::text),
                    {"tsd:", tsd.opened.c_str()});
    *handle = h;
    return 0;
}
void tsd_install() {
    ++tsd.installs;
}
void tsd_remove() {
    ++tsd.removes;
}

int16_t upper_handler(io_object* self, io_request_block* rb) {
    auto* layer = reinterpret_cast<upper_layer*>(self);
    ++layer->requests;
    switch (rb->type) {
    case req_read: {
        // The text must have arrived before it can be changed, so the read is a request of its
        // own, and rb is completed afterwards with its result.
        const err_t r = io_request(self, req_read, rb->arg1, rb->arg2);
        if (r == 0) {
            auto* p = static_cast<char*>(rb->arg1);
            const uint16_t n = *static_cast<uint16_t*>(rb->arg2);
            for (uint16_t i = 0; i < n; ++i)
                p[i] = upper_of(p[i]);
        }
        io_complete(rb, r);
        return 0;
    }
    case req_close: {
        // The object below is closed while self still holds the link to it; after mem_free just r
        // and rb are used.
        const err_t r = io_request(self, req_close, nullptr, nullptr);
        mem_free(self);
        io_complete(rb, r);
        return 0;
    }
    default:
        return self->link->handler(self->link, rb);
    }
}

} // namespace

void fake_fs::reset() {
    files.clear();
    parse_name = parse_def = parse_path = "";
    last_slot = -1;
    slot_name = slot_arg = "";
    open_mode = 0;
    slot_result = 0;
    installs = removes = 0;
    remove_result = 0;
    unique_count = 0;
}

// The address of a global is a constant, so it can be a template argument even in the object's own
// initialiser.
fake_fs tst_fs(make_node<&tst_fs>("TST::"));
fake_fs alt_fs(make_node<&alt_fs>("ALT::"));
fake_device_state tsd(device{nullptr, "TSD", tsd_install, tsd_remove, tsd_open});

// The block comes from mem_alloc because the close request gives it to mem_free. A new layer links
// to itself.
upper_layer* upper_layer_new() {
    auto* l = static_cast<upper_layer*>(mem_alloc(sizeof(upper_layer)));
    l->head.link = &l->head;
    l->head.handler = upper_handler;
    l->requests = 0;
    return l;
}

// An error other than E_EOF is put after the text read so far, as in abc<-38>, so one string
// comparison covers both. chunk must not exceed 256, the size of buf.
std::string read_all(channel h, uint16_t chunk) {
    std::string all;
    char buf[256];
    for (;;) {
        const err_t n = io_read(h, buf, chunk);
        if (n == E_EOF) return all;
        if (n < 0) return all + "<" + std::to_string(n) + ">";
        all.append(buf, static_cast<size_t>(n));
    }
}

std::string fs_text(const fs_name& name) {
    return std::string(name, strnlen(name, sizeof name));
}

void IoTest::SetUp() {
    // Created once and kept for later tests, so TearDown compares with the count found here, not
    // with zero.
    if (io_semaphore < 0) io_semaphore = sem_create(0);
    count_before = sem_value(io_semaphore);
    tst_fs.reset();
    alt_fs.reset();
    tsd.installs = tsd.removes = 0;
    tsd.opened = "";
    tsd.open_result = 0;
    // New nodes go to the front, so TST, added last, is found first. Adding also calls install,
    // which is why the counts are cleared afterwards.
    ASSERT_EQ(fs_add(&alt_fs.node), 0);
    ASSERT_EQ(fs_add(&tst_fs.node), 0);
    tst_fs.installs = alt_fs.installs = 0;
    buf_copy(saved_path, fs_default_path, sizeof saved_path);
    str_copy(fs_default_path, sizeof fs_default_path, "TST::\\WORK\\");
}

void IoTest::TearDown() {
    // A refusal left over from a test would keep the node in the list and make the next fs_add
    // fail with E_EXISTS.
    tst_fs.remove_result = alt_fs.remove_result = 0;
    fs_remove("TST");
    fs_remove("ALT");
    buf_copy(fs_default_path, saved_path, sizeof saved_path);
    // Every request made by the test has given back what it took.
    EXPECT_EQ(sem_value(io_semaphore), count_before);
}
