#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string os_error() {
    return std::strerror(errno);
}

void report(const problem& p) {
    std::string line = "vexdb: ";
    if (!p.file.empty()) {
        line += p.file;
        if (p.line != 0) {
            line += ':';
            line += std::to_string(p.line);
        }
        line += ": ";
    }
    line += p.what + "\n";
    std::fputs(line.c_str(), stderr);
}

std::string shown_name(const std::string& path) {
    return is_standard(path) ? "(standard input)" : path;
}

std::string shown_output_name(const std::string& path) {
    return is_standard(path) ? "(standard output)" : path;
}

unique_fd& unique_fd::operator=(unique_fd&& o) noexcept {
    if (this != &o) {
        reset();
        fd_ = o.fd_;
        owned_ = o.owned_;
        o.fd_ = -1;
    }
    return *this;
}

void unique_fd::reset() {
    if (fd_ >= 0 && owned_) close(fd_);
    fd_ = -1;
}

outcome open_input(const std::string& path, unique_fd& fd) {
    if (is_standard(path)) {
        fd = unique_fd(STDIN_FILENO, false);
        return {};
    }
    int f = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0) return fail(path, "cannot open: " + os_error());
    fd = unique_fd(f);
    struct stat st;
    if (fstat(f, &st) == 0 && S_ISDIR(st.st_mode)) return fail(path, "is a folder");
    return {};
}

uint64_t file_size(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<uint64_t>(st.st_size);
}

bool same_file(const std::string& a, const std::string& b) {
    if (is_standard(a) || is_standard(b)) return false;
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

size_t byte_reader::fill(size_t want) {
    while (available() < want && !ended_) {
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        if (want > buf_.size()) buf_.resize(want);
        ssize_t n = read(fd_, buf_.data() + end_, buf_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno;
        if (n <= 0) {
            ended_ = true;
            break;
        }
        end_ += static_cast<size_t>(n);
    }
    return available();
}

void byte_writer::put(const void* bytes, size_t n) {
    if (len_ + n > cap_) flush();
    if (n >= cap_) {
        write_all(static_cast<const char*>(bytes), n); // too big for the buffer: straight through
        return;
    }
    std::memcpy(buf_.get() + len_, bytes, n);
    len_ += n;
}

bool byte_writer::write_all(const char* bytes, size_t n) {
    size_t done = 0;
    while (error_ == 0 && done < n) {
        ssize_t w = write(fd_, bytes + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0)
            error_ = errno;
        else
            done += static_cast<size_t>(w);
    }
    return error_ == 0;
}

bool byte_writer::flush() {
    bool ok = write_all(buf_.get(), len_);
    len_ = 0;
    return ok;
}

std::string read_failure(const byte_reader& in) {
    return "cannot read: " + std::string(std::strerror(in.error()));
}

std::string write_failure(const byte_writer& out) {
    return "cannot write: " + std::string(std::strerror(out.error()));
}

output_file::~output_file() {
    if (!temp_.empty()) unlink(temp_.c_str());
}

outcome output_file::create(const std::string& path) {
    path_ = path;
    if (is_standard(path)) {
        fd_ = unique_fd(STDOUT_FILENO, false);
        return {};
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string name = (dir == "." ? std::string("./") : dir) + ".vexdb-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int f = mkostemp(buf.data(), O_CLOEXEC);
    if (f < 0) return fail(path, "cannot create: " + os_error());
    temp_ = buf.data();
    fd_ = unique_fd(f);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(f, 0666 & ~mask);
    return {};
}

outcome output_file::commit() {
    if (temp_.empty()) return {};
    if (close(fd_.release()) != 0) return fail(path_, "cannot write: " + os_error());
    if (rename(temp_.c_str(), path_.c_str()) != 0)
        return fail(path_, "cannot create: " + os_error());
    temp_.clear();
    return {};
}
