// A file as the runtime would hold it if it reached up to the console of
// the text layer: linked with the runtime alone, it cannot link.
#include "text/console.h"

void probe_reaching_up() {
    print_line("%s", "reached");
}
