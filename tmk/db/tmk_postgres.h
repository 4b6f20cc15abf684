// tmk_postgres.h - PostgreSQL servers as an import source and as an export's
// target (what tmk_database.h says of both).  This file set is the only part
// of tmk that knows libpq.
//
// A connection is named as psql takes it: a URI (postgresql://USER@HOST:
// PORT/DB?host=/socket/dir&...) with libpq's environment variables
// (PGHOST, PGUSER, PGPASSWORD, ...) and password file (~/.pgpass,
// PGPASSFILE) for what it leaves out.  A server that does not answer is
// given up after the connect timeout (TMK_CONNECT_TIMEOUT).  An import runs
// one binary COPY of the query in a read-only transaction, its types from the
// server's description of the query, and keeps the rows as they come in a
// scratch file that no name finds, from which the import's second pass reads
// them (memory does not grow with the rows).  An export writes its table through COPY in one transaction.
// Identifiers are quoted by PQescapeIdentifier; values travel as parameters
// or COPY data.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/tool.h"
#include "tmk/db/tmk_database.h"
#include "tmk/import/tmk_source.h"

// The seconds that making a connection (and setting it up) may take, unless
// the URI's connect_timeout or PGCONNECT_TIMEOUT says otherwise (0: no bound).
inline constexpr int TMK_CONNECT_TIMEOUT = 10;
// The seconds an import waits for the rows of its query while the server
// sends nothing (a server stopped in mid-query); TMK_STALL_TIMEOUT in the
// environment sets another bound (0: none).
inline constexpr int TMK_STALL_TIMEOUT = 600;
inline constexpr char TMK_STALL_VARIABLE[] = "TMK_STALL_TIMEOUT";

// The connection as it may be shown: without a secret (the user:password
// of a URI keeps the user; every parameter that libpq holds secret, as
// password or sslpassword, is left out, its name decoded as libpq decodes
// it: pass%77ord is password).  Messages have each secret as "***".
std::string tmk_postgres_shown(const std::string& uri);

// The table or query as an import source; a failure (TOOL_BAD_INPUT, the
// server's or libpq's message) when the connection is refused, the query
// fails or a column has a type tmk cannot import.
ToolResult tmk_postgres_source(const std::string& uri, const TmkDbSelect& select,
                               TmkSource* source);

// Writes rows observations of the columns as a new table in one
// transaction; fill gives the cells of one observation (obs from 0).
// Nothing is left behind when it fails.  Status 1 when the table exists
// (and --replace was not given), 2 when the connection or the server fails.
ToolResult tmk_postgres_export(
    const std::string& uri, const TmkDbTarget& target, const std::vector<TmkForeignColumn>& columns,
    int64_t rows, const std::function<void(int64_t obs, std::vector<TmkForeignCell>*)>& fill);
