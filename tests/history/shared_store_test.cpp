// The shared history against a real PostgreSQL server (tests/support/pg_server.h): the
// schema made on first use and a newer one refused untouched, records forwarded once
// however often they are sent, the failures a station meets (wrong password, unknown host,
// a server that never answers, one killed mid-way) each with a clear message and nothing
// lost locally, and the connection string's password masked in every message.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "history/background_forwarder.h"
#include "history/forwarder.h"
#include "history/record_data.h"
#include "history/shared_store.h"
#include "history/store.h"
#include "history_samples.h"
#include "pg_suite.h"
#include "temp_dir.h"

using namespace kv::history;
using kvtest::PgServer;

namespace {

Record Relay(const std::string &unit, int n) {
    return MakeRecord(
        kvtest::BenchContext(unit), RelayData{n % 2 == 0}, {},
        {"2025-05-20T08:00:" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".000Z", n});
}

void Fill(Store &store, const std::string &unit, int count) {
    for (int i = 0; i < count; ++i) {
        Record r = Relay(unit, i);
        ASSERT_TRUE(store.Append(r));
    }
}

class SharedHistory : public kvtest::PgSuite {
protected:
    kvtest::TempDir dir_;
};

TEST(SharedTarget, PasswordsAreMaskedInEveryForm) {
    struct Row {
        const char *conninfo;
        const char *masked;
        std::vector<std::string> passwords;
    };
    const std::vector<Row> rows = {
        {"postgresql://anna:s3cret@db:5432/korvane?sslmode=require",
         "postgresql://anna:****@db:5432/korvane?sslmode=require",
         {"s3cret"}},
        {"postgres://anna:p%40ss@db/korvane",
         "postgres://anna:****@db/korvane",
         {"p%40ss", "p@ss"}},
        {"postgresql://anna@db/korvane", "postgresql://anna@db/korvane", {}},
        {"postgresql://db/korvane?user=anna&password=xyz",
         "postgresql://db/korvane?user=anna&password=****",
         {"xyz"}},
        {"host=db dbname=korvane password=plain user=anna",
         "host=db dbname=korvane password=**** user=anna",
         {"plain"}},
        {"host=db PASSWORD = 'it\\'s here' user=anna",
         "host=db PASSWORD = **** user=anna",
         {"it's here"}},
        {"host=db dbname=korvane", "host=db dbname=korvane", {}},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(MaskPassword(row.conninfo), row.masked) << row.conninfo;
        const std::vector<std::string> found = PasswordsIn(row.conninfo);
        for (const std::string &p : row.passwords)
            EXPECT_NE(std::find(found.begin(), found.end(), p), found.end()) << p;
        for (const std::string &p : found)
            EXPECT_EQ(Scrub("said " + p + " and " + row.conninfo, row.conninfo).find(p),
                      std::string::npos)
                << p;
    }
}

TEST_F(SharedHistory, SchemaIsMadeOnFirstUseAndANewerOneIsLeftAlone) {
    SharedStore shared(pg_->Uri());
    ASSERT_TRUE(shared.Open()) << shared.Open().message;
    EXPECT_EQ(pg_->Query("SELECT version FROM korvane_schema")[0][0], "1");
    EXPECT_EQ(pg_->Query("SELECT string_agg(indexname, ' ' ORDER BY indexname) FROM pg_indexes "
                         "WHERE tablename = 'korvane_record'")[0][0],
              "korvane_record_pkey korvane_record_time korvane_record_unit_time");

    pg_->Query("UPDATE korvane_schema SET version = 7");
    Store local(dir_.File("h.db"));
    Fill(local, "A", 2);
    SharedStore later(pg_->Uri());
    const ForwardResult r = Forward(local, later);
    EXPECT_EQ(r.status.failure, Failure::NewerSchema);
    EXPECT_EQ(r.status.message,
              "Cannot use the shared history " + MaskPassword(pg_->Uri()) +
                  ": it was set up by a newer version of korvane (schema version 7; this version "
                  "knows up to 1); nothing was changed");
    EXPECT_EQ(pg_->Query("SELECT version FROM korvane_schema")[0][0], "7");
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(local.WaitingToSend().count, 2u);
    EXPECT_EQ(later.Read({}).status.failure, Failure::NewerSchema);
}

// Stations set up the empty database at once: one makes the schema, the others wait for it.
TEST_F(SharedHistory, StationsStartingAtOnceMakeTheSchemaOnce) {
    std::vector<std::thread> threads;
    std::vector<Status> results(6);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            SharedStore s(pg_->Uri());
            results[i] = s.Open();
        });
    for (auto &t : threads)
        t.join();
    for (const Status &s : results)
        EXPECT_TRUE(s) << s.message;
    EXPECT_EQ(pg_->Query("SELECT count(*) FROM korvane_schema")[0][0], "1");
}

TEST_F(SharedHistory, RecordsArriveOnceInOrderWithTheirStation) {
    Store local(dir_.File("h.db"));
    Fill(local, "SN-1", 7);
    SharedStore shared(pg_->Uri());
    std::vector<std::size_t> progress;
    ForwardResult r = Forward(
        local, shared, [&](std::size_t done, std::size_t) { progress.push_back(done); }, 3);
    ASSERT_TRUE(r.status) << r.status.message;
    EXPECT_EQ(r.arrived, 7u);
    EXPECT_EQ(r.waiting, 0u);
    EXPECT_EQ(progress, (std::vector<std::size_t>{3, 6, 7}));
    EXPECT_EQ(local.WaitingToSend().count, 0u);

    const QueryResult back = shared.Read({.unit = "SN-1"});
    const QueryResult mine = local.Read({.unit = "SN-1"});
    ASSERT_EQ(back.records.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(back.records[i].uuid, mine.records[i].uuid);
        EXPECT_EQ(back.records[i].station, "bench-2");
        EXPECT_EQ(back.records[i].time, mine.records[i].time);
        EXPECT_EQ(kv::json::Write(back.records[i].data), kv::json::Write(mine.records[i].data));
    }

    // Nothing waits: no connection is made at all (a wrong address does not matter).
    SharedStore nowhere("postgresql://korvane@127.0.0.1:1/korvane");
    EXPECT_TRUE(Forward(local, nowhere).status);

    // Sent again (a marking lost after the commit): passed over, none twice.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.File("h.db").c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "UPDATE record SET sent = 0", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    r = Forward(local, shared);
    ASSERT_TRUE(r.status) << r.status.message;
    EXPECT_EQ(r.passed, 7u);
    EXPECT_EQ(r.arrived, 0u);
    EXPECT_EQ(Count(), 7);
}

// Two processes of one station forward the same file at once: every record once.
TEST_F(SharedHistory, TwoForwardersOfOneFileSendEachRecordOnce) {
    const std::string path = dir_.File("h.db");
    {
        Store local(path, {.syncEachRecord = false});
        Fill(local, "SN-2", 40);
    }
    std::size_t arrived[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            Store local(path);
            SharedStore shared(pg_->Uri());
            const ForwardResult r = Forward(local, shared, {}, 5);
            EXPECT_TRUE(r.status) << r.status.message;
            arrived[i] = r.arrived;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(arrived[0] + arrived[1], 40u);
    EXPECT_EQ(Count(), 40);
    EXPECT_EQ(Store(path).WaitingToSend().count, 0u);
}

TEST_F(SharedHistory, FailuresAreClearMaskedAndLoseNothing) {
    kvtest::SilentListener silent;
    struct Row {
        std::string name;
        std::string conninfo;
        std::string says; // in the message
    };
    const std::string port = std::to_string(pg_->port());
    const std::vector<Row> rows = {
        {"wrong password", pg_->Uri("Wrong-pw-Q81"), "password authentication failed"},
        {"unknown host", "postgresql://korvane:Wrong-pw-Q81@no-such-host.invalid/korvane",
         "could not translate host name"},
        {"never answers",
         "postgresql://korvane:Wrong-pw-Q81@127.0.0.1:" + std::to_string(silent.port()) +
             "/korvane",
         "timeout expired"},
        {"nothing listening", "host=127.0.0.1 port=1 password=Wrong-pw-Q81 user=korvane",
         "Connection refused"},
    };
    for (const Row &row : rows) {
        kvtest::TempDir dir;
        Store local(dir.File("h.db"));
        Fill(local, "SN-3", 2);
        SharedStore shared(row.conninfo);
        const ForwardResult r = Forward(local, shared);
        EXPECT_EQ(r.status.failure, Failure::CannotOpen) << row.name;
        EXPECT_NE(r.status.message.find(row.says), std::string::npos)
            << row.name << ": " << r.status.message;
        EXPECT_EQ(r.status.message.find("Wrong-pw-Q81"), std::string::npos) << r.status.message;
        EXPECT_EQ(r.waiting, 2u) << row.name;
        const Store::Waiting w = local.WaitingToSend();
        EXPECT_EQ(w.count, 2u) << row.name;
        EXPECT_EQ(w.lastError, r.status.message) << row.name;
        EXPECT_EQ(local.Read({}).records.size(), 2u) << row.name;
    }
}

// The server killed as in a power cut between two forwardings: the second fails, its
// records wait, and after the restart they arrive, none twice.
TEST_F(SharedHistory, ServerKilledMidWayLosesNothing) {
    Store local(dir_.File("h.db"));
    SharedStore shared(pg_->Uri());
    Fill(local, "SN-4", 5);
    ASSERT_TRUE(Forward(local, shared).status);
    pg_->StopImmediate();
    Fill(local, "SN-4", 5);
    const ForwardResult down = Forward(local, shared);
    EXPECT_FALSE(down.status);
    EXPECT_EQ(down.waiting, 5u);
    pg_->Start();
    const ForwardResult up = Forward(local, shared);
    ASSERT_TRUE(up.status) << up.status.message;
    EXPECT_EQ(up.arrived, 5u);
    EXPECT_EQ(Count(), 10);
    EXPECT_EQ(Count("unit = 'SN-4'"), 10);
}

// The window's forwarder: a pass at its start and after each kick; while the server is
// away the records wait with the reason, and they go by themselves once it is back.
TEST_F(SharedHistory, BackgroundForwarderSendsOnKicksAndRetriesWhileAway) {
    const std::string path = dir_.File("h.db");
    Store local(path);
    Fill(local, "SN-7", 3);
    const auto until = [](const std::function<bool()> &done) {
        for (int i = 0; i < 1000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    };
    std::atomic<int> changes{0};
    BackgroundForwarder bg(
        path, pg_->Uri(), [&] { ++changes; }, std::chrono::milliseconds(100));
    ASSERT_TRUE(until([&] { return bg.Snapshot().passes >= 1; }));
    EXPECT_EQ(bg.Snapshot().waiting, 0u);
    EXPECT_EQ(Count(), 3);

    pg_->StopImmediate();
    Fill(local, "SN-7", 2);
    const std::size_t before = bg.Snapshot().passes;
    bg.Kick();
    ASSERT_TRUE(until([&] { return bg.Snapshot().passes > before; }));
    BackgroundForwarder::State away = bg.Snapshot();
    EXPECT_EQ(away.waiting, 2u);
    EXPECT_NE(away.lastError.find("Cannot use the shared history"), std::string::npos);
    EXPECT_EQ(away.lastError.find(PgServer::kPassword), std::string::npos) << away.lastError;

    pg_->Start();
    ASSERT_TRUE(until([&] { return bg.Snapshot().waiting == 0; })) << bg.Snapshot().lastError;
    EXPECT_EQ(bg.Snapshot().lastError, "");
    EXPECT_EQ(Count(), 5);
    EXPECT_GE(changes, 3);
}

} // namespace
