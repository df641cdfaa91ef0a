// The program-wide state of spoolet; static for the whole run.
#include "spoolet.h"

spoolet_state spool;
database_buffer dbbuf;
