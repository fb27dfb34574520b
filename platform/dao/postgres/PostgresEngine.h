// The PostgreSQL engine of the record-set layer: databases named by a
// connection URI (postgresql://... or postgres://...), reached through libpq.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/EngineRegistry.h"
#include "tavrolin/Database.h"

namespace tavrolin::dao::postgres {

// The engine's registration: a server, reached by the URIs it claims,
// copied within the server and locked by the server (see DaoEngine).
extern const EngineDescription DESCRIPTION;

// `name` is a PostgreSQL connection URI: it starts with "postgresql://" or
// "postgres://" (letter case aside).
bool isConnectionUri(const std::string& name);

// The URI `name` as libpq takes it: its scheme in lower case.
std::string connectionName(const std::string& name);

// `name` fit to be shown: a URI with its password (user info or a password
// parameter) removed; any other name unchanged.
std::string displayName(const std::string& name);
// True for a URI whose password holds an unescaped '/' ("user:pa/ss@host"),
// which libpq would read as a host, a port and a database name.
bool hasSlashInPassword(const std::string& name);

// The password of the URI `name` in every form a message might hold it (as
// written and %-decoded, as libpq and as RFC 3986 read the user info, and
// each password parameter), longest first; empty for any other name.
std::vector<std::string> passwordsOf(const std::string& name);

// `text` with the URI `name` shown as displayName shows it, and every form
// of its password replaced by "***": what an engine's message, libpq's
// above all, quotes of the URI never shows the password.
std::string hidePasswords(std::string text, const std::string& name);

// Connects to the database that the URI `name` names. libpq fills in what
// the URI leaves out from the PG* environment variables and the password
// from PGPASSWORD or ~/.pgpass; a server that does not answer fails within
// connect_timeout (10 s unless the URI or PGCONNECT_TIMEOUT says otherwise).
// options.busyTimeoutMs becomes the session's lock_timeout (unless the
// session has one already); options.readOnly makes every transaction read
// only. The database must exist: options.create does not make one.
std::unique_ptr<Connection> open(const std::string& name, const DaoOpenOptions& options);

// A connection whose writes all stay in one transaction that is never
// committed and is rolled back when the connection closes: the database is
// left as it was.
std::unique_ptr<Connection> openCopyOf(const std::string& name, const DaoOpenOptions& options);

}  // namespace tavrolin::dao::postgres
