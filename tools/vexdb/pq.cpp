/*
 * Loads libpq at run time and fills one table with the addresses of its functions. pq is set to
 * that table only after every lookup has succeeded, so callers must see pq_load return true before
 * calling through pq.
 */
#include "pq.h"

#include "shared_library.h"

const pq_functions* pq = nullptr;

namespace {

// The name the library is installed under at run time (Debian's libpq5).
constexpr const char* LIBPQ = "libpq.so.5";

} // namespace

bool pq_load(std::string& why) {
    // Static because pq keeps pointing at it after the return.
    static pq_functions f;
    // Later calls cost nothing once loaded; after a failure pq is still null and the next call
    // tries again.
    if (pq) return true;
    void* lib = open_library(LIBPQ, "libpq", "libpq5", why);
    if (lib == nullptr) return false;
        // Each function by the name it has in the library.
#define FOUND(name) look_up(lib, f.name, #name)
    // The chain stops at the first missing function, and a partly filled table is never published.
    if (!(FOUND(PQclear) && FOUND(PQconndefaults) && FOUND(PQconnectdbParams) &&
          FOUND(PQconninfoFree) && FOUND(PQconninfoParse) && FOUND(PQdescribePrepared) &&
          FOUND(PQerrorMessage) && FOUND(PQescapeIdentifier) && FOUND(PQexec) &&
          FOUND(PQexecParams) && FOUND(PQfinish) && FOUND(PQfname) && FOUND(PQfreemem) &&
          FOUND(PQgetCopyData) && FOUND(PQgetResult) && FOUND(PQgetisnull) && FOUND(PQgetlength) &&
          FOUND(PQgetvalue) && FOUND(PQnfields) && FOUND(PQprepare) && FOUND(PQputCopyData) &&
          FOUND(PQputCopyEnd) && FOUND(PQresultErrorField) && FOUND(PQresultErrorMessage) &&
          FOUND(PQresultStatus) && FOUND(PQsendQueryPrepared) && FOUND(PQsetClientEncoding) &&
          FOUND(PQsetNoticeProcessor) && FOUND(PQsetSingleRowMode) && FOUND(PQsocket) &&
          FOUND(PQstatus))) {
        why = std::string("cannot load libpq: ") + LIBPQ + " lacks a function vexdb calls";
        return false;
    }
#undef FOUND
    pq = &f;
    return true;
}
