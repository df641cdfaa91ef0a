// File handles: transfers, seeks, lengths, the table of open handles and
// the length a new open sees while another handle has not committed.
#include <fcntl.h>
#include <unistd.h>

#include "dos_fixture.h"
#include "localfs/hostcall.h"

namespace {

// Drives DOS file handles on a temporary drive C: and checks results by returned error numbers and
// counts, by the host file itself, or through a second handle. Tests get a handle from create or
// open, move bytes with put and get, and ask end_of for the length that handle sees. What carries
// over between calls is the file pointer behind the handle, so the order of seeks, reads and
// writes matters. Tests that replace host entries put saved back before they close the handle.
struct DosFiles : dos_test {
    // EXPECT is used because ASSERT needs a function returning void. After a failed create the
    // test goes on with whatever is in h, which starts as 0xFFFF.
    uint16_t create(const char* name) {
        uint16_t h = 0xFFFF;
        EXPECT_EQ(dos_create(name, &h), 0) << name;
        return h;
    }
    uint16_t open(const char* name, uint8_t access = DOS_ACCESS_READ) {
        uint16_t h = 0xFFFF;
        EXPECT_EQ(dos_open(name, access, DOS_SHARE_DENY_NONE, &h), 0) << name;
        return h;
    }
    // A failed ASSERT leaves only this helper, not the calling test. One call carries at most
    // 65535 bytes: 65536 would be cast to 0, and the second check would fail.
    void put(uint16_t h, const std::string& bytes) {
        uint16_t wrote = 0;
        ASSERT_EQ(dos_write(h, bytes.data(), static_cast<uint16_t>(bytes.size()), &wrote), 0);
        ASSERT_EQ(wrote, bytes.size());
    }
    // Finds the length by seeking to offset 0 from the end (origin 2). This moves the file
    // pointer, so a caller that wants to read afterwards must seek first.
    uint32_t end_of(uint16_t h) {
        uint32_t pos = 0xDEAD;
        EXPECT_EQ(dos_seek(h, 2, 0, &pos), 0);
        return pos;
    }
    // Reads from the current pointer and cuts the buffer to the count reported, so a read at the
    // end of the file gives "".
    std::string get(uint16_t h, uint16_t n) {
        std::string buf(n, '\0');
        uint16_t got = 0xFFFF;
        EXPECT_EQ(dos_read(h, buf.data(), n, &got), 0);
        buf.resize(got);
        return buf;
    }
};

TEST_F(DosFiles, WriteSeekReadRoundTrip) {
    uint16_t h = create("C:\\F.BIN");
    put(h, "0123456789");
    // The rows run in order on one handle, and those with origin 1 start where the row before
    // stopped. The last one counts on the empty read leaving the pointer at 10: 10 - 10 = 0.
    struct {
        uint8_t whence;
        int32_t offset;
        uint32_t position;
        const char* next3;
    } cases[] = {
        {0, 0, 0, "012"},  {0, 4, 4, "456"}, {1, 2, 9, "9"}, // from 7 after the read before
        {2, -3, 7, "789"}, {2, 0, 10, ""},   {1, -10, 0, "012"},
    };
    for (const auto& c : cases) {
        uint32_t pos = 0xDEAD;
        ASSERT_EQ(dos_seek(h, c.whence, c.offset, &pos), 0);
        EXPECT_EQ(pos, c.position) << int(c.whence) << " " << c.offset;
        EXPECT_EQ(get(h, 3), c.next3) << int(c.whence) << " " << c.offset;
    }
    // The preset value shows that a refused seek leaves the caller's position variable alone.
    uint32_t pos = 0xDEAD;
    EXPECT_EQ(dos_seek(h, 3, 0, &pos), 1) << "no such origin";
    EXPECT_EQ(pos, 0xDEADu);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(read_file(at("F.BIN")), "0123456789");
}

TEST_F(DosFiles, ZeroByteWriteSetsTheLengthAtThePointer) {
    uint16_t h = create("C:\\F.BIN");
    put(h, "0123456789");
    uint32_t pos = 0;
    // Starts at 7 so that the 0 checked below must have been stored by the call.
    uint16_t wrote = 7;
    ASSERT_EQ(dos_seek(h, 0, 4, &pos), 0);
    ASSERT_EQ(dos_write(h, "", 0, &wrote), 0);
    EXPECT_EQ(wrote, 0);
    EXPECT_EQ(read_file(at("F.BIN")), "0123");
    // The pointer may stand past the end. The file has 4 bytes here, so setting the length to 6
    // adds two zero bytes.
    ASSERT_EQ(dos_seek(h, 0, 6, &pos), 0);
    ASSERT_EQ(dos_write(h, "", 0, &wrote), 0);
    // The length 6 is given because a plain C string would end at the first zero byte.
    EXPECT_EQ(read_file(at("F.BIN")), std::string("0123\0\0", 6));
    dos_close(h);
}

TEST_F(DosFiles, AccessIsEnforcedTheDosWay) {
    write_file(at("ro.txt"), "keep");
    chmod(at("ro.txt").c_str(), 0444);
    write_file(at("rw.txt"), "data");
    make_dir("sub");
    uint16_t h = 0;
    // A read-only file opens for reading only, whoever runs the program.
    EXPECT_EQ(dos_open("C:\\RO.TXT", DOS_ACCESS_READ_WRITE, 0, &h), 5);
    EXPECT_EQ(dos_open("C:\\RO.TXT", 1, 0, &h), 5);
    // A create would empty the file, so the refusal has to come before any truncation; the next
    // check shows the contents are kept.
    EXPECT_EQ(dos_create("C:\\RO.TXT", &h), 5);
    EXPECT_EQ(read_file(at("ro.txt")), "keep");
    EXPECT_EQ(dos_open("C:\\RW.TXT", 3, 0, &h), 12) << "no such access code";
    EXPECT_EQ(dos_open("C:\\SUB", DOS_ACCESS_READ, 0, &h), 5);
    EXPECT_EQ(dos_create("C:\\SUB", &h), 5);

    uint16_t r = open("C:\\RW.TXT");
    uint16_t wrote = 9;
    EXPECT_EQ(dos_write(r, "x", 1, &wrote), 5) << "a read handle does not write";
    EXPECT_EQ(wrote, 0);
    // The access check covers zero-byte writes as well. With the pointer at 0, one that got
    // through would cut the file to nothing, and the last check of this test would not find
    // "data".
    EXPECT_EQ(dos_write(r, "", 0, &wrote), 5);
    dos_close(r);
    uint16_t w = open("C:\\RW.TXT", 1);
    char buf[4];
    uint16_t got = 9;
    EXPECT_EQ(dos_read(w, buf, 4, &got), 5) << "a write handle does not read";
    EXPECT_EQ(got, 0);
    dos_close(w);
    EXPECT_EQ(read_file(at("rw.txt")), "data");
}

// A closed handle number must be refused by each call that takes a handle. The calls return 6 to
// their caller; only host_call turns that error into a panic, which ends the process and is
// therefore tried in a child.
TEST_F(DosFiles, UnknownHandlesAreError6AndPanicThroughHostCall) {
    uint16_t h = create("C:\\F.BIN");
    ASSERT_EQ(dos_close(h), 0);
    char buf[4];
    uint16_t n = 0;
    uint32_t pos = 0;
    EXPECT_EQ(dos_close(h), 6);
    EXPECT_EQ(dos_read(h, buf, 4, &n), 6);
    EXPECT_EQ(dos_write(h, "x", 1, &n), 6);
    EXPECT_EQ(dos_seek(h, 0, 0, &pos), 6);
    EXPECT_EQ(dos_commit(h), 6);
    // The date 0x21 is the valid 1 January 1980, (0 << 9) | (1 << 5) | 1, so the handle is the
    // only thing wrong.
    EXPECT_EQ(dos_set_file_time(h, 0x21, 0), 6);
    // The child's own descriptors may take the number just freed.
    child_result r = run_in_child([] {
        char b[4];
        uint16_t got = 0;
        host_call([&] { return dos_read(0xFFF0, b, 4, &got); });
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "\r\n*** PANIC *** FACILITY=20H FUNCTION=020H\r\n") << hex(r.out);
}

TEST_F(DosFiles, ANewOpenSeesTheCommittedLength) {
    // The output is created and written, the same file opened as input:
    // its directory entry still says 0 bytes.
    uint16_t out = create("C:\\DATA.DBF");
    // Nothing is committed yet, so the 56 bytes are in the file while the length a new open goes
    // by is still 0.
    put(out, std::string(56, 'H'));
    uint16_t in = open("C:\\DATA.DBF");
    EXPECT_EQ(end_of(in), 0u);
    uint32_t pos = 0;
    ASSERT_EQ(dos_seek(in, 0, 0, &pos), 0);
    EXPECT_EQ(get(in, 100), "") << "reads stop at the committed length";
    dos_close(in);

    // After a commit a new open sees everything written so far, not more.
    ASSERT_EQ(dos_commit(out), 0);
    in = open("C:\\DATA.DBF");
    EXPECT_EQ(end_of(in), 56u);
    dos_close(in);
    // The host file now has 60 bytes but the commit covered 56. A read of 100 from position 50
    // therefore stops after six.
    put(out, "tail");
    in = open("C:\\data.dbf");
    EXPECT_EQ(end_of(in), 56u);
    ASSERT_EQ(dos_seek(in, 0, 50, &pos), 0);
    EXPECT_EQ(get(in, 100), "HHHHHH");
    dos_close(in);

    // Closed, the writer leaves the host's length.
    ASSERT_EQ(dos_close(out), 0);
    in = open("C:\\DATA.DBF");
    // 56 + 4: closing the writer makes the uncommitted tail visible without a separate commit.
    EXPECT_EQ(end_of(in), 60u);
    dos_close(in);
}

TEST_F(DosFiles, OnlyAnUncommittedWriterHidesTheLength) {
    write_file(at("log.txt"), "0123456789");
    uint16_t w = open("C:\\LOG.TXT", DOS_ACCESS_READ_WRITE);
    uint16_t r = open("C:\\LOG.TXT");
    EXPECT_EQ(end_of(r), 10u) << "opened but not written";
    dos_close(r);
    uint32_t pos = 0;
    ASSERT_EQ(dos_seek(w, 2, 0, &pos), 0);
    // The file grows from 10 to 15 bytes on the host, while new opens keep seeing 10.
    put(w, "abcde");
    r = open("C:\\LOG.TXT");
    EXPECT_EQ(end_of(r), 10u);
    // A handle that sees the old length extends it by its own writes.
    uint16_t rw = open("C:\\LOG.TXT", DOS_ACCESS_READ_WRITE);
    EXPECT_EQ(end_of(rw), 10u);
    // end_of left this pointer at 10, so XY overwrites the a and b of the other handle's abcde.
    // The host length stays 15 while this handle counts 10 + 2 = 12.
    put(rw, "XY");
    EXPECT_EQ(end_of(rw), 12u);
    dos_close(rw);
    dos_close(r);
    // A zero-byte write counts as a write too; what it cut off is gone.
    ASSERT_EQ(dos_commit(w), 0);
    // The commit recorded 15. Cutting at 13 leaves less than that, so a new open sees 13, the
    // smaller of the two.
    ASSERT_EQ(dos_seek(w, 0, 13, &pos), 0);
    uint16_t wrote = 0;
    ASSERT_EQ(dos_write(w, "", 0, &wrote), 0);
    r = open("C:\\LOG.TXT");
    EXPECT_EQ(end_of(r), 13u);
    dos_close(r);
    // Now the file is extended to 20, beyond the recorded 15, and a new open is held to 15.
    ASSERT_EQ(dos_seek(w, 0, 20, &pos), 0);
    ASSERT_EQ(dos_write(w, "", 0, &wrote), 0);
    r = open("C:\\LOG.TXT");
    EXPECT_EQ(end_of(r), 15u) << "the length of the last commit";
    dos_close(r);
    dos_close(w);
    // Thirteen bytes survived the cut, XYc being the two overwritten bytes and what followed them;
    // seven zero bytes fill the file up to 20.
    EXPECT_EQ(read_file(at("log.txt")), std::string("0123456789XYc\0\0\0\0\0\0\0", 20));
    // Other files are not affected.
    write_file(at("other.txt"), "other");
    w = create("C:\\NEW.TXT");
    put(w, "pending");
    r = open("C:\\OTHER.TXT");
    EXPECT_EQ(end_of(r), 5u);
    dos_close(r);
    dos_close(w);
}

TEST_F(DosFiles, DiskFullAndShortWrites) {
    uint16_t h = create("C:\\F.BIN");
    // A full disk or an exhausted quota is no DOS error: the write succeeds with a count of 0, and
    // a program has to compare counts to notice.
    for (int e : {ENOSPC, EDQUOT}) {
        injected_errno() = e;
        fail_write();
        uint16_t wrote = 9;
        EXPECT_EQ(dos_write(h, "abc", 3, &wrote), 0) << e;
        EXPECT_EQ(wrote, 0) << e;
    }
    // Reports one byte fewer than asked, so 3 gives 2, and the caller must be told 2 rather than 3
    // or an error.
    host.write = [](int, const void*, size_t n) -> ssize_t { return static_cast<ssize_t>(n) - 1; };
    uint16_t wrote = 0;
    EXPECT_EQ(dos_write(h, "abc", 3, &wrote), 0);
    EXPECT_EQ(wrote, 2);
    host = saved;
    dos_close(h);
}

TEST_F(DosFiles, CallsThatASignalInterruptsAreMadeAgain) {
    interrupted_calls() = 0;
    // interrupted_once keeps its state in statics for each function signature. These five entries
    // all differ in signature; two alike would share one state and one real function.
    host.open = interrupted_once(host_posix.open);
    host.write = interrupted_once(host_posix.write);
    host.read = interrupted_once(host_posix.read);
    host.ftruncate = interrupted_once(host_posix.ftruncate);
    host.fsync = interrupted_once(host_posix.fsync);
    uint16_t h = create("C:\\F.BIN");
    put(h, "abcdef");
    uint32_t pos = 0;
    ASSERT_EQ(dos_seek(h, 0, 3, &pos), 0);
    // Truncates abcdef to its first three bytes, which brings ftruncate into play.
    uint16_t wrote = 9;
    EXPECT_EQ(dos_write(h, "", 0, &wrote), 0) << "the length set at the pointer";
    EXPECT_EQ(dos_commit(h), 0);
    ASSERT_EQ(dos_seek(h, 0, 0, &pos), 0);
    EXPECT_EQ(get(h, 10), "abc");
    EXPECT_EQ(interrupted_calls(), 5) << "open, write, ftruncate, fsync and read each once";
    EXPECT_EQ(last_host_error, 0u);
    host = saved;
    dos_close(h);
}

TEST_F(DosFiles, TheHandleTableHasRoomForAFewFiles) {
    write_file(at("f.txt"), "x");
    std::vector<uint16_t> open_handles;
    uint16_t h = 0, e = 0;
    // The cap of 1000 ends the loop if opening never fails; e is then 0 and the check for error 4
    // reports it.
    while (open_handles.size() < 1000 && (e = dos_open("C:\\F.TXT", 0, 0, &h)) == 0)
        open_handles.push_back(h);
    EXPECT_EQ(e, 4) << "too many open files";
    EXPECT_GE(open_handles.size(), 20u);
    ASSERT_EQ(dos_close(open_handles.back()), 0);
    open_handles.pop_back();
    // One close must free exactly the room that one more open needs. The new handle joins the list
    // so that the final loop closes it too.
    EXPECT_EQ(dos_open("C:\\F.TXT", 0, 0, &h), 0);
    open_handles.push_back(h);
    for (uint16_t x : open_handles)
        EXPECT_EQ(dos_close(x), 0);
}

TEST_F(DosFiles, CommitFlushesAndToleratesWhatHasNothingToFlush) {
    uint16_t h = create("C:\\F.BIN");
    // Static because host.fsync is a plain function pointer, so the lambda cannot capture. It is
    // reset by hand since a static outlives one run of the test.
    static int fsyncs;
    fsyncs = 0;
    host.fsync = [](int fd) { return fsyncs++, host_posix.fsync(fd); };
    EXPECT_EQ(dos_commit(h), 0);
    EXPECT_EQ(fsyncs, 1);
    // fsync gives EINVAL for descriptors that cannot be synchronized, which counts as success. A
    // real input/output error, EIO, becomes DOS error 29.
    injected_errno() = EINVAL;
    host.fsync = [](int) { return errno = injected_errno(), -1; };
    EXPECT_EQ(dos_commit(h), 0);
    injected_errno() = EIO;
    EXPECT_EQ(dos_commit(h), 29);
    host = saved;
    dos_close(h);
}

TEST_F(DosFiles, FileTimesAreLocalTimeInTwoSecondSteps) {
    uint16_t h = create("C:\\T.TXT");
    // 2001-02-03 04:05:07 is stored as 04:05:06.
    uint16_t date = ((2001 - 1980) << 9) | (2 << 5) | 3;
    // The seconds field counts pairs: 3 stands for 6 seconds.
    uint16_t time = (4 << 11) | (5 << 5) | 3;
    ASSERT_EQ(dos_set_file_time(h, date, time), 0);
    dos_close(h);
    struct stat st {};
    ASSERT_EQ(stat(at("T.TXT").c_str(), &st), 0);
    struct tm tm {};
    localtime_r(&st.st_mtime, &tm);
    // struct tm counts years from 1900 and months from 0, so 2001 is 101 and February is 1.
    EXPECT_EQ(tm.tm_year, 101);
    EXPECT_EQ(tm.tm_mon, 1);
    EXPECT_EQ(tm.tm_mday, 3);
    EXPECT_EQ(tm.tm_hour, 4);
    EXPECT_EQ(tm.tm_min, 5);
    EXPECT_EQ(tm.tm_sec, 6);
    // The search must pack the host's time back into the same two words that were set.
    dos_search s{};
    ASSERT_EQ(dos_find_first("C:\\T.TXT", 0, &s), 0);
    EXPECT_EQ(s.date, date);
    EXPECT_EQ(s.time, time);
}

} // namespace
