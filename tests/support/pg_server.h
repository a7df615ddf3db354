// A real PostgreSQL server for the shared history's tests: initdb into a fresh folder,
// the server listening on a Unix socket in that folder and on a free loopback port, a
// database "korvane" owned by the role "korvane" (password kPassword over TCP, trusted on
// the socket). Run as an unprivileged user when the tests run as root (the server refuses
// root), through setpriv, which execs in place: the id kept is the server's own. Stopped by
// that id and the folder removed when the object goes, also when the test failed; a test
// process that dies outright takes the server along (parent-death signal).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kvtest {

class PgServer {
public:
    static constexpr const char *kPassword = "Pw-7f3Kq9-zX";

    // Throws std::runtime_error with the server's log when it does not come up.
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // Whether the PostgreSQL server programs are installed (tests skip without them).
    static bool Installed();

    int port() const { return port_; }
    // postgresql://korvane:PASSWORD@127.0.0.1:PORT/korvane (password as given: "" leaves it
    // out, for PGPASSWORD or .pgpass).
    std::string Uri(const std::string &password = kPassword) const;
    // The trusted socket connection, for the tests' own look at the database.
    std::string SocketConninfo() const;

    // The server killed as in a power cut: pg_ctl stop -m immediate; Start brings it back
    // on the same folder and port.
    void StopImmediate();
    void Start();

    // Rows of a query over the socket, each row its columns' texts; throws on an error.
    std::vector<std::vector<std::string>> Query(const std::string &sql) const;
    std::string Log() const; // the server's log so far

private:
    void RunTool(const std::vector<std::string> &args) const;
    pid_t Spawn(const std::vector<std::string> &args) const;
    void WaitReady();

    std::string bin_; // the server programs' folder
    std::string dir_; // the temporary folder: data/, the socket, the log
    int port_ = 0;
    pid_t pid_ = -1;
};

// A loopback socket that accepts connections (the kernel does, into its backlog) and never
// reads or answers: a server that hangs.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A free loopback TCP port at this moment.
int FreeLoopbackPort();

} // namespace kvtest
