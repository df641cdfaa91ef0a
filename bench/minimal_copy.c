/* The least a converter of CR LF lines with short comma-separated fields
   must do: read the file in 16384-byte chunks and write each line as one
   record (header word, then a length byte and the bytes of each field)
   with one write. No quotes, no long fields: the yardstick for quillet. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static unsigned char chunk[16384];
static unsigned char rec[2 + 4096];

static int put_record(int fd, unsigned len) {
    unsigned word = 0x1000u | len;
    rec[0] = (unsigned char)(word & 0xFF);
    rec[1] = (unsigned char)(word >> 8);
    return write(fd, rec, len + 2) == (ssize_t)(len + 2) ? 0 : -1;
}

int main(int argc, char** argv) {
    static const unsigned char header[56] =
        "VEXDatabaseFile\0\x0F\x10\x16\x00\x0F\x10\x20\x20"
        "\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03"
        "\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03";
    if (argc != 3) {
        fprintf(stderr, "usage: minimal_copy input output\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || write(out, header, sizeof header) != (ssize_t)sizeof header) return 1;
    unsigned used = 0, piece = 0, count = 0;
    int last_cr = 0;
    used = 1; /* the first field's length byte */
    for (;;) {
        ssize_t n = read(in, chunk, sizeof chunk);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            unsigned char c = chunk[i];
            if (c == '\n' && last_cr) {
                --used; /* the CR */
                if (used - piece - 1 == 0)
                    --used; /* an empty last field is dropped */
                else
                    rec[2 + piece] = (unsigned char)(used - piece - 1);
                if (used && put_record(out, used) < 0) return 1;
                count += used != 0;
                piece = 0;
                used = 1;
                last_cr = 0;
                continue;
            }
            last_cr = c == '\r';
            if (c == ',') {
                rec[2 + piece] = (unsigned char)(used - piece - 1);
                piece = used++;
                continue;
            }
            if (used >= 4094) return 1;
            rec[2 + used++] = c;
        }
    }
    if (used - piece - 1 == 0)
        --used;
    else
        rec[2 + piece] = (unsigned char)(used - piece - 1);
    if (used && put_record(out, used) < 0) return 1;
    count += used != 0;
    close(in);
    close(out);
    printf("Converted %u records\n", count);
    return 0;
}
