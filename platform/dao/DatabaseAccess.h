// What the record-set layer does with a database beyond what a host may:
// its engine connection, the commit of a set that wrote, and the sets open
// on it. Not part of the installed headers.
#pragma once

#include "tavrolin/Database.h"

namespace tavrolin::dao {

struct DatabaseAccess {
    // The open connection; DAO_ERR_NOT_OPEN when the database is closed.
    static Connection& connection(CDaoDatabase& db);
    // The commit of a set that wrote, as it closes. Within one busy timeout of
    // a commit that met another process's lock it is not tried again: the
    // rows stay pending for CommitPending or Close, so that a failing run
    // does not wait for the same lock over and over.
    static void commitForSet(CDaoDatabase& db);
    // A commit of the set's rows met another process's lock.
    static void noteBusyCommit(CDaoDatabase& db);
    static void attach(CDaoDatabase& db, CDaoRecordset* set);
    static void detach(CDaoDatabase& db, CDaoRecordset* set);
};

}  // namespace tavrolin::dao
