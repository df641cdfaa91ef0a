// The program-wide state of quillet: static, for the whole run.
#include "quillet.h"

quillet_state quill;
text_buffer textbuf;
record_buffer recbuf;
