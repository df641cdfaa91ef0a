// File channels at the edges of the host: files too long for a channel,
// FIFOs and sockets, writes that run out of room (disk, quota, size limit).
// Real sparse files, FIFOs and sockets, a real tiny tmpfs and a real size
// limit where the machine allows, and the host table for the rest.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fixture.h"
#include "io/fs.h"
#include "support/host_limits.h"

namespace {

// Requests go in through the channel calls and the outcome is read back with host calls, so what
// the channel reports and what the disk holds are checked separately. Failures are staged by
// swapping entries of the shared host table for functions without captures, whose counters and
// errno values live in statics. An entry is swapped once the setup that needs the real one is
// done, and is put back from host_posix before steps that rely on it; whatever a test leaves
// swapped is undone by TearDown. The closing tests run out of room for real, one of them in a
// child process.
constexpr int64_t GiB = int64_t{1} << 30;

class HostFiles : public LocTest {
  protected:
    // ASSERT_TRUE returns from this helper only, so a test goes on after a failure here, with the
    // failure recorded.
    void sparse(const std::string& name, int64_t length) const {
        ASSERT_TRUE(limits::make_sparse(at(name), length))
            << "the file system takes no sparse file this long";
    }
};

// Counts the closes, so that a refused open is seen to leave nothing open.
int& closes() {
    static int n;
    return n;
}
// Sets the count to zero as well, so it must be called again before each open whose closes are to
// be counted. The real close still runs, and no descriptor stays open on the host.
void count_closes() {
    closes() = 0;
    host.close = [](int fd) {
        ++closes();
        return host_posix.close(fd);
    };
}

// 2 GiB is 2147483648, one more than INT32_MAX and so the first length refused. The others catch a
// length cut to 32 bits: 4 GiB less one would become -1, 4 GiB would look like an empty file and 5
// GiB like a valid file of 1 GiB.
TEST_F(HostFiles, FilesLongerThanAChannelCountsAreRefusedAtOpen) {
    const struct {
        const char* what;
        int64_t length;
    } lengths[] = {
        {"2 GiB", 2 * GiB}, {"3 GiB", 3 * GiB}, {"4 GiB less one", 4 * GiB - 1},
        {"4 GiB", 4 * GiB}, {"5 GiB", 5 * GiB},
    };
    for (const auto& l : lengths) {
        SCOPED_TRACE(l.what);
        sparse("BIG.TXT", l.length);
        for (uint16_t mode : {0x0000, 0x0010, 0x0020, 0x0100, 0x0103}) {
            count_closes();
            EXPECT_EQ(open_err("BIG.TXT", mode), E_OVERFLOW) << std::hex << mode;
            EXPECT_EQ(closes(), 1) << "the host file is closed again";
            host.close = host_posix.close;
        }
    }
    EXPECT_EQ(error_message(E_OVERFLOW), "Overflow");
}

// INT32_MAX is 2147483647, one byte short of the smallest length refused above. Mode 0x0103 starts
// at the end of the file, so the one-byte write would need position 2147483648. It must fail with
// neither the position nor the host file changed.
TEST_F(HostFiles, TheLongestFileAChannelCountsOpensAndTakesNoMore) {
    sparse("EDGE.BIN", INT32_MAX);
    channel h = open_ok("EDGE.BIN", 0x0103);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(seek(h, seek_current, 0), INT32_MAX);
    EXPECT_EQ(io_write(h, "x", 1), E_DISK_FULL) << "one more byte is past what the channel counts";
    EXPECT_EQ(seek(h, seek_current, 0), INT32_MAX);
    EXPECT_EQ(io_close(h), 0);
    struct stat st {};
    ASSERT_EQ(stat(at("EDGE.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, INT32_MAX);
}

TEST_F(HostFiles, AHostThatCannotGiveTheLengthIn32BitsIsNoPanic) {
    write_file(at("X.TXT"), "x");
    // Only the seek to the end lies, since that is where the length comes from; the other seeks
    // reach the real file. The one-byte file thus claims 6 GiB, which needs no large file on the
    // disk.
    host.lseek = [](int fd, off_t offset, int whence) -> off_t {
        if (whence == SEEK_END) return 6 * GiB;
        return host_posix.lseek(fd, offset, whence);
    };
    EXPECT_EQ(open_err("X.TXT", 0), E_OVERFLOW);
}

// On the host, a plain open of a FIFO for reading waits for a writer, and one for writing waits
// for a reader. Both situations are tried, because a refusal must not depend on whether someone
// holds the other end.
TEST_F(HostFiles, FifosAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(at("PIPE.TXT").c_str(), 0644), 0);
    for (bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "with a writer" : "without a writer");
        // Read and write: the FIFO then has a writer and a reader without waiting.
        int other = writer ? ::open(at("PIPE.TXT").c_str(), O_RDWR) : -1;
        for (uint16_t mode : {0x0000, 0x0010, 0x0020, 0x0100, 0x0102, 0x0103, 0x0112, 0x0122}) {
            alarm(10); // a regression would wait for ever
            EXPECT_EQ(open_err("PIPE.TXT", mode), E_INVALID_FILE) << std::hex << mode;
            // Cancels the pending alarm; otherwise its signal would end the whole test program
            // during a later test.
            alarm(0);
        }
        if (other >= 0) ::close(other);
    }
    struct stat st {};
    ASSERT_EQ(lstat(at("PIPE.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "a refused replace leaves the FIFO as it was";
    // Mode 0x0101 is kept out of the loop because its answer differs: the name being taken counts,
    // not what kind of file has it.
    EXPECT_EQ(open_err("PIPE.TXT", 0x0101), E_EXISTS) << "create of a name that is taken";
    EXPECT_EQ(error_message(E_INVALID_FILE), "Invalid file");
}

TEST_F(HostFiles, SocketsAreRefused) {
    // The socket's name is a file only once bound, and a Unix socket address holds roughly a
    // hundred bytes of path, which a long temporary folder can exceed.
    limits::bound_socket sock(at("SOCK.TXT"));
    if (sock.fd < 0) GTEST_SKIP() << "temporary folder too deep for a socket";
    for (uint16_t mode : {0x0000, 0x0020, 0x0100, 0x0102})
        EXPECT_EQ(open_err("SOCK.TXT", mode), E_INVALID_FILE) << std::hex << mode;
}

TEST_F(HostFiles, CharacterDevicesStillWork) {
    channel null = open_ok("Z:\\DEV\\NULL.", 0x0102);
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(io_write(null, "gone", 4), 0);
    EXPECT_EQ(io_close(null), 0);
    // On the host this device gives bytes without end. Getting E_EOF from the first read shows
    // that the channel stops at its own length, here zero, and does not wait for the host to
    // report an end.
    channel zero = open_ok("Z:\\DEV\\ZERO.", 0x0010);
    ASSERT_NE(zero, nullptr);
    char buf[16];
    EXPECT_EQ(io_read(zero, buf, sizeof buf), E_EOF) << "a device has no length: it reads as empty";
    EXPECT_EQ(io_close(zero), 0);
}

// --- Writes that run out of room, through the host table: the host takes
// half of the first write and refuses the rest with the errno given.

int& refusal() {
    static int e;
    return e;
}
int& host_writes() {
    static int n;
    return n;
}
// Rounding up makes the first part at least one byte: 6 gives 3, 4 gives 2 and 1 gives 1. Every
// later write fails until this is called again or host.write is put back. Call it after the test
// file is written and the channel is open, so that the write under test is the first one counted.
void half_then_refuse(int e) {
    refusal() = e;
    host_writes() = 0;
    host.write = [](int fd, const void* buf, size_t n) -> ssize_t {
        // Standard input, output and error pass through uncounted, so the test program's own
        // messages neither use up the half write nor get refused.
        if (fd <= 2) return host_posix.write(fd, buf, n);
        if (++host_writes() == 1) return host_posix.write(fd, buf, (n + 1) / 2);
        errno = refusal();
        return -1;
    };
}

// The host takes "REC", making the file 9 bytes long, and refuses "ORD". The channel then cuts the
// file back to 6 bytes and stays at position 6, so "NEXT" follows "HEADER" directly. The three
// errno values must all lead to this same undo.
TEST_F(HostFiles, AWriteThatRunsOutOfRoomLeavesNothingBehind) {
    for (int e : {ENOSPC, EDQUOT, EFBIG}) {
        SCOPED_TRACE(strerror(e));
        write_file(at("F.DBF"), "HEADER");
        channel h = open_ok("F.DBF", 0x0103);
        half_then_refuse(e);
        EXPECT_EQ(io_write(h, "RECORD", 6), E_DISK_FULL);
        EXPECT_EQ(host_writes(), 2) << "the rest was offered again, and refused";
        host.write = host_posix.write;
        EXPECT_EQ(read_file(at("F.DBF")), "HEADER") << "the part written was cut off again";
        EXPECT_EQ(seek(h, seek_current, 0), 6);
        EXPECT_EQ(io_write(h, "NEXT", 4), 0);
        EXPECT_EQ(io_close(h), 0);
        EXPECT_EQ(read_file(at("F.DBF")), "HEADERNEXT")
            << "the next write lands where the failed one began";
    }
}

// The cut goes back to where the write began, and only if the part written passed the old end.
// From 8, "ABC" makes 11 bytes, which are cut to 8, so the old bytes 8 and 9 are lost too. From 2,
// "AB" stays within the 10 bytes and remains in the file.
TEST_F(HostFiles, ARefusedWriteCutsOnlyWhatItAddedAtTheEnd) {
    const struct {
        const char* what;
        int32_t at;
        const char* bytes;
        const char* after;
    } cases[] = {
        // Half of "ABCDEF" overwrites 8 and 9 and adds one byte: all of it goes.
        {"over the end", 8, "ABCDEF", "01234567"},
        // Wholly inside: nothing was added, so nothing can be cut.
        {"inside", 2, "ABCD", "01AB456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(at("M.BIN"), "0123456789");
        channel h = open_ok("M.BIN", 0x0100);
        EXPECT_EQ(seek(h, seek_start, c.at), c.at);
        half_then_refuse(ENOSPC);
        EXPECT_EQ(io_write(h, c.bytes, static_cast<uint16_t>(strlen(c.bytes))), E_DISK_FULL);
        host.write = host_posix.write;
        // The position is checked first, because the seek to the end that reads the length moves
        // it.
        EXPECT_EQ(seek(h, seek_current, 0), c.at) << "the position stays where the write began";
        EXPECT_EQ(seek(h, seek_end, 0), static_cast<int32_t>(strlen(c.after)))
            << "the channel's length is the file's after the undo";
        EXPECT_EQ(seek(h, seek_start, 0), 0);
        EXPECT_EQ(read_rest(h), c.after) << "every byte the channel counts can be read";
        EXPECT_EQ(io_close(h), 0);
        EXPECT_EQ(read_file(at("M.BIN")), c.after);
    }
}

// With the cut refused, "AB" stays on the disk: the file has 6 bytes while the channel still
// stands at 4. The caller therefore gets E_WRITE_FAILED, since E_DISK_FULL would suggest that
// nothing was left behind. Closing does not trim the file either.
TEST_F(HostFiles, AnUndoThatFailsLeavesTheShortWriteReported) {
    write_file(at("U.BIN"), "HEAD");
    channel h = open_ok("U.BIN", 0x0103);
    half_then_refuse(ENOSPC);
    host.ftruncate = [](int, off_t) {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(io_write(h, "ABCD", 4), E_WRITE_FAILED) << "part of the write stayed";
    host.ftruncate = host_posix.ftruncate;
    host.write = host_posix.write;
    EXPECT_EQ(seek(h, seek_current, 0), 4) << "the channel did not count the short write";
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(read_file(at("U.BIN")), "HEADAB");
}

// EIO is not one of the errno values that mean no room, so no cut is tried even though ftruncate
// works here. The half "AB" stays after "HEAD".
TEST_F(HostFiles, AWriteStoppedForAnotherReasonKeepsItsPart) {
    write_file(at("S.BIN"), "HEAD");
    channel h = open_ok("S.BIN", 0x0103);
    half_then_refuse(EIO);
    EXPECT_EQ(io_write(h, "ABCD", 4), E_WRITE_FAILED);
    host.write = host_posix.write;
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(read_file(at("S.BIN")), "HEADAB");
}

// No room shows as a full disk wherever the host says so, not only on writes.
TEST_F(HostFiles, NoRoomIsADiskFullEverywhere) {
    // Static, so that the replacement functions below can read it without a capture, which a plain
    // function pointer could not carry.
    static int e;
    for (int no_room : {ENOSPC, EDQUOT}) {
        SCOPED_TRACE(strerror(no_room));
        e = no_room;
        write_file(at("OLD.BIN"), "0123");

        host.open = [](const char*, int, mode_t) {
            errno = e;
            return -1;
        };
        EXPECT_EQ(open_err("NEW.BIN", 0x0102), E_DISK_FULL) << "create";
        EXPECT_EQ(open_err("C:\\", mode_unique), E_DISK_FULL) << "create under a generated name";
        host.open = host_posix.open;

        host.mkdir = [](const char*, mode_t) {
            errno = e;
            return -1;
        };
        EXPECT_EQ(fs_make_dir("C:\\NEWDIR\\"), E_DISK_FULL) << "make directory";
        host.mkdir = host_posix.mkdir;

        // This open needs the real host.open, put back above; the same channel then serves the
        // flush, the set size and the close.
        channel h = open_ok("OLD.BIN", 0x0100);
        host.fsync = [](int) {
            errno = e;
            return -1;
        };
        EXPECT_EQ(io_request(h, req_flush, nullptr, nullptr), E_DISK_FULL) << "flush";
        host.fsync = host_posix.fsync;

        host.ftruncate = [](int, off_t) {
            errno = e;
            return -1;
        };
        int32_t size = 100;
        EXPECT_EQ(io_request(h, req_set_size, &size, nullptr), E_DISK_FULL) << "set size";
        host.ftruncate = host_posix.ftruncate;

        // The descriptor is really closed before the failure is reported, so none leaks. errno is
        // set last, because the real close may change it.
        host.close = [](int fd) {
            host_posix.close(fd);
            errno = e;
            return -1;
        };
        EXPECT_EQ(io_close(h), E_DISK_FULL) << "close";
        host.close = host_posix.close;
    }
}

// --- The real thing: a tiny file system that fills, and a size limit.

class TinyDisk : public HostFiles {
  protected:
    std::unique_ptr<limits::tiny_disk> disk;
    // The base goes first so that drive C: is in place. A skip here passes over the test body, but
    // TearDown still runs.
    void SetUp() override {
        HostFiles::SetUp();
        disk = std::make_unique<limits::tiny_disk>(at("FULL"), "64k");
        if (!disk->mounted) GTEST_SKIP() << "no tmpfs to be had here (needs root)";
    }
    // The mount lies inside the temporary folder, so it is released before the folder is removed.
    void TearDown() override {
        disk.reset();
        HostFiles::TearDown();
    }
};

// 65536 / 3000 gives 21 whole records with 2536 bytes over. The write that fails may have filled
// part of that rest, and its undo is what keeps the length a multiple of 3000. The limit of 30
// only catches a disk that never fills.
TEST_F(TinyDisk, TheFileHoldsOnlyWholeWritesWhenTheDiskFills) {
    channel h = open_ok("FULL\\DATA.DBF", 0x0102);
    ASSERT_NE(h, nullptr);
    const std::string record(3000, 'r');
    int whole = 0;
    err_t r = 0;
    while ((r = io_write(h, record.data(), static_cast<uint16_t>(record.size()))) == 0)
        ++whole;
    EXPECT_EQ(r, E_DISK_FULL);
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, 30) << "64 KiB holds no more than 21 such writes";
    EXPECT_EQ(seek(h, seek_current, 0), whole * 3000);
    io_close(h);
    EXPECT_EQ(read_file(at("FULL/DATA.DBF")).size(), static_cast<size_t>(whole) * 3000);
}

TEST_F(HostFiles, ANewEntryOnADiskWithNoneLeftIsADiskFull) {
    // The root folder of a tmpfs uses one entry itself, so a limit of 2 leaves one for TAKEN.DBF.
    // The 64k of data space stays free, so the refusals below come from the entries alone.
    limits::tiny_disk disk(at("FULL"), "64k", 2);
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs to be had here (needs root)";
    channel h = open_ok("FULL\\TAKEN.DBF", 0x0102); // the last entry left
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(open_err("FULL\\NEW.DBF", 0x0102), E_DISK_FULL) << "create";
    EXPECT_EQ(open_err("FULL\\NEW.LAB", 0x0122), E_DISK_FULL) << "create through the text layer";
    EXPECT_EQ(fs_make_dir("C:\\FULL\\NEW\\"), E_DISK_FULL) << "make directory";
    char unique[128] = "FULL\\";
    channel u = nullptr;
    EXPECT_EQ(io_open(&u, unique, mode_unique), E_DISK_FULL) << "a generated name fares no better";
    for (const char* name : {"FULL/NEW.DBF", "FULL/NEW.LAB", "FULL/NEW"})
        EXPECT_FALSE(file_exists(at(name))) << name;
}

// The limit and the signal setting belong to the whole process, and a lowered hard limit cannot be
// raised again without privilege, hence the child. Three records make 9000 bytes; the fourth would
// reach 12000, past the limit of 10000, so whatever part of it fits is cut off again.
TEST(SizeLimit, AWriteOverTheLimitIsADiskFullNotASignal) {
    temp_dir dir;
    child_result r = run_in_child([&] {
        // As the start-up of a program does (tests/startup/ checks it).
        signal(SIGXFSZ, SIG_IGN);
        start_library_once();
        dos_set_drive_c_root(dir.path.c_str());
        rlimit limit{10000, 10000};
        // The exit statuses 99 and 98 tell the parent which preparation failed, apart from the
        // status 0 it expects.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
        channel h = nullptr;
        if (io_open(&h, "LIMIT.DBF", 0x0102) != 0) _exit(98);
        const std::string record(3000, 'r');
        int whole = 0;
        err_t e = 0;
        while ((e = io_write(h, record.data(), 3000)) == 0)
            ++whole;
        io_close(h);
        std::printf("%d %d", whole, e);
    });
    EXPECT_EQ(r.status, 0) << "not ended by SIGXFSZ";
    EXPECT_EQ(r.out, "3 -37");
    EXPECT_EQ(read_file(dir.file("LIMIT.DBF")).size(), 9000u);
}

} // namespace
