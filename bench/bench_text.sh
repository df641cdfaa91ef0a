# The benchmark text, sourced by the time_*.sh scripts: 25 MB of CR LF lines
# with 8 short fields each, written to the file named by $1.
bench_text() {
    awk 'BEGIN { ORS = "\r\n"; n = 0; bytes = 0
      while (bytes < 25 * 1048576) {
        line = sprintf("Name %05d,%d Mill Lane,Porthaven,PH%d %dQL,01632 %06d,x,%d,end", n % 100000, n % 97, n % 9, n % 7, n % 1000000, n)
        print line; bytes += length(line) + 2; n++ } }' >"$1"
}
