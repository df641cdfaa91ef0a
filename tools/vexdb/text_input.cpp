#include "text_input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <unistd.h>

#include "charset_guess.h"
#include "host.h"
#include "stop.h"

namespace {

constexpr size_t SAMPLE = 64 * 1024;      // what detection looks at
constexpr size_t UTF16_SAMPLE = 4 * 1024; // what tells the byte order of UTF-16
constexpr size_t CHUNK = 64 * 1024;       // what the decoding thread reads and writes at a time
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The bytes one character takes at least: what --lossy steps over.
size_t unit_of(const std::string& encoding) {
    std::string p = encoding_key(encoding);
    if (p.starts_with("UTF16") || p.starts_with("UCS2")) return 2;
    if (p.starts_with("UTF32") || p.starts_with("UCS4")) return 4;
    return 1;
}

std::string hex_bytes(std::string_view bytes) {
    const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += out.empty() ? "0x" : " 0x";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

// The decoding thread's side: the file's bytes through iconv into the
// pipe. It never reports anything itself; what went wrong waits here for
// finish().
struct decode_job {
    int in = -1;  // the file
    int out = -1; // the pipe's writing end, closed when the text ends
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    std::string encoding;
    bool lossy = false;
    std::string pending; // bytes taken from the file; pending[at, end) not yet converted
    size_t at = 0;
    bool ended = false;
    int read_error = 0;
    std::string fault;
    uint64_t fault_line = 0;
    uint64_t lines = 0; // line ends written so far
    bool cr = false;    // the last byte written was CR

    ~decode_job() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        if (out >= 0) sys.close(out);
    }
    void run();
    bool read_more();
    bool write(const char* bytes, size_t n);
    void stop(const std::string& what) {
        fault = what;
        fault_line = lines + (cr ? 1 : 0) + 1;
    }
};

// Waits for the file or for the reader to go; false when the reader has
// gone (its end of the pipe closed).
bool decode_job::read_more() {
    pollfd p[2] = {{in, POLLIN, 0}, {out, 0, 0}};
    while (sys.poll(p, 2, -1) < 0)
        if (errno != EINTR) break;
    if (p[1].revents & (POLLERR | POLLHUP)) return false;
    pending.erase(0, at);
    at = 0;
    size_t had = pending.size();
    pending.resize(had + CHUNK);
    ssize_t n;
    while ((n = sys.read(in, pending.data() + had, CHUNK)) < 0 && errno == EINTR) {
    }
    pending.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0) read_error = errno;
    if (n <= 0) ended = true;
    return true;
}

bool decode_job::write(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = bytes[i];
        if (c == '\n') {
            ++lines;
            cr = false;
        } else {
            if (cr) ++lines;
            cr = c == '\r';
        }
    }
    while (n > 0) {
        ssize_t w = sys.write(out, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false; // the reader has gone
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void decode_job::run() {
    std::string buf(CHUNK, '\0');
    bool need_more = false; // the bytes left end inside a character
    for (;;) {
        size_t left = pending.size() - at;
        if (!ended && (left < 4096 || need_more)) {
            if (!read_more()) break;
            need_more = false;
            continue;
        }
        char* dst = buf.data();
        size_t room = buf.size();
        if (left == 0) { // the end: shift states close
            iconv(cd, nullptr, nullptr, &dst, &room);
            write(buf.data(), static_cast<size_t>(dst - buf.data()));
            break;
        }
        char* src = pending.data() + at;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        int err = errno;
        at = static_cast<size_t>(src - pending.data());
        if (!write(buf.data(), static_cast<size_t>(dst - buf.data()))) break;
        if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
        if (err == EINVAL && !ended) {
            need_more = true;
            continue;
        }
        if (err != EINVAL && err != EILSEQ) {
            stop(std::strerror(err));
            break;
        }
        if (lossy) {
            if (!write(REPLACEMENT.data(), REPLACEMENT.size())) break;
            size_t skip = err == EINVAL ? left : unit_of(encoding);
            at += skip < left ? skip : left;
            continue;
        }
        if (err == EINVAL)
            stop("the text ends inside a character of " + encoding);
        else {
            size_t n = unit_of(encoding) < left ? unit_of(encoding) : left;
            std::string_view bad(pending.data() + at, n);
            stop((n == 1 ? "byte " : "bytes ") + hex_bytes(bad) + (n == 1 ? " is" : " are") +
                 " not " + encoding + " text");
        }
        break;
    }
    sys.close(out);
    out = -1;
}

text_input::text_input() = default;

text_input::~text_input() {
    // Closing the reading end ends a thread that waits to write, or to
    // read more of a file that is not at its end.
    reader_.reset();
    pipe_in_.reset();
    if (thread_.joinable()) thread_.join();
}

outcome text_input::open(const std::string& path, const std::string& encoding, bool lossy) {
    name_ = shown_name(path);
    if (auto e = open_input(path, fd_)) return e;
    size_ = file_size(fd_.get());
    raw_ = std::make_unique<byte_reader>(fd_.get());
    std::string plain = encoding_key(encoding);
    if (encoding.empty() || plain == "UTF8") {
        reader_ = std::move(raw_);
        return {};
    }
    // Only detection and the byte order of UTF-16 look ahead: a named
    // encoding is converted as the bytes come.
    size_t n = plain == "AUTO"    ? raw_->fill(SAMPLE)
               : plain == "UTF16" ? raw_->fill(UTF16_SAMPLE)
                                  : 0;
    if (raw_->failed()) return fail(name_, read_failure(*raw_));
    std::string_view sample(reinterpret_cast<const char*>(raw_->data()), n < SAMPLE ? n : SAMPLE);
    std::string chosen;
    if (plain == "AUTO") {
        chosen = guess_charset(sample, n < SAMPLE);
        if (chosen.empty())
            return fail(name_, "cannot tell the encoding from the first 64 KB; name it with "
                               "--input-encoding");
        encoding_ = chosen;
        if (chosen == "UTF-8") {
            reader_ = std::move(raw_);
            return {};
        }
    } else {
        chosen = utf16_with_order(encoding, sample);
        encoding_ = encoding;
    }
    return start_decoding(chosen, lossy);
}

outcome text_input::start_decoding(const std::string& encoding, bool lossy) {
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return fail(name_, "iconv does not know the encoding " + encoding +
                               "; name another with --input-encoding");
    int p[2];
    if (sys.pipe2(p, O_CLOEXEC) != 0) {
        iconv_close(cd);
        return fail(name_, "cannot read: " + os_error());
    }
    job_ = std::make_unique<decode_job>();
    job_->in = fd_.get();
    job_->out = p[1];
    job_->cd = cd;
    job_->encoding = encoding;
    job_->lossy = lossy;
    job_->pending.assign(reinterpret_cast<const char*>(raw_->data()), raw_->available());
    raw_->consume(raw_->available());
    pipe_in_ = unique_fd(p[0]);
    reader_ = std::make_unique<byte_reader>(p[0]);
    size_ = 0; // the text's length is not the file's
    // The thread takes no signal: they stay with the main thread, and a
    // write to a pipe whose reader has gone fails with EPIPE instead.
    thread_ = thread_without_signals([job = job_.get()] { job->run(); });
    return {};
}

outcome text_input::finish() {
    if (reader_ && reader_->failed()) return fail(name_, read_failure(*reader_));
    if (!job_) return {};
    if (thread_.joinable()) thread_.join();
    if (job_->read_error != 0)
        return fail(name_, "cannot read: " + std::string(std::strerror(job_->read_error)));
    if (!job_->fault.empty()) return fail(name_, job_->fault_line, job_->fault);
    return {};
}
