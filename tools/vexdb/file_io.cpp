#include "file_io.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host.h"
#include "stop.h"

namespace {

std::string error_text(int error) {
    return std::strerror(error);
}

// Writes all of text to fd; the errno of the first failure, 0 on success.
int write_fully(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = sys.write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR && stop_signal() == 0) continue;
        if (w < 0) return errno;
        done += static_cast<size_t>(w);
    }
    return 0;
}

int standard_output_error = 0;
bool standard_output_reported = false;

// The longest host name: a temporary's name must fit it too.
constexpr size_t NAME_MAX_BYTES = 255;
constexpr const char TEMP_SUFFIX[] = ".vexdb-XXXXXX";

// ".NAME.vexdb-XXXXXX" for the file name, NAME cut (at a UTF-8 character)
// so that the whole fits a host name.
std::string temp_name(const std::string& name) {
    size_t room = NAME_MAX_BYTES - 1 - (sizeof TEMP_SUFFIX - 1);
    std::string kept = name;
    if (kept.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80)
            --cut;
        kept.resize(cut);
    }
    return "." + kept + TEMP_SUFFIX;
}

// True for a path that can only name a folder: "x/", ".", "..", "x/..".
bool names_folder(const std::string& path) {
    if (path.ends_with('/')) return true;
    std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    return last == "." || last == "..";
}

// The device of /proc, where the kernel's links to open files live.
bool in_proc(const struct stat& link) {
    struct stat proc;
    return sys.lstat("/proc", &proc) == 0 && proc.st_dev == link.st_dev;
}

} // namespace

std::string os_error() {
    return std::strerror(errno);
}

void put_standard_error(std::string_view text) {
    write_fully(STDERR_FILENO, text);
}

void report(const problem& p) {
    // A run ended by a signal says nothing more: the signal is the news.
    if (stop_signal() != 0) return;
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
    put_standard_error(line);
}

void tell(const std::string& file, const std::string& what) {
    report(fail(file, what));
}

void put_standard_output(std::string_view text) {
    // A run ended by a signal writes nothing more.
    if (standard_output_error == 0 && stop_signal() == 0)
        standard_output_error = write_fully(STDOUT_FILENO, text);
}

bool standard_output_failed() {
    if (standard_output_error == 0) return false;
    if (!standard_output_reported)
        report(fail("standard output", error_text(standard_output_error)));
    standard_output_reported = true;
    return true;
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
    if (fd_ >= 0 && owned_) sys.close(fd_);
    fd_ = -1;
}

outcome open_input(const std::string& path, unique_fd& fd) {
    if (is_standard(path)) {
        fd = unique_fd(STDIN_FILENO, false);
        return {};
    }
    int f = sys.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (f < 0) return fail(path, "cannot open: " + os_error());
    fd = unique_fd(f);
    struct stat st;
    if (sys.fstat(f, &st) == 0 && S_ISDIR(st.st_mode)) return fail(path, "is a folder");
    return {};
}

uint64_t file_size(int fd) {
    struct stat st;
    if (sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<uint64_t>(st.st_size);
}

bool same_file(const std::string& a, const std::string& b) {
    if (is_standard(a) || is_standard(b)) return false;
    return id_of_path(a).same(id_of_path(b));
}

file_id file_id::of(const struct stat& st) {
    file_id f;
    f.known = S_ISREG(st.st_mode);
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    return f;
}

file_id id_of_fd(int fd) {
    struct stat st;
    return sys.fstat(fd, &st) == 0 ? file_id::of(st) : file_id{};
}

file_id id_of_path(const std::string& path) {
    struct stat st;
    return !path.empty() && sys.stat(path.c_str(), &st) == 0 ? file_id::of(st) : file_id{};
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

outcome find_output_target(const std::string& path, output_target& t) {
    constexpr int MOST_LINKS = 40; // as the kernel follows them
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat st;
        if (sys.lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) return fail(path, "cannot create: " + os_error());
            t.path = at;
            return {};
        }
        if (!S_ISLNK(st.st_mode)) {
            t.path = at;
            t.exists = true;
            t.st = st;
            return {};
        }
        if (in_proc(st)) {
            t.magic = true;
            t.path = path;
            t.exists = sys.stat(path.c_str(), &t.st) == 0;
            return {};
        }
        if (links == MOST_LINKS) return fail(path, "cannot create: " + error_text(ELOOP));
        std::vector<char> buf(4096);
        ssize_t n;
        while ((n = sys.readlink(at.c_str(), buf.data(), buf.size())) >= 0 &&
               static_cast<size_t>(n) == buf.size())
            buf.resize(buf.size() * 2);
        if (n < 0) return fail(path, "cannot create: " + os_error());
        std::string target(buf.data(), static_cast<size_t>(n));
        at = target.starts_with('/') ? target : folder_of(at) + target;
    }
}

outcome check_output_place(const std::string& path) {
    if (is_standard(path)) return {};
    if (names_folder(path)) return fail(path, "names a folder; name a file to write");
    output_target t;
    if (auto e = find_output_target(path, t)) return e;
    if (t.exists && S_ISDIR(t.st.st_mode)) return fail(path, "is a folder; name a file to write");
    if (t.magic || (t.exists && !S_ISREG(t.st.st_mode))) return {};
    if (t.exists && sys.access(t.path.c_str(), W_OK) != 0)
        return fail(path, "cannot write: " + os_error());
    std::string folder = folder_of(t.path);
    if (!t.exists && sys.access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
        return fail(path, "cannot create: " + os_error());
    return {};
}

size_t byte_reader::fill(size_t want) {
    while (available() < want && !ended_) {
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        if (want > buf_.size()) buf_.resize(want);
        ssize_t n = stop_signal() != 0 ? (errno = EINTR, -1)
                                       : sys.read(fd_, buf_.data() + end_, buf_.size() - end_);
        if (n < 0 && errno == EINTR && stop_signal() == 0) continue;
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

byte_writer::byte_writer(output_file& out, size_t size) : byte_writer(out.fd(), size) {
    out_ = &out;
}

bool byte_writer::write_all(const char* bytes, size_t n) {
    if (error_ == 0 && n > 0 && stop_signal() != 0) error_ = EINTR;
    if (error_ == 0) error_ = write_fully(fd_, std::string_view(bytes, n));
    if (error_ == 0 && out_) out_->wrote(n);
    return error_ == 0;
}

bool byte_writer::flush() {
    bool ok = write_all(buf_.get(), len_);
    len_ = 0;
    return ok;
}

std::string read_failure(const byte_reader& in) {
    return "cannot read: " + error_text(in.error());
}

std::string write_failure(const byte_writer& out) {
    return "cannot write: " + error_text(out.error());
}

namespace {
// How much is written before it is sent on to the disk: small enough that
// the disk works while the rest is made, big enough that the calls cost
// little.
constexpr uint64_t SEND_ON_STEP = 2 << 20;
} // namespace

// Starts the writeback of what was written so far, from a thread of its
// own: in the kernel that is the work of placing the blocks and queuing
// the writes, which would otherwise fall to the sync at the end.
class output_file::writeback {
  public:
    explicit writeback(int fd) : fd_(fd), thread_(thread_without_signals([this] { run(); })) {}
    // Ends the thread once it has sent what it was told of.
    ~writeback() {
        {
            std::lock_guard<std::mutex> hold(m_);
            done_ = true;
        }
        more_.notify_one();
        thread_.join();
    }
    // The first written bytes of the file, to be sent on.
    void send_up_to(uint64_t written) {
        {
            std::lock_guard<std::mutex> hold(m_);
            written_ = written;
        }
        more_.notify_one();
    }

  private:
    void run() {
        uint64_t sent = 0;
        std::unique_lock<std::mutex> hold(m_);
        for (;;) {
            more_.wait(hold, [&] { return done_ || written_ > sent; });
            if (written_ == sent) return;
            uint64_t upto = written_;
            hold.unlock();
            // Only a hint: a failure of the writeback itself is told by
            // the sync.
            sys.start_writeback(fd_, static_cast<off_t>(sent), static_cast<off_t>(upto - sent));
            sent = upto;
            hold.lock();
        }
    }
    int fd_;
    std::mutex m_;
    std::condition_variable more_;
    uint64_t written_ = 0; // guarded by m_, as done_
    bool done_ = false;
    std::thread thread_;
};

void output_file::wrote(size_t n) {
    written_ += n;
    if (!synced() || written_ - told_ < SEND_ON_STEP) return;
    if (!writeback_) writeback_ = std::make_unique<writeback>(fd_.get());
    writeback_->send_up_to(written_);
    told_ = written_;
}

output_file::output_file() = default;

output_file::~output_file() {
    writeback_.reset();
    fd_.reset();
    if (!temp_.empty()) sys.unlink(temp_.c_str());
}

std::string output_file::name() const {
    return is_standard(path_) ? "standard output" : path_;
}

outcome output_file::open_in_place(const std::string& path, bool open_file) {
    // An open file reached through /proc is written after what it holds,
    // as a shell writes to /dev/stdout or /dev/fd/N: through the same file,
    // emptied by nothing.
    int f = sys.open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (open_file ? O_APPEND : 0), 0);
    if (f < 0) return fail(path_, "cannot write: " + os_error());
    fd_ = unique_fd(f);
    struct stat st;
    if (sys.fstat(f, &st) != 0) return fail(path_, "cannot write: " + os_error());
    id_ = file_id::of(st);
    in_place_regular_ = S_ISREG(st.st_mode) && !open_file;
    return {};
}

outcome output_file::keep_mode(int fd, const output_target& t) {
    if (!t.exists) {
        mode_t mask = sys.umask(0);
        sys.umask(mask);
        if (sys.fchmod(fd, 0666 & ~mask) != 0)
            return fail(path_, "cannot set the permissions: " + os_error());
        return {};
    }
    // The owner first: a change of owner drops the set-ID bits. Where the
    // owner cannot be kept, the group may still be.
    if (sys.fchown(fd, t.st.st_uid, t.st.st_gid) != 0 &&
        sys.fchown(fd, static_cast<uid_t>(-1), t.st.st_gid) != 0) {
        // The new file stays the process's own, as a copy would be.
    }
    if (sys.fchmod(fd, t.st.st_mode & 07777) != 0)
        return fail(path_, "cannot set the permissions: " + os_error());
    return {};
}

outcome output_file::create(const std::string& path, const char* only_files) {
    path_ = path;
    if (is_standard(path)) {
        fd_ = unique_fd(STDOUT_FILENO, false);
        id_ = id_of_fd(STDOUT_FILENO);
        return {};
    }
    if (path.empty()) return fail("", "the output has an empty name");
    if (names_folder(path)) return fail(path, "names a folder; name a file to write");
    output_target t;
    if (auto e = find_output_target(path, t)) return e;
    if (t.exists && S_ISDIR(t.st.st_mode)) return fail(path, "is a folder; name a file to write");
    if (only_files && (t.magic || (t.exists && !S_ISREG(t.st.st_mode))))
        return fail(path, "is not a regular file, as " + std::string(only_files) + " must be");
    if (t.magic || (t.exists && !S_ISREG(t.st.st_mode))) return open_in_place(path, t.magic);
    final_ = t.path;
    if (t.exists) {
        // Refused as > would refuse it, though the folder may allow a rename.
        if (sys.access(final_.c_str(), W_OK) != 0) return fail(path, "cannot write: " + os_error());
        id_ = file_id::of(t.st);
        if (t.st.st_nlink > 1 && !only_files) return open_in_place(final_, false);
    }
    size_t slash = final_.rfind('/');
    std::string name = temp_name(slash == std::string::npos ? final_ : final_.substr(slash + 1));
    std::string temp = folder_of(final_) + name;
    std::vector<char> buf(temp.begin(), temp.end());
    buf.push_back('\0');
    int f = sys.mkostemp(buf.data(), O_CLOEXEC);
    if (f < 0) {
        int error = errno;
        // No file can be made in the folder, but the file may be written.
        if (t.exists && !only_files && (error == EACCES || error == EPERM))
            return open_in_place(final_, false);
        return fail(path, "cannot create: " + error_text(error));
    }
    temp_ = buf.data();
    fd_ = unique_fd(f);
    return keep_mode(f, t);
}

outcome output_file::commit() {
    if (path_.empty() || is_standard(path_)) return {}; // never created, or standard output
    // A stop signal before the rename: the old file stays.
    if (stop_signal() != 0) return fail(path_, "stopped");
    // A file written over in place ends where the new contents end.
    if (in_place_regular_) {
        off_t end = sys.lseek(fd_.get(), 0, SEEK_CUR);
        if (end < 0 || sys.ftruncate(fd_.get(), end) != 0)
            return fail(path_, "cannot write: " + os_error());
    }
    writeback_.reset();
    if (synced() && sys.fsync(fd_.get()) != 0) return fail(path_, "cannot write: " + os_error());
    if (sys.close(fd_.release()) != 0) return fail(path_, "cannot write: " + os_error());
    if (temp_.empty()) return {};
    if (sys.rename(temp_.c_str(), final_.c_str()) != 0)
        return fail(path_, "cannot put the output in place: " + os_error());
    temp_.clear();
    // The rename itself is safe only once the folder is on the disk.
    std::string folder = folder_of(final_);
    unique_fd dir(
        sys.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.get() < 0 || (sys.fsync(dir.get()) != 0 && errno != EINVAL))
        return fail(path_, "cannot sync the folder: " + os_error());
    return {};
}
