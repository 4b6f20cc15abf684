// postgres_server.h - a throw-away PostgreSQL server for the tests: initdb
// into a fresh temporary folder, then pg_ctl start with a unix socket in that
// folder and a free loopback port; stopped, and its folder removed, by
// postgres_server_stop (and when the process ends).  initdb and postgres
// refuse to run as root, so when the tests run as root the server runs as
// the "postgres" user that Debian's package makes, owning the folder.
//
// The role "tmk" is the server's superuser, with the password
// POSTGRES_PASSWORD: the socket lets it in without one, the loopback port
// asks for it (scram-sha-256).
#pragma once
#include <string>

#include "tests/support/test_support.h"

inline constexpr char POSTGRES_PASSWORD[] = "s3cret-Pw";

struct PostgresServer {
  bool running = false;
  std::string problem;  // why it is not running
  std::string dir;      // the folder: data/, the socket, the log
  int port = 0;
  // The socket's URI (no password needed) to the database postgres.
  std::string socket_uri() const;
  // The loopback URI, with "user:password@" as given ("" for none).
  std::string tcp_uri(const std::string& password) const;
};

// The server, started on the first call.
PostgresServer& postgres_server();
void postgres_server_stop();

// Runs SQL through psql on the socket (stops at the first error).
RunResult postgres_sql(const std::string& sql);
