// Bodies the fuzzers (fuzz/) and the malformed-HTTP rows showed to matter, replayed through
// Application::Handle with a logged-in session: each is answered as the client's fault (4xx)
// with a JSON error, never a server error.
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace qgn::reliability {
namespace {

using namespace std::string_literals;

// Wraps `inner` in `depth` copies of `open` and `close`: Deep("[", "", "]", 3) gives "[[[]]]". The
// callers put the result inside an object of their own, which adds one more level to the nesting.
std::string Deep(const std::string& open, const std::string& inner, const std::string& close,
                 int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// One database, application and session serve the whole suite, so a test must not log the session
// out or leave rows that another test would trip over.
class FuzzRegressions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The order matters: the application opens this database's DSN, and the login needs both
        // the application and the user that the database holds.
        s_db = new TestDatabase(Engine::Sqlite);
        // `release` hands the application over to the raw static pointer, so TearDownTestSuite has
        // to delete it.
        s_app = server::Application::Open(qv::testing::ConfigFor(s_db->Dsn())).release();
        s_token = qv::testing::Login(*s_app, "USU1", TestDatabase::kServerPassword);
    }
    static void TearDownTestSuite() {
        // The application goes first, because it was opened on the database deleted after it.
        delete s_app;
        delete s_db;
    }

    // Calls the application directly, with no socket in between, and adds the session's token, so
    // the status speaks of the body and not of a missing login.
    static server::Response Handle(const std::string& path, const std::string& body) {
        return s_app->Handle({"POST", path, body, "Bearer " + s_token, "test", ""});
    }

    static inline TestDatabase* s_db = nullptr;
    static inline server::Application* s_app = nullptr;
    static inline std::string s_token;
};

struct Row {
    const char* name;
    const char* path;
    // A std::string and not a C string, because one row has a NUL byte inside its body and must
    // keep its full length.
    std::string body;
    // The exact status expected; 0 would ask only for some 4xx.
    int status;
};

TEST_F(FuzzRegressions, ReplayedBodiesAreTheClientsFault) {
    const std::vector<Row> rows = {
        {"array_nested_past_the_limit_in_a_member", "/v1/providers/DtsPGnTipca/records",
         "{\"params\":" + Deep("[", "", "]", 100000) + "}", 400},
        {"objects_nested_past_the_limit", "/v1/methods/EjecutarSQL",
         "{\"args\":" + Deep("{\"a\":", "1", "}", 50000) + "}", 400},
        {"brackets_inside_a_text_do_not_count", "/v1/providers/DtsPGnTipca/records",
         R"({"params":[{"name":"CODEMPR","type":"smallint","value":1},)"
         R"({"name":"INITIPC","type":"string","value":")" +
             std::string(200, '[') + "\"}]}",
         422},
        {"escaped_quote_does_not_end_a_text", "/v1/providers/DtsPGnTipca/records",
         "{\"params\":[{\"name\":\"X\\\"" + std::string(100, '{') + "\"}]}", 400},
        {"bad_utf8_in_a_value", "/v1/providers/DtsPGnTipca/apply",
         "{\"op\":\"insert\",\"values\":{\"cod_empr\":1,\"cod_tipc\":5,\"ini_tipc\":\"\xff\xfe\"}}",
         400},
        {"nul_in_a_body", "/v1/providers/DtsPGnTipca/records", "{\"params\":[\0]}"s, 400},
        {"number_past_every_range", "/v1/providers/DtsPGnTipca/records",
         R"({"params":[{"name":"CODEMPR","type":"smallint","value":1e400}]})", 400},
        {"date_past_the_calendar", "/v1/workdays/days",
         R"({"cod_empr":1,"ini_tipc":"CA","cod_tipc":1,"from":"9999-12-31","to":"10000-01-01"})",
         422},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const server::Response response = Handle(row.path, row.body);
        // With exceptions off, an answer that is not JSON becomes a discarded value, which fails
        // the object check below instead of ending the loop with a throw.
        const json body = json::parse(response.body, nullptr, false);
        EXPECT_GE(response.status, 400);
        EXPECT_LT(response.status, 500) << response.body;
        if (row.status != 0) {
            EXPECT_EQ(response.status, row.status) << response.body;
        }
        EXPECT_TRUE(body.is_object() && body.contains("error")) << response.body;
    }
}

// The nesting limit leaves every request the protocol knows alone: an ordinary open goes
// through, and so does a body just within the limit.
TEST_F(FuzzRegressions, NestingWithinTheLimitIsRead) {
    const server::Response open =
        Handle("/v1/providers/DtsPGnTipca/records",
               R"({"params":[{"name":"CODEMPR","type":"smallint","value":1},)"
               R"({"name":"INITIPC","type":"string","value":"CA"}]})");
    EXPECT_EQ(open.status, 200) << open.body;

    // The object around the arrays counts too: 31 arrays make 32 levels and are read, 32 arrays
    // make 33 and are refused.
    const server::Response nested =
        Handle("/v1/methods/BuscarFechaServidor", "{\"x\":" + Deep("[", "", "]", 31) + "}");
    EXPECT_EQ(nested.status, 200) << nested.body;
    const server::Response tooDeep =
        Handle("/v1/methods/BuscarFechaServidor", "{\"x\":" + Deep("[", "", "]", 32) + "}");
    EXPECT_EQ(tooDeep.status, 400) << tooDeep.body;
    // The text ties this 400 to the nesting limit, since other bad bodies get the same status.
    EXPECT_NE(tooDeep.body.find("anida demasiados niveles"), std::string::npos) << tooDeep.body;
}

} // namespace
} // namespace qgn::reliability
