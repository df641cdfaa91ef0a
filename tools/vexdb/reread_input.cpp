/*
 * Makes an input readable more than once. open keeps the descriptor of a regular file that can
 * seek and notes its offset; anything else is drained into a nameless temporary file, which then
 * takes its place. rewind seeks back to the noted offset, so it needs an open that succeeded.
 */
#include "reread_input.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host.h"

namespace {

std::string temp_folder() {
    const char* t = std::getenv("TMPDIR");
    return t != nullptr && *t != '\0' ? t : "/tmp";
}

// A file in folder that no name leads to, gone when closed.
int unnamed_file(const std::string& folder) {
    int f = sys.open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only errors that can mean O_TMPFILE is not supported here lead on to a named file; others go
    // back with errno intact for the message.
    if (f >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return f;
    std::string name = folder + "/.vexdb-copy-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    f = sys.mkostemp(buf.data(), O_CLOEXEC);
    // Unlinked while open: the data lasts until the descriptor is closed.
    if (f >= 0) sys.unlink(buf.data());
    return f;
}

} // namespace

outcome reread_input::open(const std::string& path) {
    path_ = path;
    unique_fd in;
    if (auto e = open_input(path, in)) return e;
    struct stat st;
    if (sys.fstat(in.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The offset may not be 0 if the descriptor was already partly read.
        start_ = sys.lseek(in.get(), 0, SEEK_CUR);
        if (start_ >= 0) {
            fd_ = std::move(in);
            return {};
        }
    }
    std::string folder = temp_folder();
    unique_fd copy(unnamed_file(folder));
    if (copy.get() < 0)
        return fail(shown_name(path),
                    "cannot copy it to " + folder + " to read it twice: " + os_error());
    byte_reader reader(in.get());
    byte_writer writer(copy.get());
    while (reader.fill(1) > 0) {
        writer.put(reader.data(), reader.available());
        reader.consume(reader.available());
    }
    // The loop ends alike at the end of input and on a read error, so this tells them apart.
    if (reader.failed()) return fail(shown_name(path), read_failure(reader));
    if (!writer.flush())
        return fail(shown_name(path), "cannot copy it to " + folder + " to read it twice (" +
                                          write_failure(writer) + ")");
    fd_ = std::move(copy);
    copy_ = true;
    start_ = 0;
    // Writing left the copy's offset at its end.
    return rewind();
}

outcome reread_input::rewind() {
    if (sys.lseek(fd_.get(), start_, SEEK_SET) < 0)
        return fail(shown_name(path_), "cannot read again: " + os_error());
    return {};
}
