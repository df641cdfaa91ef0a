// Host failures injected through the host table: the DOS error number of
// each errno, and device-level failures through the critical-error handler.
#include <fcntl.h>
#include <unistd.h>

#include "dos_fixture.h"
#include "localfs/hostcall.h"

namespace {

struct DosErrno : dos_test {
    void SetUp() override {
        dos_test::SetUp();
        write_file(at("data.txt"), "some data");
        // The record is static and outlives each test, so it is cleared here.
        calls() = {};
    }
    struct handler_calls {
        int count;
        uint16_t error_word;
        uint16_t status;
    };
    // The handlers are static functions without an object, so what they record has to live in a
    // static too.
    static handler_calls& calls() {
        static handler_calls c;
        return c;
    }
    // Records as the local device's handler does: code low, status high.
    static uint8_t recording_handler(uint16_t error_word, uint16_t status, uint8_t answer) {
        calls().count++;
        calls().error_word = error_word;
        calls().status = status;
        // Packs both words into one value, for example status 0x0802 with code 11 into 0x0802000B.
        // With code 0 the value is still not zero, because the status half carries the drive and
        // the flags.
        last_host_error = (uint32_t{status} << 16) | (error_word & 0xFF);
        return answer;
    }
    static uint8_t failing(uint16_t e, uint16_t s) {
        return recording_handler(e, s, DOS_CRIT_FAIL);
    }
    static uint8_t ignoring(uint16_t e, uint16_t s) {
        return recording_handler(e, s, DOS_CRIT_IGNORE);
    }
};

TEST_F(DosErrno, EachErrnoOnOpen) {
    struct {
        // Only EIO depends on the access: 30 is a read fault and 29 a write fault. An errno
        // without a DOS number becomes 0x1000 plus its value, so EINVAL, 22 on Linux, is 0x1016.
        int e;
        uint16_t read, write; // opening for reading, and for reading and writing
    } cases[] = {
        {ENOENT, 2, 2},
        {ENOTDIR, 3, 3},
        {ENAMETOOLONG, 3, 3},
        {ELOOP, 3, 3},
        {EACCES, 5, 5},
        {EPERM, 5, 5},
        {EISDIR, 5, 5},
        {EBUSY, 5, 5},
        {ETXTBSY, 5, 5},
        {ENOTEMPTY, 5, 5},
        {ENOSPC, 39, 39},
        {EEXIST, 80, 80},
        {EMFILE, 4, 4},
        {ENFILE, 4, 4},
        {ENOMEM, 8, 8},
        {EXDEV, 17, 17},
        {EBADF, 6, 6},
        {EROFS, 19, 19},
        {EIO, 30, 29},
        {ENXIO, 21, 21},
        {ENODEV, 21, 21},
        {ENOMEDIUM, 21, 21},
        {EINVAL, 0x1016, 0x1016},
        {EDQUOT, 39, 39},
        {EFBIG, 39, 39},
        {EAGAIN, 0x1000 + EAGAIN, 0x1000 + EAGAIN},
        {ENOMSG, 0x1000 + ENOMSG, 0x1000 + ENOMSG},
    };
    fail_open();
    for (const auto& c : cases) {
        injected_errno() = c.e;
        // A recognisable value, so that a write to the handle on a failed open is noticed.
        uint16_t h = 0x1234;
        EXPECT_EQ(dos_open("C:\\DATA.TXT", DOS_ACCESS_READ, 0, &h), c.read) << c.e;
        EXPECT_EQ(dos_open("C:\\DATA.TXT", DOS_ACCESS_READ_WRITE, 0, &h), c.write) << c.e;
        EXPECT_EQ(h, 0x1234) << "no handle on failure";
    }
}

TEST_F(DosErrno, MissingEntryOrMissingDirectory) {
    // The entry vanished between the lookup and the open: 2; its directory too: 3.
    make_dir("sub");
    write_file(at("sub/x.txt"), "");
    // The fakes capture nothing, so the path they work on is static.
    static std::string victim;
    victim = at("sub");
    // The lookup succeeds first, then the fake removes the file and reports ENOENT. The errno is
    // the same in both halves of the test, so 2 or 3 can only come from looking at the directory
    // afterwards.
    host.open = [](const char*, int, mode_t) -> int {
        unlink((victim + "/x.txt").c_str());
        errno = ENOENT;
        return -1;
    };
    uint16_t h = 0;
    EXPECT_EQ(dos_open("C:\\SUB\\X.TXT", 0, 0, &h), 2);
    host.open = [](const char*, int, mode_t) -> int {
        unlink((victim + "/x.txt").c_str());
        rmdir(victim.c_str());
        errno = ENOENT;
        return -1;
    };
    // The first half removed the file. It has to exist again, or the second open would fail in the
    // lookup and never reach the fake.
    write_file(at("sub/x.txt"), "");
    EXPECT_EQ(dos_open("C:\\SUB\\X.TXT", 0, 0, &h), 3);
}

TEST_F(DosErrno, ReadAndWriteFailures) {
    uint16_t h = 0;
    ASSERT_EQ(dos_open("C:\\DATA.TXT", DOS_ACCESS_READ_WRITE, 0, &h), 0);
    // A full disk is no error for a DOS write: ENOSPC, EDQUOT and EFBIG return 0, and the count of
    // 0 is what tells the caller. The same errno on a read gives 39.
    struct {
        int e;
        uint16_t read, write;
    } cases[] = {
        {EIO, 30, 29},
        {EROFS, 19, 19},
        {ENXIO, 21, 21},
        {EBADF, 6, 6},
        // An error without a DOS number of its own (EINTR is made again:
        // DosFiles.CallsThatASignalInterruptsAreMadeAgain).
        {EINVAL, 0x1000 + EINVAL, 0x1000 + EINVAL},
        {ENOSPC, 39, 0},
        {EDQUOT, 39, 0},
        {EFBIG, 39, 0},
    };
    fail_read();
    fail_write();
    for (const auto& c : cases) {
        injected_errno() = c.e;
        char buf[8];
        // Any value but 0 would do: it shows that a failing call clears the count.
        uint16_t n = 77;
        EXPECT_EQ(dos_read(h, buf, 8, &n), c.read) << c.e;
        EXPECT_EQ(n, 0) << c.e;
        n = 77;
        EXPECT_EQ(dos_write(h, "abc", 3, &n), c.write) << c.e;
        EXPECT_EQ(n, 0) << c.e;
    }
    // Puts the real calls back before the handle is closed and the file checked; its contents must
    // be untouched by the failed writes.
    host = saved;
    dos_close(h);
    EXPECT_EQ(read_file(at("data.txt")), "some data");
}

TEST_F(DosErrno, TranslatedByHostCall) {
    uint16_t h = 0;
    // code is what host_call returns and last the DOS number it leaves in last_host_error. Several
    // failures can share a general code, so the number keeps the detail: EINVAL gives -3 with
    // 0x1016, which error_text prints in hexadecimal as "[1016]".
    struct {
        int e;
        err_t code;
        uint32_t last;
    } cases[] = {
        {EROFS, -65, 19}, {ENOENT, -33, 2},     {EACCES, -39, 5},     {EMFILE, -10, 4},
        {EIO, -35, 30},   {ENOMEDIUM, -62, 21}, {EINVAL, -3, 0x1016},
    };
    fail_open();
    for (const auto& c : cases) {
        injected_errno() = c.e;
        EXPECT_EQ(host_call([&] { return dos_open("C:\\DATA.TXT", 0, 0, &h); }), c.code) << c.e;
        EXPECT_EQ(last_host_error, c.last) << c.e;
    }
    injected_errno() = EINVAL;
    host_call([&] { return dos_open("C:\\DATA.TXT", 0, 0, &h); });
    char text[80];
    error_text(text, sizeof text, -3);
    EXPECT_STREQ(text, "operating system error [1016]");
}

TEST_F(DosErrno, CriticalHandlerFailsDeviceLevelFailures) {
    dos_set_critical_handler(failing);
    uint16_t h = 0;
    ASSERT_EQ(dos_open("C:\\DATA.TXT", DOS_ACCESS_READ_WRITE, 0, &h), 0);
    // The code given to the handler is the DOS error less 19: write-protect 19 becomes 0, not
    // ready 21 becomes 2, write fault 29 becomes 10 and read fault 30 becomes 11. The result of
    // host_call follows from this recorded code.
    struct {
        int e;
        bool write;
        uint8_t code;
        err_t result;
    } cases[] = {
        {EROFS, true, 0, -39},  {EIO, true, 10, -34},   {EIO, false, 11, -35},
        {ENXIO, false, 2, -41}, {ENODEV, true, 2, -41}, {ENOMEDIUM, false, 2, -41},
    };
    fail_read();
    fail_write();
    for (const auto& c : cases) {
        injected_errno() = c.e;
        // Cleared for each case, so that a count of 1 means exactly one call to the handler for
        // one failure.
        calls() = {};
        char buf[4];
        uint16_t n = 0;
        err_t r = c.write ? host_call([&] { return dos_write(h, "ab", 2, &n); })
                          : host_call([&] { return dos_read(h, buf, 4, &n); });
        EXPECT_EQ(r, c.result) << c.e;
        EXPECT_EQ(last_host_error, c.code) << c.e;
        EXPECT_EQ(calls().count, 1) << c.e;
        EXPECT_EQ(calls().error_word & 0xFF, c.code) << c.e;
        // Drive C: in the low byte, the write flag, fail allowed.
        EXPECT_EQ(calls().status & 0xFF, 2) << c.e;
        EXPECT_EQ((calls().status & 0x0100) != 0, c.write) << c.e;
        EXPECT_NE(calls().status & 0x0800, 0) << c.e;
    }
    // Failures that are not device-level never reach the handler.
    injected_errno() = EACCES;
    calls() = {};
    char buf[4];
    uint16_t n = 0;
    EXPECT_EQ(dos_read(h, buf, 4, &n), 5);
    EXPECT_EQ(calls().count, 0);
    host = saved;
    dos_close(h);
}

TEST_F(DosErrno, CriticalHandlerSeesTheDrive) {
    dos_set_critical_handler(failing);
    injected_errno() = EROFS;
    fail_open();
    uint16_t h = 0;
    std::string name = "Z:";
    for (char ch : dir.path)
        name += ch == '/' ? '\\' : static_cast<char>(toupper(ch));
    name += "\\DATA.TXT";
    // 83 is the DOS error for a call failed by the critical-error handler. Called directly it is
    // seen as such; through host_call, the code the handler recorded decides, and the result is
    // -39.
    EXPECT_EQ(dos_create(name.c_str(), &h), 83);
    // The drive in the low byte counts from 0, so Z: is 25 and C: is 2.
    EXPECT_EQ(calls().status & 0xFF, 25);
    EXPECT_EQ(host_call([&] { return dos_create("C:\\NEW.TXT", &h); }), -39);
    EXPECT_EQ(calls().status & 0xFF, 2);
}

TEST_F(DosErrno, IgnoredFailuresSucceedAndOldHostsFindThem) {
    dos_set_critical_handler(ignoring);
    uint16_t h = 0;
    ASSERT_EQ(dos_open("C:\\DATA.TXT", DOS_ACCESS_READ_WRITE, 0, &h), 0);
    injected_errno() = EIO;
    fail_read();
    char buf[4];
    uint16_t n = 9;
    // The ignored failure looks like success, and only the count of 0 hints that nothing was read.
    EXPECT_EQ(dos_read(h, buf, 4, &n), 0);
    EXPECT_EQ(n, 0);
    // An old host cannot fail the call: host_call finds the recorded code.
    dos_set_version_major(2);
    // The same read with the same answer now gives an error, because with major version 2
    // host_call goes by what the handler recorded.
    EXPECT_EQ(host_call([&] { return dos_read(h, buf, 4, &n); }), -35);
    EXPECT_EQ(last_host_error, 11u);
    EXPECT_EQ(calls().status & 0x0800, 0) << "fail is not offered to an old host";
    injected_errno() = EROFS;
    fail_write();
    EXPECT_EQ(host_call([&] { return dos_write(h, "x", 1, &n); }), -39);
    // Write-protect is code 0, so a zero here does not mean success; the returned -39 has to be
    // checked.
    EXPECT_EQ(last_host_error, 0u);
    host = saved;
    dos_close(h);
}

TEST_F(DosErrno, WithoutAHandlerDeviceFailuresArePlainErrors) {
    uint16_t h = 0;
    ASSERT_EQ(dos_open("C:\\DATA.TXT", DOS_ACCESS_READ_WRITE, 0, &h), 0);
    fail_read();
    fail_write();
    char buf[4];
    uint16_t n = 0;
    injected_errno() = EROFS;
    // Without a handler the DOS number is translated directly: 19 gives -65, where the recorded
    // code gave -39. A missing medium gives -62 in place of -41, while EIO gives -34 and -35
    // either way.
    EXPECT_EQ(host_call([&] { return dos_write(h, "x", 1, &n); }), -65);
    injected_errno() = EIO;
    EXPECT_EQ(host_call([&] { return dos_write(h, "x", 1, &n); }), -34);
    EXPECT_EQ(host_call([&] { return dos_read(h, buf, 4, &n); }), -35);
    injected_errno() = ENOMEDIUM;
    EXPECT_EQ(host_call([&] { return dos_read(h, buf, 4, &n); }), -62);
    EXPECT_EQ(calls().count, 0);
    host = saved;
    dos_close(h);
}

TEST_F(DosErrno, FailuresOfTheOtherServices) {
    make_dir("sub");
    // Static so that the fakes, which capture nothing, can read them. Each holds the errno of its
    // own service, so a result cannot come from another call's failure.
    static int e_unlink, e_mkdir, e_rmdir, e_rename, e_statvfs;
    e_unlink = EROFS, e_mkdir = ENOSPC, e_rmdir = EBUSY, e_rename = EXDEV, e_statvfs = EIO;
    host.unlink = [](const char*) { return errno = e_unlink, -1; };
    host.mkdir = [](const char*, mode_t) { return errno = e_mkdir, -1; };
    host.rmdir = [](const char*) { return errno = e_rmdir, -1; };
    host.rename = [](const char*, const char*) { return errno = e_rename, -1; };
    host.statvfs = [](const char*, struct statvfs*) { return errno = e_statvfs, -1; };
    EXPECT_EQ(dos_delete("C:\\DATA.TXT"), 19);
    EXPECT_EQ(dos_mkdir("C:\\NEW"), 39) << "no room for a directory";
    EXPECT_EQ(dos_rmdir("C:\\SUB"), 5);
    // Both names are on C:, so 17 is the host's EXDEV passed on, not the comparison of drive
    // letters.
    EXPECT_EQ(dos_rename("C:\\DATA.TXT", "C:\\OTHER.TXT"), 17);
    uint16_t a, b, c, d;
    EXPECT_EQ(dos_disk_free(3, &a, &b, &c, &d), 30);
    // The installed fake reads the variable at each call, so changing it is enough. No directory
    // of that name exists, so 80 comes from the errno and not from a lookup.
    e_mkdir = EEXIST;
    EXPECT_EQ(dos_mkdir("C:\\NEW"), 80);
}

} // namespace
