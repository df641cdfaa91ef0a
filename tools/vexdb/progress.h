// Progress of a long run on standard error, only when it is a terminal:
// rows, megabytes and the percentage where the size is known, refreshed a
// few times a second and cleared at the end.
#pragma once
#include <cstdint>

class progress {
  public:
    progress(bool wanted, uint64_t total_bytes);
    ~progress() { clear(); }
    progress(const progress&) = delete;
    progress& operator=(const progress&) = delete;
    void update(uint64_t rows, uint64_t bytes) {
        if (on_ && (++calls_ & 1023) == 0) show(rows, bytes);
    }
    void clear();

  private:
    void show(uint64_t rows, uint64_t bytes);
    bool on_;
    bool shown_ = false;
    uint64_t total_;
    uint64_t calls_ = 0;
    int64_t last_ms_ = 0;
};
