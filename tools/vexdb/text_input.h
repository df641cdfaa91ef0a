// An input file's text as UTF-8 for the readers: its bytes as they are, or
// converted through iconv(3) from another encoding (named, or detected
// from the first 64 KB) on a second thread that feeds a pipe, so that the
// readers see one stream of UTF-8 and memory stays bounded.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "file_io.h"
#include "outcome.h"

struct decode_job;

class text_input {
  public:
    text_input();
    text_input(const text_input&) = delete;
    text_input& operator=(const text_input&) = delete;
    ~text_input();

    // Opens path ('-': standard input). encoding: empty for UTF-8 as it
    // stands, "auto" to detect it, or a name iconv knows. With lossy, bytes
    // that are not text in the encoding become U+FFFD instead of ending
    // the text.
    outcome open(const std::string& path, const std::string& encoding, bool lossy);
    // The UTF-8 text.
    byte_reader& reader() { return *reader_; }
    // What the text is read as: empty for UTF-8 as it stands, else the
    // encoding's name.
    const std::string& encoding() const { return encoding_; }
    // After the reader has met the end: why the text ended before the
    // file did (a read failure, bytes that are not text in the encoding).
    outcome finish();
    uint64_t size() const { return size_; }
    // Bytes of the file taken so far (the text's bytes when converted).
    uint64_t offset() const { return reader_ ? reader_->offset() : 0; }

  private:
    outcome start_decoding(const std::string& encoding, bool lossy);
    std::string name_;
    std::string encoding_;
    unique_fd fd_, pipe_in_;
    std::unique_ptr<byte_reader> raw_, reader_;
    std::unique_ptr<decode_job> job_;
    std::thread thread_;
    uint64_t size_ = 0;
};
