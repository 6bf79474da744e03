// A shared server that goes away during a run: stations keep recording locally, and every row
// reaches the server once it is back. On a private server of the test's own, since it is
// stopped on purpose. And a secret, given in any form of a connection or in PGPASSWORD, never
// shows.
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

TEST(Forwarding, NoSecretShowsInAConnectionTextOrAMessage) {
    // Each form that libpq reads a secret from: given, what may be shown of it, and the secret
    // as libpq uses it (a library's text may quote either).
    struct Case {
        std::string given, shown, used;
    };
    for (const Case& c : std::vector<Case>{
             {"postgresql://station:S3cret-Pw@db.example/records",
              "postgresql://station:***@db.example/records", "S3cret-Pw"},
             {"postgres://station:S3cret@Pw@db.example:5433/records?sslmode=require",
              "postgres://station:***@db.example:5433/records?sslmode=require", "S3cret@Pw"},
             {"postgresql://station:S3cret%2DPw@db.example/records",
              "postgresql://station:***@db.example/records", "S3cret-Pw"},
             {"postgresql://db.example/records?user=station&password=S3cret-Pw&sslmode=require",
              "postgresql://db.example/records?user=station&password=***&sslmode=require",
              "S3cret-Pw"},
             {"postgresql://station@db.example/records?sslpassword=S3cret%20Key",
              "postgresql://station@db.example/records?sslpassword=***", "S3cret Key"},
             {"postgresql://db.example/records?pass%77ord=S3cret-Pw&user=station",
              "postgresql://db.example/records?pass%77ord=***&user=station", "S3cret-Pw"},
             {"host=db.example password='S3cret-Pw x' user=station",
              "host=db.example password=*** user=station", "S3cret-Pw x"},
             {"host=db.example password = S3cret-Pw sslpassword=S3cret-Key",
              "host=db.example password = *** sslpassword=***", "S3cret-Key"},
             {R"(password='S3cret\'Pw' dbname=records)", "password=*** dbname=records",
              "S3cret'Pw"},
             {R"(sslpassword=S3cret\ Key host=db.example)", "sslpassword=*** host=db.example",
              "S3cret Key"},
             {"postgresql://station@db.example/records", "postgresql://station@db.example/records",
              ""},
         }) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(RedactConnection(c.given), c.shown);
        EXPECT_EQ(
            ScrubSecrets("bad value: " + c.given + " (" + c.used + ")", ConnectionSecrets(c.given))
                .find("S3cret"),
            std::string::npos);
    }
    // A short secret is hidden where it stands alone, not inside the words of a message.
    EXPECT_EQ(ScrubSecrets("socket \"k\"", ConnectionSecrets("sslpassword=k")), "socket \"***\"");
    // What the openers say of connections that do not parse and of ones that cannot be
    // reached: the messages name the connection, never a secret.
    const std::string local = (fs::temp_directory_path() / "redact-test.sqlite").string();
    for (const char* where : {"postgresql://station:S3cret%2DPw@db.example:port/records",
                              "hots=db.example password=S3cret-Pw",
                              "postgresql://station:S3cret-Pw@/records?host=/nonexistent",
                              "postgresql://station@/records?host=/nonexistent&sslpassword=S3cret",
                              "host=/nonexistent dbname=records sslpassword='S3cret Key'"}) {
        SCOPED_TRACE(where);
        std::string error;
        RecordStoreOptions options;
        options.localFile = local;
        auto store = OpenRecordStore(where, error, options);
        std::string shown = error;
        if (store) shown += store->Forwarding().lastError + store->Describe();
        store.reset();
        EXPECT_FALSE(OpenRecordReader(where, error));
        shown += "\n" + error;
        EXPECT_NE(shown.find("***"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("S3cret"), std::string::npos) << shown;
        fs::remove(local);
        fs::remove(local + "-wal");
        fs::remove(local + "-shm");
    }
}

}  // namespace
