// loc_open and the file channel: every open action and format, every
// request, the generated names, case-insensitive lookup and the host
// failures that reach the caller as error codes or panics.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "fixture.h"
#include "runtime/mem.h"
#include "runtime/mem_testing.h"

namespace {

// Drives file channels from open to close through the client calls and compares the results with
// the host's own view of a temporary directory. The low digit of a mode is the open action, the
// next one the format, and 0x0100 asks for update. A channel keeps its own position and size,
// which reads, writes, seeks and size changes must hold in step with the host file. Failures are
// made by replacing single entries of the host table. Those that end in a panic run in a child
// process, since a panic ends the process.
class FileTest : public LocTest {
  protected:
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            names.insert(e.path().filename().string());
        return names;
    }
};

// Format 4 is refused as not supported, and actions 5 and 15 as bad requests, whatever format or
// update bit comes with them. The create and replace bits among these modes must not leave a file
// behind.
TEST_F(FileTest, RefusedModesCreateNothing) {
    const struct {
        uint16_t mode;
        err_t want;
    } cases[] = {
        {0x0040, E_NOT_SUPPORTED}, {0x0142, E_NOT_SUPPORTED}, {0x0005, E_BAD_REQUEST},
        {0x0105, E_BAD_REQUEST},   {0x000F, E_BAD_REQUEST},   {0x0025, E_BAD_REQUEST},
    };
    for (const auto& c : cases) {
        // The handle starts as a value that is not null, so that a store of null would be noticed
        // too.
        channel h = reinterpret_cast<channel>(1);
        EXPECT_EQ(io_open(&h, "NEW.TXT", c.mode), c.want) << std::hex << c.mode;
        EXPECT_EQ(h, reinterpret_cast<channel>(1)) << "nothing stored";
    }
    EXPECT_TRUE(listing().empty());
}

TEST_F(FileTest, OpenActions) {
    const std::string old = "OLD CONTENT";
    // Writing XY at position 0 of an existing file replaces two characters, which gives "XYD
    // CONTENT". An append starts at 11, the length of the old content, and so adds to the end.
    // Replacing without update empties the file even though the channel then refuses writes.
    const struct {
        const char* what;
        uint16_t mode;
        bool exists;             // the file is there before the open
        err_t open;              // result of the open
        int32_t at;              // position after the open (seek_current 0)
        std::string after_write; // file after writing "XY", or the refusal code below
        err_t write;
    } cases[] = {
        {"open existing, read only", 0x0000, true, 0, 0, old, E_READ_ONLY},
        {"open existing, update", 0x0100, true, 0, 0, "XYD CONTENT", 0},
        {"open existing, shared", 0x0500, true, 0, 0, "XYD CONTENT", 0},
        {"open missing", 0x0000, false, E_NOT_FOUND, 0, "", 0},
        {"create new", 0x0101, false, 0, 0, "XY", 0},
        {"create new, no update", 0x0001, false, 0, 0, "", E_READ_ONLY},
        {"create existing", 0x0101, true, E_EXISTS, 0, old, 0},
        {"replace existing", 0x0102, true, 0, 0, "XY", 0},
        {"replace, no update, still empties", 0x0002, true, 0, 0, "", E_READ_ONLY},
        {"replace missing", 0x0102, false, 0, 0, "XY", 0},
        {"append", 0x0103, true, 0, 11, old + "XY", 0},
        {"append, read only", 0x0003, true, 0, 11, old, E_READ_ONLY},
        {"append missing", 0x0103, false, E_NOT_FOUND, 0, "", 0},
        {"text stream is a plain stream", 0x0110, true, 0, 0, "XYD CONTENT", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a known state, as the row before may have left the file behind.
        std::filesystem::remove(at("F.DAT"));
        if (c.exists) write_file(at("F.DAT"), old);
        channel h = nullptr;
        ASSERT_EQ(io_open(&h, "F.DAT", c.mode), c.open);
        // A failed open must leave the handle null and the disk as it was: an existing file keeps
        // its content and a missing one is not created.
        if (c.open < 0) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(file_exists(at("F.DAT")), c.exists);
            if (c.exists) {
                EXPECT_EQ(read_file(at("F.DAT")), old);
            }
            continue;
        }
        // A relative seek by zero reports the position without moving it.
        EXPECT_EQ(seek(h, seek_current, 0), c.at);
        EXPECT_EQ(io_write(h, "XY", 2), c.write);
        EXPECT_EQ(io_close(h), 0);
        EXPECT_EQ(read_file(at("F.DAT")), c.after_write);
    }
}

TEST_F(FileTest, MissingFileAndDirectoryLeaveTheHostNumber) {
    EXPECT_EQ(open_err("NONE.TXT", 0), E_NOT_FOUND);
    EXPECT_EQ(last_host_error, 2u);
    EXPECT_EQ(open_err("NODIR\\NONE.TXT", 0), E_NO_DIRECTORY);
    // The host number tells the two cases apart: 2 for a missing file and 3 for a missing
    // directory. The refused create below leaves 80.
    EXPECT_EQ(last_host_error, 3u);
    EXPECT_EQ(open_err("NODIR\\NEW.TXT", 0x0102), E_NO_DIRECTORY);
    EXPECT_EQ(open_err("Q:\\NEW.TXT", 0x0102), E_NO_DEVICE);
    write_file(at("X.TXT"), "");
    EXPECT_EQ(open_err("X.TXT", 0x0101), E_EXISTS);
    EXPECT_EQ(last_host_error, 80u);
}

TEST_F(FileTest, StreamReads) {
    // Byte 0x1A ended a text file on DOS. It stands in the middle here to show that a plain stream
    // passes it on as data.
    std::string content(100, 0);
    for (int i = 0; i < 100; ++i)
        content[i] = static_cast<char>(i == 50 ? 0x1A : i);
    write_file(at("R.BIN"), content);
    channel h = open_ok("R.BIN", 0);
    char buf[16385];
    // One byte more than 16384 is refused outright rather than cut down to the limit.
    EXPECT_EQ(io_read(h, buf, 16385), E_BAD_ARGS);
    EXPECT_EQ(io_read(h, buf, 0), 0);
    EXPECT_EQ(io_read(h, buf, 60), 60);
    EXPECT_EQ(std::string(buf, 60), content.substr(0, 60));
    // The position is 60 of 100, so just 40 bytes are left. A short count is a success, and the
    // end is reported by the following read.
    EXPECT_EQ(io_read(h, buf, 100), 40) << "a read 40 bytes before the end";
    EXPECT_EQ(std::string(buf, 40), content.substr(60));
    EXPECT_EQ(io_read(h, buf, 100), E_EOF);
    EXPECT_EQ(io_read(h, buf, 0), E_EOF) << "the end shows before the count";
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(FileTest, LargestReadIsOneRequest) {
    write_file(at("BIG.BIN"), std::string(20000, 'b'));
    static std::vector<size_t> asked;
    asked.clear();
    host.read = [](int fd, void* buf, size_t n) {
        asked.push_back(n);
        return host_posix.read(fd, buf, n);
    };
    channel h = open_ok("BIG.BIN", 0);
    std::vector<char> buf(16384);
    EXPECT_EQ(io_read(h, buf.data(), 16384), 16384);
    EXPECT_EQ(io_read(h, buf.data(), 16384), 20000 - 16384);
    EXPECT_EQ(io_close(h), 0);
    // The second request still asks for 16384 bytes although 3616 remain. The count goes to the
    // host as given, and the host's own short answer is passed back.
    EXPECT_EQ(asked, (std::vector<size_t>{16384, 16384}));
}

TEST_F(FileTest, EveryWriteIsOneHostWrite) {
    static std::vector<size_t> sizes;
    sizes.clear();
    host.write = [](int fd, const void* buf, size_t n) {
        sizes.push_back(n);
        return host_posix.write(fd, buf, n);
    };
    channel h = open_ok("W.BIN", 0x0102);
    EXPECT_EQ(io_write(h, "ABC", 3), 0);
    EXPECT_EQ(io_write(h, "", 0), 0);
    EXPECT_EQ(io_write(h, "DEFGH", 5), 0);
    EXPECT_EQ(io_close(h), 0);
    // The empty write leaves no entry, so it succeeds without asking the host. The other two
    // arrive separately, which shows that nothing is gathered in a buffer before the close.
    EXPECT_EQ(sizes, (std::vector<size_t>{3, 5}));
    EXPECT_EQ(read_file(at("W.BIN")), "ABCDEFGH");
}

TEST_F(FileTest, WritesGrowTheSizeTheChannelKnows) {
    write_file(at("G.BIN"), "0123456789");
    channel h = open_ok("G.BIN", 0x0100);
    // The write starts two bytes before the end and covers 8 to 11. The known size must rise from
    // 10 to 12, or the seek to the end and the read after it would stop short.
    EXPECT_EQ(seek(h, seek_start, 8), 8);
    EXPECT_EQ(io_write(h, "ABCD", 4), 0);
    EXPECT_EQ(seek(h, seek_end, 0), 12);
    EXPECT_EQ(seek(h, seek_start, 0), 0);
    char buf[32];
    EXPECT_EQ(io_read(h, buf, sizeof buf), 12);
    EXPECT_EQ(std::string(buf, 12), "01234567ABCD");
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(FileTest, BytesAppendedAfterTheOpenAreNotSeen) {
    write_file(at("L.BIN"), "0123456789");
    channel h = open_ok("L.BIN", 0);
    char buf[32];
    EXPECT_EQ(io_read(h, buf, 10), 10);
    // The file grows behind the open channel, whose position already equals the size it knows.
    write_file(at("L.BIN"), "0123456789MORE");
    // The size is the one of the open; the host's is never asked again.
    EXPECT_EQ(io_read(h, buf, sizeof buf), E_EOF);
    EXPECT_EQ(seek(h, seek_end, 0), 10);
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(FileTest, Seeks) {
    write_file(at("S.BIN"), "0123456789");
    channel h = open_ok("S.BIN", 0);
    // The rows share one channel, so a relative seek starts where the row before ended: 4, then 7,
    // then 5. Targets outside the file are held at 0 or at the size of 10.
    const struct {
        uint16_t mode;
        int32_t offset;
        int32_t want;
        err_t result;
    } cases[] = {
        {seek_start, 4, 4, 0},
        {seek_current, 3, 7, 0},
        {seek_current, -2, 5, 0},
        {seek_end, 10, 10, 0},
        {seek_end, -3, 7, 0},
        {seek_current, -100, 0, 0},
        {seek_start, -1, 0, 0},
        {seek_start, 11, 10, 0},
        {seek_end, INT32_MAX, 10, 0},
        {seek_current, INT32_MIN, 0, 0},
        {seek_start, 6, 6, 0},
        {0, 1, 1, E_BAD_REQUEST},
        {seek_line_position, 1, 1, E_BAD_REQUEST},
        {seek_line_set, 1, 1, E_BAD_REQUEST},
        {seek_rewind, 1, 1, E_BAD_REQUEST},
        {7, 1, 1, E_BAD_REQUEST},
    };
    for (const auto& c : cases) {
        // The result starts as 1, so a success has to be stored and cannot be left over. For a
        // refused mode the returned value is the offset just as it was given.
        err_t r = 1;
        EXPECT_EQ(seek(h, c.mode, c.offset, &r), c.want) << c.mode << " " << c.offset;
        EXPECT_EQ(r, c.result) << c.mode << " " << c.offset;
    }
    // The refused seeks did not move it from 6.
    char buf[4];
    EXPECT_EQ(io_read(h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(FileTest, FormatsAboveTheKnownOnesRefuseEverySeek) {
    write_file(at("K.BIN"), "KEPT");
    // Such a channel can still be read from its start to its end; it is the seek that is refused,
    // even one to position 0, where the channel already is.
    for (uint16_t format : {0x70, 0x80, 0xF0}) {
        channel h = open_ok("K.BIN", format);
        err_t r = 0;
        seek(h, seek_start, 0, &r);
        EXPECT_EQ(r, E_BAD_REQUEST) << format;
        EXPECT_EQ(read_rest(h), "KEPT") << format;
        EXPECT_EQ(io_close(h), 0);
    }
    // 0x60 on the device's own open entry, past the node-list channel.
    channel h = open_ok("LOC:C:\\K.BIN", 0x60);
    err_t r = 0;
    seek(h, seek_current, 0, &r);
    EXPECT_EQ(r, E_BAD_REQUEST);
    EXPECT_EQ(read_rest(h), "KEPT");
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(FileTest, SetSize) {
    write_file(at("Z.BIN"), "0123456789");
    channel h = open_ok("Z.BIN", 0x0100);
    EXPECT_EQ(seek(h, seek_start, 8), 8);
    // The file shrinks to 4 while the position is 8. Left at 8, the position would make the next
    // write leave a gap; moved to 4, "AB" follows "0123" directly.
    int32_t size = 4;
    EXPECT_EQ(io_request(h, req_set_size, &size, nullptr), 0);
    EXPECT_EQ(seek(h, seek_current, 0), 4) << "the position follows the new size down";
    EXPECT_EQ(read_file(at("Z.BIN")), "0123");
    EXPECT_EQ(io_write(h, "AB", 2), 0);
    EXPECT_EQ(read_file(at("Z.BIN")), "0123AB");

    EXPECT_EQ(seek(h, seek_start, 1), 1);
    size = 8;
    EXPECT_EQ(io_request(h, req_set_size, &size, nullptr), 0);
    EXPECT_EQ(seek(h, seek_current, 0), 1) << "a longer size keeps the position";
    EXPECT_EQ(seek(h, seek_end, 0), 8);
    // The two added bytes are zeros. The length is given explicitly because a C string would end
    // at the first of them.
    EXPECT_EQ(read_file(at("Z.BIN")), std::string("0123AB\0\0", 8));

    size = -1;
    // A negative size is refused before anything changes, as the end is still at 8.
    EXPECT_EQ(io_request(h, req_set_size, &size, nullptr), E_BAD_ARGS);
    EXPECT_EQ(seek(h, seek_end, 0), 8);
    EXPECT_EQ(io_close(h), 0);

    channel r = open_ok("Z.BIN", 0);
    // Zero would empty the file, so the final check of 8 bytes shows that the refusal came before
    // the host call.
    size = 0;
    EXPECT_EQ(io_request(r, req_set_size, &size, nullptr), E_READ_ONLY);
    EXPECT_EQ(io_close(r), 0);
    EXPECT_EQ(read_file(at("Z.BIN")).size(), 8u);
}

TEST_F(FileTest, FailedSetSizeKeepsWritesAtThePositionAndTheHostNumber) {
    write_file(at("T.BIN"), "0123456789");
    channel h = open_ok("T.BIN", 0x0100);
    EXPECT_EQ(seek(h, seek_start, 2), 2);
    host.ftruncate = [](int, off_t) {
        errno = EPROTO;
        return -1;
    };
    // The attempt may move the host's file pointer to 9. The write after the failure has to land
    // at 2, where the channel stands, and turn "23" into "AB".
    int32_t size = 9;
    EXPECT_EQ(io_request(h, req_set_size, &size, nullptr), E_OS_ERROR);
    host.ftruncate = host_posix.ftruncate;
    // The move back to the position that follows the failure is no host
    // call of its own for the message.
    char want[64];
    snprintf(want, sizeof want, "operating system error [%X]", 0x1000 + EPROTO);
    EXPECT_EQ(error_message(E_OS_ERROR), want);
    EXPECT_EQ(io_write(h, "AB", 2), 0);
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(read_file(at("T.BIN")), "01AB456789");
}

TEST_F(FileTest, FlushAndOtherRequests) {
    channel h = open_ok("Q.BIN", 0x0102);
    EXPECT_EQ(io_request(h, req_flush, nullptr, nullptr), 0);
    // These request numbers mean nothing to a file channel. They give an error and leave the
    // channel usable, as the request after the loop shows.
    for (uint16_t type : {7, 8, 12, 200})
        EXPECT_EQ(io_request(h, type, nullptr, nullptr), E_BAD_REQUEST) << type;
    EXPECT_EQ(io_request(h, req_nop, nullptr, nullptr), 0);
    EXPECT_EQ(io_close(h), 0);
    channel r = open_ok("Q.BIN", 0);
    // Flushing counts as a write operation, so a channel without update refuses it even with
    // nothing to flush.
    EXPECT_EQ(io_request(r, req_flush, nullptr, nullptr), E_READ_ONLY);
    EXPECT_EQ(io_close(r), 0);
}

TEST_F(FileTest, SharedOpensOfOneFile) {
    write_file(at("SH.TXT"), "SHARED");
    // Both channels stay open together. The second one may write, and the first can still read the
    // file to its end.
    channel a = open_ok("SH.TXT", mode_share);
    channel b = open_ok("SH.TXT", mode_share | mode_update);
    EXPECT_EQ(read_rest(a), "SHARED");
    EXPECT_EQ(io_close(a), 0);
    EXPECT_EQ(io_close(b), 0);
}

TEST_F(FileTest, UniqueNamesTakeTheNextFreeLetter) {
    std::filesystem::create_directory(at("SUB"));
    write_file(at("SUB/TEMP.$$A"), "taken");
    // The name is both input and output: its directory is used, its file part is replaced, and the
    // full generated name is written back.
    fs_name name = "\\SUB\\ANY.TXT";
    channel h = nullptr;
    // Without mode_update in the mode: the generated file is writable anyway.
    ASSERT_EQ(io_open_named(&h, name, mode_unique), 0);
    EXPECT_STREQ(name, "LOC::C:\\SUB\\TEMP.$$B");
    EXPECT_EQ(io_write(h, "NEW", 3), 0);
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(read_file(at("SUB/TEMP.$$B")), "NEW");
    EXPECT_EQ(read_file(at("SUB/TEMP.$$A")), "taken");

    // A path without a file part works as well. B now exists from the first open, so the search
    // goes on to C.
    fs_name again = "\\SUB\\";
    ASSERT_EQ(io_open_named(&h, again, mode_unique), 0);
    EXPECT_STREQ(again, "LOC::C:\\SUB\\TEMP.$$C");
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(FileTest, UniqueWithEveryLetterTakenIsAGeneralFailure) {
    for (char c = 'A'; c <= 'Z'; ++c)
        write_file(at(std::string("TEMP.$$") + c), "");
    fs_name name = "X.TXT";
    channel h = nullptr;
    // The collisions met on the way are not reported as E_EXISTS. The caller gets one general code
    // once the letters have run out.
    EXPECT_EQ(io_open_named(&h, name, mode_unique), E_GENERAL);
    EXPECT_EQ(h, nullptr);
    EXPECT_STREQ(name, "X.TXT") << "the caller's name is kept on failure";
    EXPECT_EQ(listing().size(), 26u);
}

TEST_F(FileTest, UniqueInAMissingDirectoryFailsAfterEveryTry) {
    fs_name name = "NODIR\\X.TXT";
    channel h = nullptr;
    // A plain open in the same place gives E_NO_DIRECTORY. Here each letter fails in turn and the
    // cause is lost in the general code.
    EXPECT_EQ(io_open_named(&h, name, mode_unique), E_GENERAL);
}

TEST_F(FileTest, SameResolvedNameWithAndWithoutPrefix) {
    write_file(at("X.TXT"), "same");
    // Full, drive and bare names, with one colon or two and in either case, must lead to one file.
    for (const char* name : {"LOC::C:\\X.TXT", "C:\\X.TXT", "x.txt", "fil:LOC::C:\\X.TXT",
                             "LOC:C:\\X.TXT", "loc:c:\\x.txt"}) {
        channel h = open_ok(name, 0);
        EXPECT_EQ(read_rest(h), "same") << name;
        EXPECT_EQ(io_close(h), 0);
    }
}

TEST_F(FileTest, CaseInsensitiveLookup) {
    write_file(at("data.txt"), "lower");
    channel h = open_ok("DATA.TXT", 0);
    EXPECT_EQ(read_rest(h), "lower");
    EXPECT_EQ(io_close(h), 0);

    // A new file gets the resolved spelling.
    h = open_ok("data.dbf", 0x0102);
    EXPECT_EQ(io_write(h, "NEW", 3), 0);
    EXPECT_EQ(io_close(h), 0);
    // The set shows both rules at once: the file that was there keeps its lower case, and the new
    // one appears in capitals although it was asked for in lower case.
    EXPECT_EQ(listing(), (std::set<std::string>{"DATA.DBF", "data.txt"}));

    // An existing entry of another case is replaced in place.
    std::filesystem::remove(at("DATA.DBF"));
    write_file(at("data.dbf"), "OLD CONTENT");
    h = open_ok("DATA.DBF", 0x0102);
    EXPECT_EQ(io_write(h, "NEW", 3), 0);
    EXPECT_EQ(io_close(h), 0);
    // No DATA.DBF appears beside the old entry. Creating by the resolved spelling alone would
    // leave two files that a caller could not tell apart.
    EXPECT_EQ(listing(), (std::set<std::string>{"data.dbf", "data.txt"}));
    EXPECT_EQ(read_file(at("data.dbf")), "NEW");
}

// --- Host failures injected through the host table.

TEST_F(FileTest, DiskFullOnWrite) {
    channel h = open_ok("F.BIN", 0x0102);
    host.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_EQ(io_write(h, "ABC", 3), E_DISK_FULL);
    host.write = host_posix.write;
    // The host took no bytes, so the position must not count them. The real write is back in place
    // by then and cannot disturb the close.
    EXPECT_EQ(seek(h, seek_current, 0), 0);
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(FileTest, ShortWriteDoesNotAdvanceThePosition) {
    channel h = open_ok("F.BIN", 0x0102);
    // The host really stores three of the four bytes. The channel treats the write as failed as a
    // whole and raises neither its position nor its size, so both stay at 0.
    host.write = [](int fd, const void* buf, size_t n) { return host_posix.write(fd, buf, n - 1); };
    EXPECT_EQ(io_write(h, "ABCD", 4), E_WRITE_FAILED);
    host.write = host_posix.write;
    EXPECT_EQ(seek(h, seek_current, 0), 0);
    EXPECT_EQ(seek(h, seek_end, 0), 0) << "the size was not raised";
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(FileTest, ReadFaultComesThroughTheCriticalErrorHandler) {
    write_file(at("E.BIN"), "data");
    channel h = open_ok("E.BIN", 0);
    // The open has to succeed with the real table first, so the fake goes in after it.
    host.read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    char buf[8];
    EXPECT_EQ(io_read(h, buf, 8), E_READ_FAILED);
    EXPECT_EQ(last_host_error, 11u) << "the device-level code alone stays";
    host.read = host_posix.read;
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(FileTest, OldHostsIgnoreTheFailureAndTheCodeIsFoundAfterwards) {
    write_file(at("E.BIN"), "data");
    channel h = open_ok("E.BIN", 0);
    // With the host version set to 2, the results must match those of a newer host: 11 for the
    // failed read, and 0 for the open on a read-only file system.
    dos_set_version_major(2);
    host.read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    char buf[8];
    EXPECT_EQ(io_read(h, buf, 8), E_READ_FAILED);
    EXPECT_EQ(last_host_error, 11u);
    host.read = host_posix.read;
    host.open = [](const char*, int, mode_t) {
        errno = EROFS;
        return -1;
    };
    EXPECT_EQ(open_err("NEW.BIN", 0x0102), E_ACCESS_DENIED);
    EXPECT_EQ(last_host_error, 0u);
    host.open = host_posix.open;
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(FileTest, HostOpenFailures) {
    // Several causes share one caller code, such as the two that give E_NO_MEMORY, while the host
    // number keeps them apart as 4 and 8. An errno without a mapping is kept as 0x1000 plus its
    // value.
    const struct {
        const char* what;
        int error;
        err_t want;
        uint32_t host_error;
    } cases[] = {
        {"read-only file system", EROFS, E_ACCESS_DENIED, 0},
        {"medium gone", ENOMEDIUM, E_NO_DEVICE, 2},
        {"too many open files", EMFILE, E_NO_MEMORY, 4},
        {"no memory", ENOMEM, E_NO_MEMORY, 8},
        {"permission", EACCES, E_ACCESS_DENIED, 5},
        {"unknown", EPROTO, E_OS_ERROR, 0x1000u + EPROTO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        static int error;
        error = c.error;
        host.open = [](const char*, int, mode_t) {
            errno = error;
            return -1;
        };
        EXPECT_EQ(open_err("NEW.BIN", 0x0102), c.want);
        EXPECT_EQ(last_host_error, c.host_error);
    }
    host.open = host_posix.open;
    // The mode asks for a new file, so an empty directory shows that none of the failures left one
    // behind.
    EXPECT_TRUE(listing().empty());
}

TEST_F(FileTest, UnknownHostErrorIsShownWithItsNumber) {
    host.open = [](const char*, int, mode_t) {
        errno = EPROTO;
        return -1;
    };
    err_t r = open_err("NEW.BIN", 0x0102);
    EXPECT_EQ(r, E_OS_ERROR);
    char want[64];
    // EPROTO is 71 on Linux, so the number shown is 1047. It has no hexadecimal letters, and the
    // case of the format makes no difference here.
    snprintf(want, sizeof want, "operating system error [%x]", 0x1000 + EPROTO);
    EXPECT_EQ(error_message(r), want);
}

TEST_F(FileTest, NoMemoryForTheChannel) {
    write_file(at("X.TXT"), "");
    // Fails the first allocation of the open. The handle must stay null, so that a caller who
    // closes on failure has nothing stale to pass on.
    mem_fail_nth(1);
    channel h = nullptr;
    EXPECT_EQ(io_open(&h, "X.TXT", 0), E_NO_MEMORY);
    mem_fail_nth(0);
    EXPECT_EQ(h, nullptr);
}

// --- Panics: the host refuses to move the file pointer.

const struct panic_case {
    const char* what;
    // An open finds the length by seeking to the end and then goes back to the start. Failing one
    // kind of seek therefore picks the step that panics: function 2 for the end, function 1 for
    // the start.
    int fail_whence; // the lseek whence that fails
    uint16_t mode;
    // When set, the open is done with the real table and the fault comes in later, so the panic
    // belongs to the seek request.
    bool seek_after_open;
    const char* line;
} panic_cases[] = {
    {"length at open", SEEK_END, 0x0000, false, "*** PANIC *** FACILITY=20H FUNCTION=002H"},
    {"back to the start at open", SEEK_SET, 0x0000, false,
     "*** PANIC *** FACILITY=20H FUNCTION=001H"},
    {"seek request", SEEK_SET, 0x0003, true, "*** PANIC *** FACILITY=20H FUNCTION=001H"},
};

TEST_F(FileTest, FailedHostSeeksPanic) {
    write_file(at("P.BIN"), "0123");
    for (const auto& c : panic_cases) {
        SCOPED_TRACE(c.what);
        auto r = run_in_child([&] {
            // The fake cannot capture the loop's row, so the kind of seek to fail is handed over
            // in a static.
            static int whence;
            whence = c.fail_whence;
            channel h = nullptr;
            // An early return ends the child without a panic, and the checks on status and output
            // then fail the row.
            if (c.seek_after_open && io_open(&h, "P.BIN", c.mode) != 0) return;
            host.lseek = [](int fd, off_t offset, int w) -> off_t {
                if (w == whence) {
                    errno = EINVAL;
                    return -1;
                }
                return host_posix.lseek(fd, offset, w);
            };
            if (c.seek_after_open) {
                seek(h, seek_start, 1);
            } else {
                io_open(&h, "P.BIN", c.mode);
            }
        });
        EXPECT_EQ(r.status, 3);
        // The panic line is compared together with its line breaks, so other output from the child
        // would also fail the test.
        EXPECT_EQ(r.out, "\r\n" + std::string(c.line) + "\r\n");
    }
}

// A closed handle must not reach the channel that a later open is given,
// even when that open could take the same memory.
TEST_F(FileTest, ARequestOnAClosedHandleNeverReachesALaterChannel) {
    const struct {
        const char* what;
        uint16_t mode;
    } cases[] = {{"stream", 0x0102}, {"text", 0x0122}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = run_in_child([&] {
            channel old = nullptr, later = nullptr;
            // The first channel is opened and closed again, which leaves its handle stale while
            // the second open takes place.
            if (io_open(&old, "OLD.TXT", c.mode) != 0 || io_close(old) != 0) return;
            if (io_open(&later, "LATER.TXT", c.mode) != 0) return;
            io_write(old, "STALE", 5);
            // This line would appear in the output if the stale write came back, whatever it
            // returned.
            child_say("returned");
        });
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "\r\n*** PANIC *** FACILITY=21H FUNCTION=028H\r\n");
        // The panic alone is not enough: the later file must still be empty, which shows that the
        // stale bytes did not reach it first.
        EXPECT_EQ(read_file(at("LATER.TXT")), "");
    }
}

TEST_F(FileTest, InvalidHandleFromTheHostPanics) {
    write_file(at("P.BIN"), "0123");
    auto r = run_in_child([&] {
        channel h = nullptr;
        if (io_open(&h, "P.BIN", 0) != 0) return;
        // The close is replaced after a good open, so the host denies knowing a handle that it
        // gave out itself. That is treated as a broken state and ends the process instead of
        // becoming an error code.
        host.close = [](int) {
            errno = EBADF;
            return -1;
        };
        io_close(h);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "\r\n*** PANIC *** FACILITY=20H FUNCTION=020H\r\n");
}

} // namespace
