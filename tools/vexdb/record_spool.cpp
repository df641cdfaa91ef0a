/*
 * Holds output in a temporary file until it can be copied to its destination. create must succeed
 * first, since it opens the file and the writer that copy_to flushes and reads back.
 */
#include "record_spool.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "host.h"

outcome record_spool::create(const std::string& output) {
    std::string dir;
    if (is_standard(output)) {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/";
    } else {
        // The spool goes beside the output: out/a.db gives out/, and a bare name gives the current
        // directory.
        size_t slash = output.rfind('/');
        dir = slash == std::string::npos ? "./" : output.substr(0, slash + 1);
    }
    std::string name = dir + ".vexdb-spool-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int f = sys.mkostemp(buf.data(), O_CLOEXEC);
    if (f < 0) return fail(shown_output_name(output), "cannot create: " + os_error());
    // With its name gone, the file vanishes when the descriptor closes, even after a crash.
    sys.unlink(buf.data());
    fd_ = unique_fd(f);
    writer_ = std::make_unique<byte_writer>(f);
    return {};
}

outcome record_spool::copy_to(byte_writer& out, const std::string& output) {
    std::string name = shown_output_name(output);
    // Buffered bytes must reach the file before the rewind, because writer and reader share one
    // file offset.
    if (!writer_->flush()) return fail(name, write_failure(*writer_));
    if (sys.lseek(fd_.get(), 0, SEEK_SET) != 0) return fail(name, "cannot read: " + os_error());
    byte_reader in(fd_.get());
    while (in.fill(1) > 0) {
        out.put(in.data(), in.available());
        in.consume(in.available());
    }
    if (in.failed()) return fail(name, read_failure(in));
    return {};
}
