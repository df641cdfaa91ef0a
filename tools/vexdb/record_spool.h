// Records kept aside in an unlinked file beside the output until what goes
// before them (labels known only at the end) has been written.
#pragma once
#include <memory>
#include <string>

#include "file_io.h"
#include "outcome.h"

class record_spool {
  public:
    // A file in the output's folder (for standard output, in $TMPDIR or
    // /tmp) that no name leads to.
    outcome create(const std::string& output);
    byte_writer& writer() { return *writer_; }
    // Appends every byte kept to out; the problem names output.
    outcome copy_to(byte_writer& out, const std::string& output);

  private:
    unique_fd fd_;
    std::unique_ptr<byte_writer> writer_;
};
