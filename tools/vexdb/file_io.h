// Files for vexdb: descriptors that close themselves, buffered reading and
// writing, and outputs that appear under their name only when complete.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

// Writes through a buffer; the first failure is kept and later writes are
// dropped.
class byte_writer {
  public:
    explicit byte_writer(int fd, size_t size = 1 << 18)
        : fd_(fd), buf_(new char[size]), cap_(size) {}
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
};

// The message for a failed read or write: "cannot read: " or "cannot
// write: " and the reason.
std::string read_failure(const byte_reader& in);
std::string write_failure(const byte_writer& out);

// An output written to a temporary file beside its target and renamed into
// place by commit(); dropped, with nothing left behind, when not committed.
// Standard output is written directly.
class output_file {
  public:
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();
    outcome create(const std::string& path);
    int fd() const { return fd_.get(); }
    outcome commit();

  private:
    std::string path_, temp_;
    unique_fd fd_;
};
