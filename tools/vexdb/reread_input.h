// An input read more than once (a first read finds the types): a file is
// read again from where it started; standard input, a pipe or a device is
// copied first to an unnamed temporary file ($TMPDIR, else /tmp).
#pragma once
#include <string>
#include <sys/types.h>

#include "file_io.h"

class reread_input {
  public:
    // Opens the input, copying it when it cannot be read again.
    outcome open(const std::string& path);
    int fd() const { return fd_.get(); }
    bool is_copy() const { return copy_; }
    // Back to the start for the next read.
    outcome rewind();

  private:
    std::string path_;
    unique_fd fd_;
    off_t start_ = 0;
    bool copy_ = false;
};
