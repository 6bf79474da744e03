// A shared server that goes away during a run: stations keep recording locally, and every row
// reaches the server once it is back. On a private server of the test's own, since it is
// stopped on purpose. And a password, given in a connection or in PGPASSWORD, never shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "records/ConnectionText.h"
#include "records/RecordStore.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "S3cret-Pw";

// A variable set for one test and put back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A server of its own, in a short folder (its socket path is limited to ~100 characters).
class PrivateServer {
public:
    PrivateServer() {
        std::string pattern = "/tmp/records-pg-XXXXXX";
        dir_ = mkdtemp(pattern.data());
        Cluster("start");
    }
    ~PrivateServer() { Cluster("remove"); }
    void Cluster(const std::string& command) {
        const std::string line = std::string(PG_CLUSTER_SCRIPT) + " " + command + " " + dir_;
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};

TEST(Forwarding, EveryRowArrivesAfterTheServerWasStoppedAndStartedAgain) {
    PrivateServer server;
    // libpq's own defaults, as a station configured by PG* variables and ~/.pgpass uses them.
    const ScopedEnv host("PGHOST", server.Dir()), user("PGUSER", "configurator"),
        db("PGDATABASE", "postgres"), password("PGPASSWORD", kPassword);
    const fs::path local = fs::temp_directory_path() / ("forward-" + std::to_string(getpid()));
    RecordStoreOptions options;
    options.localFile = local.string();
    options.retryFirst = 20ms;
    options.retryLast = 200ms;
    std::string error;
    auto store = OpenRecordStore("postgresql:", error, options);
    ASSERT_TRUE(store) << error;

    std::vector<std::string> ids;
    auto unit = [&](int n) {
        UnitRecord r;
        r.station = "bench-1";
        r.serial = "0005" + std::to_string(10 + n);
        r.job = "update";
        ASSERT_TRUE(store->Begin(r, error)) << error;
        r.verdict = Verdict::Passed;
        ASSERT_TRUE(store->Complete(r, error)) << error;
        ids.push_back(r.id);
    };
    for (int n = 0; n < 5; ++n)
        unit(n);
    ASSERT_TRUE(store->WaitForwarded(30s)) << store->Forwarding().lastError;

    server.Cluster("stop");
    for (int n = 5; n < 10; ++n)
        unit(n);
    EXPECT_FALSE(store->WaitForwarded(1s));
    const ForwardState away = store->Forwarding();
    EXPECT_EQ(away.pending, 5);
    EXPECT_FALSE(away.connected);
    EXPECT_NE(away.lastError.find("Cannot"), std::string::npos) << away.lastError;
    EXPECT_EQ(away.lastError.find(kPassword), std::string::npos) << away.lastError;
    EXPECT_EQ(store->Describe().find(kPassword), std::string::npos) << store->Describe();

    server.Cluster("start");
    ASSERT_TRUE(store->WaitForwarded(30s)) << store->Forwarding().lastError;
    std::vector<UnitRecord> rows;
    ASSERT_TRUE(store->List({}, rows, error)) << error;
    // Every row, each once: units begun in the same millisecond may list in either order.
    std::vector<std::string> listed;
    for (const UnitRecord& row : rows) {
        listed.push_back(row.id);
        EXPECT_EQ(row.verdict, Verdict::Passed);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(listed, ids);
    store.reset();
    fs::remove(local);
    fs::remove(local.string() + "-wal");
    fs::remove(local.string() + "-shm");
}

TEST(Forwarding, APasswordNeverShowsInAConnectionText) {
    // connection given, what may be shown of it
    const std::vector<std::tuple<std::string, std::string>> cases = {
        {"postgresql://station:S3cret-Pw@db.example/records",
         "postgresql://station:***@db.example/records"},
        {"postgres://station:S3cret@Pw@db.example:5433/records?sslmode=require",
         "postgres://station:***@db.example:5433/records?sslmode=require"},
        {"postgresql://db.example/records?user=station&password=S3cret-Pw&sslmode=require",
         "postgresql://db.example/records?user=station&password=***&sslmode=require"},
        {"host=db.example password='S3cret-Pw x' user=station",
         "host=db.example password=*** user=station"},
        {"postgresql://station@db.example/records", "postgresql://station@db.example/records"},
    };
    for (const auto& [given, shown] : cases) {
        EXPECT_EQ(RedactConnection(given), shown);
        // A library's text that quotes what it was given is scrubbed.
        EXPECT_EQ(ScrubSecrets("bad value: " + given, ConnectionSecrets(given)).find("S3cret"),
                  std::string::npos)
            << given;
    }
    // An opener's error, for a connection that does not parse and one that cannot be reached.
    for (const char* where : {"postgresql://station:S3cret%2DPw@db.example:port/records",
                              "postgresql://station:S3cret-Pw@/records?host=/nonexistent"}) {
        std::string error;
        RecordStoreOptions options;
        options.localFile = (fs::temp_directory_path() / "redact-test.sqlite").string();
        auto store = OpenRecordStore(where, error, options);
        const std::string shown = error + (store ? store->Forwarding().lastError : "");
        EXPECT_FALSE(shown.empty()) << where;
        EXPECT_EQ(shown.find("S3cret"), std::string::npos) << shown;
        store.reset();
        fs::remove(options.localFile);
    }
}

}  // namespace
