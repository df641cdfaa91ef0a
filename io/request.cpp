// Issuing requests and waiting for them. The request block and the status
// word live on the issuer's stack until the request is complete.
#include "io/io.h"

#include "io/sem.h"

void io_complete(io_request_block* rb, int16_t status) {
    *rb->status = status;
    io_signal();
}

int16_t io_forward(channel h, uint16_t type, int16_t* status, void* arg1, void* arg2) {
    io_request_block rb = {type, status, arg1, arg2};
    io_object* top = h->link;
    return top->handler(top, &rb);
}

int16_t io_issue(channel h, uint16_t type, int16_t* status, void* arg1, void* arg2) {
    const int16_t r = io_forward(h, type, status, arg1, arg2);
    // A handler that refuses at once leaves the completion to the issuer.
    if (r != 0) {
        *status = r;
        io_signal();
    }
    return r;
}

void io_wait(int16_t* status) {
    // The first poll takes this request's own signal; every further one took
    // a signal that belonged to someone else, and is given back.
    int16_t extra = -1;
    do {
        io_poll();
        ++extra;
    } while (*status == E_PENDING);
    if (extra != 0) sem_add(io_semaphore, extra);
}

err_t io_request(channel h, uint16_t type, void* arg1, void* arg2) {
    int16_t status = E_PENDING;
    io_issue(h, type, &status, arg1, arg2);
    io_wait(&status);
    return status;
}

err_t io_read(channel h, void* buf, uint16_t len) {
    // The count comes back as a positive error-code word.
    if (len > INT16_MAX) return E_BAD_ARGS;
    uint16_t count = len;
    const err_t status = io_request(h, req_read, buf, &count);
    if (status != 0) return status;
    return static_cast<err_t>(count > len ? len : count);
}

err_t io_write(channel h, const void* buf, uint16_t len) {
    uint16_t count = len;
    return io_request(h, req_write, const_cast<void*>(buf), &count);
}

err_t io_seek(channel h, uint16_t mode, int32_t* position) {
    uint16_t m = mode;
    return io_request(h, req_seek, &m, position);
}

err_t io_close(channel h) {
    if (!h) return 0;
    return io_request(h, req_close, nullptr, nullptr);
}
