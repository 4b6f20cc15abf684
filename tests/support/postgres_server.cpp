// postgres_server.cpp - a throw-away PostgreSQL server (see postgres_server.h).
#include "tests/support/postgres_server.h"

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs one PostgreSQL server for the whole process and lends it to the callers of
// postgres_server(). The first call finds the programs, prepares a folder, runs initdb, adds
// settings and starts the server; later calls return the same object, whether or not that worked.
// The variables below are shared state filled in by start(), so postgres_sql has no psql path
// until postgres_server() has been called.
PostgresServer server;
std::string bin_dir;
bool as_postgres = false;  // root runs the server as the postgres user

// The folder of initdb and pg_ctl: the newest /usr/lib/postgresql/N/bin.
std::string find_bin_dir() {
  glob_t found{};
  std::string best;
  int best_version = -1;
  if (::glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0) {
    for (size_t k = 0; k < found.gl_pathc; ++k) {
      const std::string path = found.gl_pathv[k];
      // atoi reads the digits after the prefix and stops at the slash, so ".../16/bin/pg_ctl"
      // gives 16. Comparing numbers puts 10 above 9, which the sorted order of glob would not.
      const int version = std::atoi(path.c_str() + std::string("/usr/lib/postgresql/").size());
      if (version > best_version) best_version = version, best = path.substr(0, path.rfind('/'));
    }
  }
  ::globfree(&found);
  return best;
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname then reads back.
// Returns 0 if a step fails.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// Runs a server program, as the postgres user when we are root.
RunResult run_server_program(std::vector<std::string> argv) {
  // The "--" ends runuser's own options, so that those of the server program, such as -D, pass
  // through untouched.
  if (as_postgres) argv.insert(argv.begin(), {"/sbin/runuser", "-u", "postgres", "--"});
  return run_program(argv);
}

std::string start() {
  bin_dir = find_bin_dir();
  if (bin_dir.empty()) return "no PostgreSQL server under /usr/lib/postgresql (scripts/setup-deps)";
  as_postgres = ::geteuid() == 0;
  server.dir = make_temp_dir();
  if (as_postgres) {
    const passwd* pw = ::getpwnam("postgres");
    if (!pw) return "running as root, and there is no postgres user to run the server";
    if (::chown(server.dir.c_str(), pw->pw_uid, pw->pw_gid) != 0)
      return "cannot hand the folder over";
  }
  const std::string data = server.dir + "/data", pwfile = server.dir + "/pw";
  write_file(pwfile, std::string(POSTGRES_PASSWORD) + "\n");
  // The password file was written after the folder changed hands and so still belongs to root;
  // initdb, run as postgres, has to read it.
  if (as_postgres) {
    const passwd* pw = ::getpwnam("postgres");
    if (::chown(pwfile.c_str(), pw->pw_uid, pw->pw_gid) != 0)
      return "cannot hand the password over";
  }
  RunResult init = run_server_program({bin_dir + "/initdb", "-D", data, "-U", "tmk", "-E", "UTF8",
                                       "--locale=C", "--no-sync", "--auth-local=trust",
                                       "--auth-host=scram-sha-256", "--pwfile=" + pwfile});
  if (init.status != 0) return "initdb failed: " + init.err + init.out;
  server.port = free_port();
  // Appended after initdb has written the file: PostgreSQL takes the last value of a repeated
  // setting, so these lines win. Durability is switched off because the data is thrown away.
  std::ofstream conf(data + "/postgresql.conf", std::ios::app);
  conf << "listen_addresses = '127.0.0.1'\nport = " << server.port
       << "\nunix_socket_directories = '" << server.dir
       << "'\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
  conf.close();
  // -w waits until the server is ready, for at most 60 seconds. -l sends its output to the log; a
  // server that kept run_program's pipes open would leave drain waiting after pg_ctl had ended.
  RunResult started = run_server_program(
      {bin_dir + "/pg_ctl", "-D", data, "-l", server.dir + "/log", "-w", "-t", "60", "start"});
  if (started.status != 0)
    return "pg_ctl start failed: " + started.err + started.out + read_file(server.dir + "/log");
  server.running = true;
  return "";
}

void stop_at_exit() { postgres_server_stop(); }

}  // namespace

std::string PostgresServer::socket_uri() const {
  return "postgresql://tmk@/postgres?host=" + dir + "&port=" + std::to_string(port);
}

std::string PostgresServer::tcp_uri(const std::string& password) const {
  return "postgresql://tmk" + (password.empty() ? "" : ":" + password) +
         "@127.0.0.1:" + std::to_string(port) + "/postgres";
}

PostgresServer& postgres_server() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    // Registered before start(), so that a folder left by a failed start is removed too.
    std::atexit(stop_at_exit);
    server.problem = start();
  }
  return server;
}

// Can be called twice, by a test and again at exit: the cleared flag and folder name turn the
// second call into a no-op. Immediate mode skips the orderly shutdown, as the data is deleted
// next.
void postgres_server_stop() {
  if (server.running)
    run_server_program(
        {bin_dir + "/pg_ctl", "-D", server.dir + "/data", "-m", "immediate", "-w", "stop"});
  server.running = false;
  if (!server.dir.empty()) run_program({"/bin/rm", "-rf", server.dir});
  server.dir.clear();
}

// -X ignores any psqlrc, and -A -t leave bare values, so "SELECT 1" puts just "1" and a newline in
// out.
RunResult postgres_sql(const std::string& sql) {
  return run_program({bin_dir + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d",
                      server.socket_uri(), "-c", sql});
}
