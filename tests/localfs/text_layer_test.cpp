// The text layer over local files: the line rules of reads, the writes,
// the line seeks and the close.
#include "fixture.h"
#include "localfs/text_layer.h"
#include "runtime/mem.h"
#include "runtime/mem_testing.h"

namespace {

// The status and the characters of one read; the defaulted comparison lets whole lists be compared
// at once.
struct line_result {
    err_t status;
    std::string line; // the characters stored
    bool operator==(const line_result&) const = default;
};

// Shows the line in hex, since lines under test can hold nulls and control characters.
std::ostream& operator<<(std::ostream& os, const line_result& r) {
    return os << "{" << r.status << ", \"" << hex(r.line) << "\"}";
}

// The count goes in as the room offered and comes back as the number of characters stored. The
// buffer has 16 bytes more than the layer is told of, so a small overrun would stay inside the
// string.
line_result read_line(channel h, uint16_t capacity = 256) {
    std::string buf(capacity + 16, '#');
    uint16_t count = capacity;
    err_t r = io_request(h, req_read, buf.data(), &count);
    return {r, buf.substr(0, count)};
}

class TextTest : public LocTest {
  protected:
    // Writes content to a file and reads it as text until E_EOF, then once more. Each complete
    // result therefore ends with two E_EOF entries.
    std::vector<line_result> read_lines(const std::string& content, uint16_t capacity = 256) {
        write_file(at("T.TXT"), content);
        channel h = open_ok("T.TXT", mode_text);
        std::vector<line_result> got;
        // The bound keeps a reader that never reports the end from looping for ever, so content
        // must stay below 100 lines.
        for (int i = 0; i < 100; ++i) {
            got.push_back(read_line(h, capacity));
            if (got.back().status == E_EOF) break;
        }
        // A finished text stays finished.
        got.push_back(read_line(h, capacity));
        EXPECT_EQ(io_close(h), 0);
        return got;
    }
};

TEST_F(TextTest, LineRules) {
    const line_result eof{E_EOF, ""};
    // CR and LF in either order make one line end, while the same character twice makes two. In A
    // LF CR CR LF B LF the first pair ends A, the second an empty line. Ctrl-Z at the start of a
    // line ends the text for good; after AB it only ends that line, and the next read gives CD.
    const struct {
        const char* what;
        // A std::string with a given length, because one case holds a null byte that would cut a
        // plain literal short.
        std::string content;
        std::vector<line_result> want;
    } cases[] = {
        {"last line without line end is not delivered", "A\r\nB", {{0, "A"}, eof, eof}},
        {"LF CR and CR LF each end one line",
         std::string("A\n\r\r\nB\n"),
         {{0, "A"}, {0, ""}, {0, "B"}, eof, eof}},
        {"CR CR ends a line, then an empty one",
         "A\r\rB\r\n",
         {{0, "A"}, {0, ""}, {0, "B"}, eof, eof}},
        {"LF LF likewise", "A\n\nB\n", {{0, "A"}, {0, ""}, {0, "B"}, eof, eof}},
        {"lone CR at the very end completes the line", "A\r", {{0, "A"}, eof, eof}},
        {"Ctrl-Z first ends the text for good",
         "\x1A"
         "A\r\n",
         {eof, eof}},
        {"Ctrl-Z inside a line ends it and is consumed",
         "AB\x1A"
         "CD\r\n",
         {{0, "AB"}, {0, "CD"}, eof, eof}},
        {"Ctrl-Z after a line ends the text", "A\r\n\x1A\r\nB\r\n", {{0, "A"}, eof, eof}},
        {"empty file", "", {eof, eof}},
        {"bytes are delivered as they are",
         std::string("\t\x00\xFF\r\n", 5),
         {{0, std::string("\t\x00\xFF", 3)}, eof, eof}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_lines(c.content), c.want);
    }
}

TEST_F(TextTest, OverlongLineGivesItsFirstPartThenTheNextLine) {
    std::string line300(300, 'L');
    std::string line256(256, 'M');
    // Of the 300 characters 256 are delivered and the other 44 skipped up to the line end, so the
    // next read starts at NEXT. The line of exactly 256 is not too long, as its line end takes no
    // room.
    auto got = read_lines(line300 + "\r\nNEXT\r\n" + line256 + "\r\n");
    std::vector<line_result> want = {{E_RECORD_TOO_LARGE, line300.substr(0, 256)},
                                     {0, "NEXT"},
                                     {0, line256},
                                     {E_EOF, ""},
                                     {E_EOF, ""}};
    EXPECT_EQ(got, want);
}

TEST_F(TextTest, SmallBufferLimitsTheLine) {
    // With room for 10 of 16 characters, ABCDEF is dropped and the next read gives XY.
    auto got = read_lines("0123456789ABCDEF\r\nXY\r\n", 10);
    std::vector<line_result> want = {
        {E_RECORD_TOO_LARGE, "0123456789"}, {0, "XY"}, {E_EOF, ""}, {E_EOF, ""}};
    EXPECT_EQ(got, want);
}

TEST_F(TextTest, LineEndSplitAcrossTheReadBuffer) {
    // Four lines of 200 and one of 215 put the CR at offset 1023 and its LF
    // at 1024, the first byte of the second buffer load.
    std::string l200(200, 'a');
    std::string l215(215, 'b');
    std::string content =
        l200 + "\r\n" + l200 + "\r\n" + l200 + "\r\n" + l200 + "\r\n" + l215 + "\r\nEND\r\n";
    // Each line of 200 takes 202 bytes with its line end: 4 * 202 + 215 = 1023. The test stops
    // here if a changed length moves the CR away from the buffer's edge.
    ASSERT_EQ(content[1023], '\r');
    auto got = read_lines(content);
    // If the CR were forgotten at the reload, the LF would count as a line end of its own and an
    // empty line would appear before END.
    std::vector<line_result> want = {{0, l200}, {0, l200},  {0, l200},   {0, l200},
                                     {0, l215}, {0, "END"}, {E_EOF, ""}, {E_EOF, ""}};
    EXPECT_EQ(got, want);
}

TEST_F(TextTest, ReadsGoThroughTheBufferOneHostReadPerKilobyte) {
    // Static because the hook captures nothing; it is cleared below, since it outlives a single
    // run of the test.
    static std::vector<size_t> asked;
    asked.clear();
    host.read = [](int fd, void* buf, size_t n) {
        asked.push_back(n);
        return host_posix.read(fd, buf, n);
    };
    std::string content;
    for (int i = 0; i < 30; ++i)
        content += std::string(98, 'x') + "\r\n"; // 3000 bytes
    auto got = read_lines(content);
    // Thirty lines and the two E_EOF entries. The third host read still asks for a full 1024
    // bytes, although only 3000 - 2048 = 952 are left.
    ASSERT_EQ(got.size(), 32u);
    // The end shows from the channel's size: no fourth host read.
    EXPECT_EQ(asked, (std::vector<size_t>{1024, 1024, 1024}));
}

TEST_F(TextTest, WritesAppendCrLf) {
    channel h = open_ok("W.TXT", mode_replace | mode_text | mode_update);
    EXPECT_EQ(io_write(h, "ABC", 3), 0);
    // An empty write is a line too and puts CR LF alone into the file.
    EXPECT_EQ(io_write(h, "", 0), 0);
    std::string line256(256, 'Z');
    EXPECT_EQ(io_write(h, line256.data(), 256), 0);
    std::string line257(257, 'Y');
    // One character over the limit refuses the whole line; the file check below finds no part of
    // it.
    EXPECT_EQ(io_write(h, line257.data(), 257), E_BAD_ARGS);
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(read_file(at("W.TXT")), "ABC\r\n\r\n" + line256 + "\r\n");
}

TEST_F(TextTest, WriteWithoutUpdateIsRefusedBelow) {
    write_file(at("R.TXT"), "X\r\n");
    channel h = open_ok("R.TXT", mode_text);
    EXPECT_EQ(io_write(h, "ABC", 3), E_READ_ONLY);
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(read_file(at("R.TXT")), "X\r\n");
}

TEST_F(TextTest, AppendReportsTheOldSizeAsLineStart) {
    write_file(at("A.TXT"), "OLD\r\n");
    channel h = open_ok("A.TXT", mode_append | mode_text | mode_update);
    EXPECT_EQ(io_write(h, "NEW", 3), 0);
    err_t r = -1;
    // The position is where the latest line begins, 5 after OLD and its line end, not 10, where
    // the file now ends.
    EXPECT_EQ(seek(h, seek_line_position, 0, &r), 5);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(io_write(h, "MORE", 4), 0);
    // NEW and its line end take five bytes, so MORE begins at 10.
    EXPECT_EQ(seek(h, seek_line_position, 0), 10);
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(read_file(at("A.TXT")), "OLD\r\nNEW\r\nMORE\r\n");
}

TEST_F(TextTest, LineSeeks) {
    write_file(at("S.TXT"), "AAAA\r\nBBBB\r\nCCCC\r\n");
    channel h = open_ok("S.TXT", mode_text);
    EXPECT_EQ(read_line(h), (line_result{0, "AAAA"}));
    EXPECT_EQ(read_line(h), (line_result{0, "BBBB"}));
    // The offset has no effect on this request: it reports 6, the start of BBBB, the line last
    // read.
    EXPECT_EQ(seek(h, seek_line_position, -99), 6);

    err_t r = -1;
    EXPECT_EQ(seek(h, seek_line_set, 12, &r), 12);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(read_line(h), (line_result{0, "CCCC"}));
    EXPECT_EQ(seek(h, seek_line_position, 0), 12);

    // The file channel below clamps the target to the file.
    EXPECT_EQ(seek(h, seek_line_set, 1000, &r), 18);
    // The seek to 1000 ends at 18, the file's size of three lines of 6 bytes, and is no error.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(read_line(h).status, E_EOF);

    int32_t untouched = 77;
    // Sent as a plain request to show that a rewind succeeds without storing a position through
    // the pointer.
    uint16_t mode = seek_rewind;
    EXPECT_EQ(io_request(h, req_seek, &mode, &untouched), 0);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(read_line(h), (line_result{0, "AAAA"}));
    EXPECT_EQ(seek(h, seek_line_position, 0), 0);

    // The text layer refuses these modes itself, although the channel below knows seek_start. Byte
    // positions would not agree with what the layer holds in its buffer.
    for (uint16_t m : {uint16_t{seek_start}, uint16_t{seek_end}, uint16_t{seek_current},
                       uint16_t{0}, uint16_t{7}}) {
        EXPECT_EQ(seek(h, m, 0, &r), 0) << m;
        EXPECT_EQ(r, E_BAD_REQUEST) << m;
    }
    // A refused seek leaves the reader where it was.
    EXPECT_EQ(read_line(h), (line_result{0, "BBBB"}));
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(TextTest, OtherRequestsReachTheFileChannel) {
    channel h = open_ok("O.TXT", mode_replace | mode_text | mode_update);
    EXPECT_EQ(io_write(h, "HELLO", 5), 0);
    EXPECT_EQ(io_request(h, req_flush, nullptr, nullptr), 0);
    // Cuts the seven bytes of HELLO and its line end down to HEL.
    int32_t size = 3;
    EXPECT_EQ(io_request(h, req_set_size, &size, nullptr), 0);
    EXPECT_EQ(io_request(h, req_nop, nullptr, nullptr), 0);
    EXPECT_EQ(io_request(h, 7, nullptr, nullptr), E_BAD_REQUEST);
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(read_file(at("O.TXT")), "HEL");

    channel r = open_ok("O.TXT", mode_text);
    // The refusal shows that the flush went down to the file channel, which was opened without
    // mode_update.
    EXPECT_EQ(io_request(r, req_flush, nullptr, nullptr), E_READ_ONLY);
    EXPECT_EQ(io_close(r), 0);
}

TEST_F(TextTest, DetachingTheLayerGivesTheStreamBack) {
    write_file(at("D.TXT"), "AB\r\nCD\r\n");
    channel h = open_ok("D.TXT", mode_text);
    EXPECT_EQ(read_line(h), (line_result{0, "AB"}));
    // The layer holds the rest in its buffer; below, the file has been read.
    auto* layer = reinterpret_cast<text_layer*>(h->link);
    // Makes sure that the link really leads to a text layer before the cast pointer is used any
    // further.
    ASSERT_EQ(layer->head.handler, text_handler);
    EXPECT_EQ(io_request(h, req_detach, nullptr, nullptr), 0);
    // A channel without layers links to itself.
    EXPECT_EQ(h->link, h);
    // The layer would have refused this mode. The seek is needed because the file position already
    // lies behind the bytes that the layer had buffered.
    EXPECT_EQ(seek(h, seek_start, 0), 0);
    EXPECT_EQ(read_rest(h), "AB\r\nCD\r\n");
    EXPECT_EQ(io_close(h), 0);
    // Detaching only unlinks the layer; its block stays allocated and is freed here.
    mem_free(layer);
}

TEST_F(TextTest, CloseReportsZeroEvenWhenTheHostCloseFails) {
    write_file(at("C.TXT"), "X\r\n");
    host.close = [](int fd) {
        // The descriptor is really closed before the failure is reported, so the test leaks none.
        host_posix.close(fd);
        errno = EIO;
        return -1;
    };
    // The same failing close is reported on a stream channel, which shows that the zero below
    // comes from the text layer.
    channel s = open_ok("C.TXT", mode_stream);
    EXPECT_LT(io_close(s), 0);
    channel t = open_ok("C.TXT", mode_text);
    EXPECT_EQ(io_close(t), 0);
}

TEST_F(TextTest, NoMemoryForTheLayerClosesTheFileAgain) {
    write_file(at("M.TXT"), "X\r\n");
    static int closes;
    closes = 0;
    host.close = [](int fd) {
        ++closes;
        return host_posix.close(fd);
    };
    // The channel record is the first block, the layer the second.
    mem_fail_nth(2);
    // A value other than null, to prove that the failed open stores null in it.
    channel h = reinterpret_cast<channel>(1);
    EXPECT_EQ(io_open(&h, "M.TXT", mode_text), E_NO_MEMORY);
    // Turns the failure off before later allocations can meet it.
    mem_fail_nth(0);
    EXPECT_EQ(h, nullptr);
    // The file was already open when the layer got no memory, so it has to be closed, and exactly
    // once.
    EXPECT_EQ(closes, 1);
}

} // namespace
