// The shared history as korvanectl keeps it, run as processes against simulated fuses and
// a real PostgreSQL server: eight stations recording at once, the server killed in the
// middle of their work, the faults a station meets (wrong password, unknown host, a server
// that never answers, a newer schema), and the password of a connection string, which
// must not appear in any output, log line or record.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "history/store.h"
#include "pg_suite.h"
#include "program_run.h"
#include "sim_fixture.h"

using kvtest::Has;
using kvtest::Lines;
using kvtest::PgServer;
using kvtest::ProgramResult;
using kvtest::SimFixture;
namespace hi = kv::history;

namespace {

constexpr const char *kWarning = "korvanectl: warning: ";

std::size_t Waiting(const std::string &db) {
    hi::Store store(db);
    const hi::Store::Waiting w = store.WaitingToSend();
    EXPECT_TRUE(w.status) << w.status.message;
    return w.count;
}

std::size_t LocalCount(const std::string &db) {
    hi::Store store(db);
    return store.Read({}).records.size();
}

class CtlShared : public kvtest::PgSuite {
protected:
    // korvanectl on the station's simulator, history file and shared history.
    static ProgramResult Station(SimFixture &f, const std::string &db, const std::string &shared,
                                 std::vector<std::string> args) {
        for (const std::string &a : {std::string("--ini"), f.iniFile(), std::string("--db"), db,
                                     std::string("--shared"), shared, std::string("--yes")})
            args.push_back(a);
        return kvtest::RunCtl(args);
    }
};

TEST_F(CtlShared, EightStationsRecordingAtOnceArriveOnce) {
    constexpr int kStations = 8, kRuns = 3;
    std::vector<std::unique_ptr<SimFixture>> sims;
    for (int i = 0; i < kStations; ++i)
        sims.push_back(std::make_unique<SimFixture>());
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int i = 0; i < kStations; ++i)
        threads.emplace_back([&, i] {
            SimFixture &f = *sims[static_cast<std::size_t>(i)];
            for (int run = 0; run < kRuns; ++run) {
                const ProgramResult r = Station(
                    f, f.dir().File("h.db"), pg_->Uri(),
                    {run == 1 ? "get-data" : "status", "--unit", "SN-" + std::to_string(i)});
                if (r.exitCode != 0 || Has(r.err, kWarning)) {
                    ADD_FAILURE() << "station " << i << ": " << r.err;
                    ++failed;
                }
            }
        });
    for (auto &t : threads)
        t.join();
    ASSERT_EQ(failed, 0);
    EXPECT_EQ(Count(), kStations * kRuns);
    EXPECT_EQ(pg_->Query("SELECT count(DISTINCT unit) FROM korvane_record")[0][0], "8");
    for (auto &f : sims)
        EXPECT_EQ(Waiting(f->dir().File("h.db")), 0u);

    // Every station's records read back from any one of them.
    const ProgramResult all = kvtest::RunCtl({"history", "--shared", pg_->Uri(), "--csv"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(Lines(all.out).size(), std::size_t(1 + kStations * kRuns));
    const ProgramResult one =
        kvtest::RunCtl({"history", "--shared", pg_->Uri(), "--unit", "SN-3", "--json"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(Lines(one.out).size(), std::size_t(kRuns));
}

// The server killed as in a power cut while four stations work: their operations go on,
// each run warns once, the records wait; after the restart "history sync" brings every
// one, none twice.
TEST_F(CtlShared, ServerKilledMidRunThenSyncBringsEveryRecordOnce) {
    constexpr int kStations = 4, kRuns = 6;
    std::vector<std::unique_ptr<SimFixture>> sims;
    for (int i = 0; i < kStations; ++i)
        sims.push_back(std::make_unique<SimFixture>());
    std::atomic<int> runsDone{0}, warnings{0};
    std::atomic<bool> killed{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kStations; ++i)
        threads.emplace_back([&, i] {
            SimFixture &f = *sims[static_cast<std::size_t>(i)];
            for (int run = 0; run < kRuns; ++run) {
                // Half the runs before the kill, half after.
                while (run == kRuns / 2 && !killed)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const ProgramResult r = Station(f, f.dir().File("h.db"), pg_->Uri(),
                                                {"status", "--unit", "SN-" + std::to_string(i)});
                EXPECT_EQ(r.exitCode, 0) << r.err; // the device work stands
                const std::vector<std::string> lines = Lines(r.err);
                const auto n = std::count_if(lines.begin(), lines.end(), [](const auto &l) {
                    return l.rfind(kWarning, 0) == 0;
                });
                EXPECT_LE(n, 1) << r.err;
                warnings += static_cast<int>(n);
                ++runsDone;
            }
        });
    while (runsDone < kStations * kRuns / 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pg_->StopImmediate();
    killed = true;
    for (auto &t : threads)
        t.join();
    EXPECT_GE(warnings, kStations * kRuns / 2);
    std::size_t waiting = 0;
    for (auto &f : sims)
        waiting += Waiting(f->dir().File("h.db"));
    EXPECT_GE(waiting, std::size_t(kStations * kRuns / 2));

    pg_->Start();
    for (auto &f : sims) {
        const std::string db = f->dir().File("h.db");
        const ProgramResult status = Station(*f, db, pg_->Uri(), {"history", "sync", "--status"});
        EXPECT_TRUE(Has(status.out, "last error: ")) << status.out;
        EXPECT_FALSE(Has(status.out, "last error: none")) << status.out;
        const ProgramResult sync = Station(*f, db, pg_->Uri(), {"history", "sync"});
        EXPECT_EQ(sync.exitCode, 0) << sync.err;
        EXPECT_TRUE(Has(sync.out, "; 0 waiting")) << sync.out;
        EXPECT_EQ(Waiting(db), 0u);
        EXPECT_EQ(LocalCount(db), std::size_t(kRuns));
    }
    EXPECT_EQ(Count(), kStations * kRuns);
}

TEST_F(CtlShared, FaultsAreOneClearWarningAndNothingIsLost) {
    kvtest::SilentListener silent;
    SimFixture f;
    const std::string pw = "Wrong-pw-Q81";
    struct Row {
        std::string name;
        std::string shared;
        std::string says;
        bool newerSchema = false;
    };
    const std::vector<Row> rows = {
        {"wrong password", pg_->Uri(pw), "password authentication failed for user \"korvane\""},
        {"unknown host", "postgresql://korvane:" + pw + "@no-such-host.invalid/korvane",
         "could not translate host name \"no-such-host.invalid\""},
        {"never answers",
         "postgresql://korvane:" + pw + "@127.0.0.1:" + std::to_string(silent.port()) + "/korvane",
         "timeout expired"},
        {"newer schema", pg_->Uri(), "newer version of korvane (schema version 9", true},
    };
    for (const Row &row : rows) {
        if (row.newerSchema) {
            pg_->Query("CREATE TABLE korvane_schema (version integer NOT NULL)");
            pg_->Query("INSERT INTO korvane_schema VALUES (9)");
        }
        const std::string db = f.dir().File(row.name + ".db");
        const ProgramResult r = Station(f, db, row.shared, {"status", "--unit", "SN-5"});
        EXPECT_EQ(r.exitCode, 0) << row.name << r.err;
        EXPECT_TRUE(Has(r.out, "Fuse current")) << r.out; // the device work was done
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << row.name << ": " << r.err;
        EXPECT_EQ(lines[0].rfind(kWarning, 0), 0u) << lines[0];
        EXPECT_TRUE(Has(lines[0], row.says)) << row.name << ": " << lines[0];
        EXPECT_TRUE(Has(lines[0], "; 1 record waits to be sent")) << lines[0];
        EXPECT_FALSE(Has(r.err, pw)) << r.err;

        const ProgramResult status = Station(f, db, row.shared, {"history", "sync", "--status"});
        EXPECT_EQ(status.exitCode, 0) << status.err;
        EXPECT_TRUE(Has(status.out, "waiting: 1 record\n")) << status.out;
        EXPECT_TRUE(Has(status.out, row.says)) << status.out;
        const ProgramResult sync = Station(f, db, row.shared, {"history", "sync"});
        EXPECT_EQ(sync.exitCode, 1) << row.name;
        EXPECT_TRUE(Has(sync.err, row.says)) << sync.err;
        EXPECT_EQ(LocalCount(db), 1u);
        EXPECT_EQ(Waiting(db), 1u);
    }
    EXPECT_EQ(pg_->Query("SELECT version FROM korvane_schema")[0][0], "9");
    EXPECT_EQ(pg_->Query("SELECT to_regclass('korvane_record') IS NULL")[0][0], "t");
}

// A connection string with its password, on the command line and in the settings file:
// never in any output, in the station's file, in the shared records or the server's log.
TEST_F(CtlShared, PasswordAppearsNowhere) {
    SimFixture f;
    const std::string db = f.dir().File("h.db");
    const std::string secret = PgServer::kPassword;
    std::string everything;
    const auto run = [&](std::vector<std::string> args, const std::string &shared) {
        ProgramResult r = Station(f, db, shared, args);
        everything += r.out + r.err;
        return r;
    };
    EXPECT_EQ(run({"status", "--unit", "SN-6", "--verbose"}, pg_->Uri()).exitCode, 0);
    EXPECT_EQ(run({"history", "sync"}, pg_->Uri()).exitCode, 0);
    EXPECT_EQ(run({"history", "sync", "--status"}, pg_->Uri()).exitCode, 0);
    EXPECT_EQ(run({"history", "sync", "--status", "--json"}, pg_->Uri()).exitCode, 0);
    EXPECT_EQ(run({"history", "--unit", "SN-6"}, pg_->Uri()).exitCode, 0);
    EXPECT_EQ(run({"record", "--unit", "SN-6"}, pg_->Uri()).exitCode, 1); // no calibration
    // A wrong password written into the string, and the key=value form.
    run({"status", "--unit", "SN-6"}, pg_->Uri(secret + "x"));
    run({"history", "sync"}, "host=127.0.0.1 port=" + std::to_string(pg_->port()) +
                                 " user=korvane dbname=nowhere password=" + secret);
    // From the settings file.
    f.WriteSettings(f.iniFile(), "SharedHistory=" + pg_->Uri());
    ProgramResult r =
        kvtest::RunCtl({"history", "sync", "--status", "--ini", f.iniFile(), "--db", db});
    everything += r.out + r.err;
    EXPECT_TRUE(Has(r.out, "shared history: postgresql://korvane:****@127.0.0.1:")) << r.out;
    r = kvtest::RunCtl({"history", "--shared", "--ini", f.iniFile()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "SN-6")) << r.out;
    everything += r.out + r.err;

    EXPECT_FALSE(Has(everything, secret)) << everything;
    EXPECT_TRUE(Has(everything, "****")) << everything;
    EXPECT_FALSE(Has(kvtest::TempDir::Read(db), secret));
    for (const char *suffix : {"-wal", "-shm"}) {
        if (std::filesystem::exists(db + suffix)) {
            EXPECT_FALSE(Has(kvtest::TempDir::Read(db + suffix), secret)) << suffix;
        }
    }
    EXPECT_GE(Count(), 1);
    EXPECT_EQ(Count("korvane_record::text LIKE '%" + secret + "%'"), 0);
    EXPECT_FALSE(Has(pg_->Log(), secret));
}

} // namespace
