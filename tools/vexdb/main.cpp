// vexdb: the database files as tables (CSV, JSON Lines, SQLite) and back.
#include "program.h"

int main(int argc, char** argv) {
    return vexdb_main(argc, argv);
}
