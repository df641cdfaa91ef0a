// Files for vexdb: descriptors that close themselves, buffered reading and
// writing, standard output, and outputs that appear under their name only
// when complete. Every host call goes through host.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "outcome.h"

// "-" names standard input or output.
inline bool is_standard(const std::string& path) {
    return path == "-";
}
// The name a path goes by in messages: "-" as "(standard input)" for an
// input, "(standard output)" for an output.
std::string shown_name(const std::string& path);
std::string shown_output_name(const std::string& path);

class unique_fd {
  public:
    unique_fd() = default;
    explicit unique_fd(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
    unique_fd(unique_fd&& o) noexcept : fd_(o.fd_), owned_(o.owned_) { o.fd_ = -1; }
    unique_fd& operator=(unique_fd&& o) noexcept;
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd() { reset(); }
    int get() const { return fd_; }
    void reset();
    // Gives up the descriptor without closing it.
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

  private:
    int fd_ = -1;
    bool owned_ = true;
};

// Opens a file (or standard input) for reading.
outcome open_input(const std::string& path, unique_fd& fd);
// The size of a regular file, 0 when it has none (a pipe, a terminal).
uint64_t file_size(int fd);
// True when both name the same existing file.
bool same_file(const std::string& a, const std::string& b);

// Which regular file a descriptor or path is, to tell an output from the
// inputs; anything else (a pipe, a terminal, nothing) is no file here.
struct file_id {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    static file_id of(const struct stat& st);
    bool same(const file_id& o) const { return known && o.known && dev == o.dev && ino == o.ino; }
};
file_id id_of_fd(int fd);
file_id id_of_path(const std::string& path);

// Where an output path leads once its symbolic links are followed: the
// last name of the chain, and what is there. A chain through /proc (such
// as /dev/stdout or /dev/fd/N) is not followed by hand: the kernel's links
// there lead to open files, not names.
struct output_target {
    std::string path;    // the final name (path itself when it is no link)
    bool exists = false; // something is there (st holds its status)
    bool magic = false;  // the chain runs through /proc
    struct stat st = {};
};
outcome find_output_target(const std::string& path, output_target& t);
// The failure that making an output at path would meet first (a folder, a
// missing folder, a name too long, no write permission), found without
// making or opening anything; none when it looks writable.
outcome check_output_place(const std::string& path);
// The folder part of a path, "" or ending in '/'.
std::string folder_of(const std::string& path);

// Text for standard output, written at once. The first failure is kept and
// later text dropped; see standard_output_failed().
void put_standard_output(std::string_view text);
// After a run: true when writing standard output failed, reported once as
// "vexdb: standard output: reason".
bool standard_output_failed();
// Text for standard error, written at once; a failure changes nothing.
void put_standard_error(std::string_view text);

// Reads through a buffer; records and rows are looked at where they lie.
class byte_reader {
  public:
    explicit byte_reader(int fd, size_t size = 1 << 20) : fd_(fd), buf_(size) {}
    // Makes at least want bytes available unless the input ends first (or
    // a read fails: see failed()); returns the bytes available.
    size_t fill(size_t want);
    size_t available() const { return end_ - pos_; }
    const uint8_t* data() const { return buf_.data() + pos_; }
    void consume(size_t n) {
        pos_ += n;
        offset_ += n;
    }
    uint64_t offset() const { return offset_; } // bytes consumed so far
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

  private:
    int fd_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0, end_ = 0;
    uint64_t offset_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

class output_file;

// Writes through a buffer; the first failure is kept and later writes are
// dropped.
class byte_writer {
  public:
    explicit byte_writer(int fd, size_t size = 1 << 18)
        : fd_(fd), buf_(new char[size]), cap_(size) {}
    // Writes an output, telling it of every write (output_file::wrote).
    explicit byte_writer(output_file& out, size_t size = 1 << 18);
    void put(const void* bytes, size_t n);
    void put(char c) {
        if (len_ == cap_) flush();
        buf_[len_++] = c;
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    // Room for n more bytes: write them at the place returned, then commit
    // the place just past what was written. The buffer grows when n
    // exceeds it, so callers need no path of their own for big pieces.
    char* room(size_t n) {
        if (len_ + n > cap_) {
            flush();
            if (n > cap_) {
                cap_ = n;
                buf_.reset(new char[n]);
            }
        }
        return buf_.get() + len_;
    }
    void commit(char* end) { len_ = static_cast<size_t>(end - buf_.get()); }
    bool flush(); // false once a write has failed
    int error() const { return error_; }

  private:
    bool write_all(const char* bytes, size_t n);
    int fd_;
    std::unique_ptr<char[]> buf_;
    size_t cap_, len_ = 0;
    int error_ = 0;
    output_file* out_ = nullptr; // told of every write
};

// The message for a failed read or write: "cannot read: " or "cannot
// write: " and the reason.
std::string read_failure(const byte_reader& in);
std::string write_failure(const byte_writer& out);

// An output. A regular file (reached through any links) is written to a
// temporary file beside it, named .NAME.vexdb-XXXXXX, and renamed over it
// by commit(), with the old file's permission bits and, where the process
// may set them, its owner and group; dropped, with nothing left behind,
// when not committed. A device or a FIFO is opened and written as a
// shell's > would, and a file reached through /proc (/dev/stdout,
// /dev/fd/N) after what it holds; a regular file of more than one name
// (all of them see the new contents) and a regular file in a folder where
// no file can be made are written over in place, and cut where the new
// contents end at commit(). Standard output is written directly.
class output_file {
  public:
    output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();
    // Checks the place and makes ready to write, before any input is read:
    // a folder, a missing folder, a name too long or a file without write
    // permission fail here. Nothing is changed yet but the new temporary.
    // only_files (such as "a workbook"): what is written must go to a
    // temporary file and be renamed into place: anything but a regular
    // file or nothing is refused, and nothing is written in place.
    outcome create(const std::string& path, const char* only_files = nullptr);
    // The temporary file's path; empty when the output is written directly.
    const std::string& temp_path() const { return temp_; }
    int fd() const { return fd_.get(); }
    // Whether this output would write over the file f.
    bool writes_over(const file_id& f) const { return id_.same(f); }
    // The name for messages: the path, or "standard output".
    std::string name() const;
    // True when commit() syncs what was written (a temporary, or a
    // regular file written in place).
    bool synced() const { return in_place_regular_ || !temp_.empty(); }
    // Tells that n more bytes were written to fd(). What goes to a file
    // synced at commit is sent on to the disk every few megabytes
    // meanwhile, by a thread of the output's own, so that the work of
    // starting the writes overlaps the making of the rest and the sync
    // waits for little more than the last of it.
    void wrote(size_t n);
    // Syncs and closes; a temporary is renamed into place and its folder
    // synced.
    outcome commit();

  private:
    // open_file: a file reached through /proc, written after its contents.
    outcome open_in_place(const std::string& path, bool open_file);
    outcome keep_mode(int fd, const output_target& t);
    class writeback;
    std::string path_, final_, temp_;
    unique_fd fd_;
    file_id id_;
    bool in_place_regular_ = false;   // cut to the new contents and synced at commit()
    uint64_t written_ = 0, told_ = 0; // bytes written, and told to the writeback thread
    std::unique_ptr<writeback> writeback_;
};
