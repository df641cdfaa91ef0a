# The benchmark text, sourced by the time_*.sh scripts: 25 MB of CR LF lines
# with 8 short fields each, written to the file named by $1.
bench_text() {
    awk 'BEGIN { ORS = "\r\n"; n = 0; bytes = 0
      while (bytes < 25 * 1048576) {
        line = sprintf("Name %05d,%d Mill Lane,Porthaven,PH%d %dQL,01632 %06d,x,%d,end", n % 100000, n % 97, n % 9, n % 7, n % 1000000, n)
        print line; bytes += length(line) + 2; n++ } }' >"$1"
}

# The benchmark rows for vexdb, as UTF-8 CSV with LF line ends, written to
# the file named by $1: about $3 MB (default 25) of 8 fields a row. With
# $2 = accented, every third row holds names and towns with accents
# (Müller, Gómez, Zürich, Ødegård, all of them in code page 850); with
# ascii, no row does. One row in ten has a street with a comma in quotes,
# one in fifty a name with quotes in it, written as Python's csv.writer
# writes them, so that an export of the rows gives the same text back.
bench_rows() {
    awk -v accented="$([ "$2" = accented ] && echo 1 || echo 0)" -v mb="${3:-25}" 'BEGIN {
      ORS = "\n"; n = 0; bytes = 0
      split("J\303\274rgen M\303\274ller|Ana G\303\263mez|\303\205se \303\230deg\303\245rd", names, "|")
      split("Z\303\274rich|M\303\241laga|Troms\303\270", towns, "|")
      while (bytes < mb * 1048576) {
        if (accented && n % 3 == 0) { name = names[n % 9 / 3 + 1] " " n % 1000; town = towns[n % 4 % 3 + 1] }
        else { name = sprintf("Name %05d", n % 100000); town = "Porthaven" }
        if (n % 50 == 7) name = "\"Cora \"\"Cee\"\" " name "\""
        street = (n % 10 == 5 ? "\"Flat " n % 9 ", The Maltings\"" : n % 97 " Mill Lane")
        line = sprintf("%s,%s,%s,PH%d %dQL,01632 %06d,x,%d,end", name, street, town, n % 9, n % 7, n % 1000000, n)
        print line; bytes += length(line) + 1; n++ } }' >"$1"
}

# The rows of the UTF-8 file $1 as quillet reads them: code page 850, CR LF
# line ends; written to $2.
dos_text() {
    iconv -f UTF-8 -t CP850 "$1" | awk '{ printf "%s\r\n", $0 }' >"$2"
}
