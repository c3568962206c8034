#include "guard.h"
#include "web.h"

#include <gtest/gtest.h>

TEST(WriteJSON, SortsKeysEscapesHtmlAndEndsWithOneNewline) {
    Response res;
    writeJSON(res, nlohmann::json{{"b", "<a href='x'>&</a>"}, {"a", 1}, {"B", true}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res.body, "{\"B\":true,\"a\":1,\"b\":\"\\u003ca href='x'\\u003e\\u0026\\u003c/a\\u003e\"}\n");
}

TEST(WriteJSON, KeepsTheOrderOfOrderedRecords) {
    Response res;
    nlohmann::ordered_json row;
    row["id"] = "x";
    row["name"] = "y";
    row["aa"] = 0;
    writeJSON(res, row);
    EXPECT_EQ(res.body, "{\"id\":\"x\",\"name\":\"y\",\"aa\":0}\n");
}

TEST(WriteJSON, ReplacesInvalidUtf8InsteadOfFailing) {
    Response res;
    writeJSON(res, nlohmann::json{{"t", std::string("ok\xFF\xC3")}, {"u", "line\xE2\x80\xA8sep"}});
    EXPECT_EQ(res.body, "{\"t\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD\",\"u\":\"line\\u2028sep\"}\n");
}

TEST(AnswerForms, ErrorsArePlainTextWithoutSniffing) {
    Response res;
    writeError(res, 409, "busy");
    EXPECT_EQ(res.status, 409);
    EXPECT_EQ(res.body, "busy\n");
    EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(res.get_header_value("X-Content-Type-Options"), "nosniff");
    Response empty;
    writeNoContent(empty);
    EXPECT_EQ(empty.status, 204);
    EXPECT_TRUE(empty.body.empty());
}

TEST(LocalGuard, AllowsOnlyTheBoundLoopbackHostFromItsOwnOrigin) {
    struct Case {
        const char *host;
        const char *site;    // null: header absent
        const char *origin;  // null: header absent
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8777", nullptr, nullptr, true},  // a command-line client
        {"localhost:8777", nullptr, nullptr, true},
        {"127.0.0.1:8777", "same-origin", "http://127.0.0.1:8777", true},
        {"127.0.0.1:8777", "none", nullptr, true},
        {"127.0.0.1:8777", "", "", true},
        {"localhost:8777", "same-origin", "http://localhost:8777", true},
        {"127.0.0.1:8777", nullptr, "http://localhost:8777", true},
        {"127.0.0.1", nullptr, nullptr, false},  // no port
        {"127.0.0.1:8778", nullptr, nullptr, false},
        {"127.0.0.1:877", nullptr, nullptr, false},
        {"127.0.0.1:87777", nullptr, nullptr, false},
        {"127.0.0.2:8777", nullptr, nullptr, false},
        {"LOCALHOST:8777", nullptr, nullptr, false},
        {"attacker.test:8777", nullptr, nullptr, false},  // rebinding
        {"localtest.me:8777", nullptr, nullptr, false},
        {"[::1]:8777", nullptr, nullptr, false},
        {"", nullptr, nullptr, false},
        {"127.0.0.1:8777", "same-site", "http://127.0.0.1:8777", false},
        {"127.0.0.1:8777", "cross-site", "http://127.0.0.1:8777", false},
        {"127.0.0.1:8777", "Same-Origin", nullptr, false},
        {"127.0.0.1:8777", nullptr, "null", false},
        {"127.0.0.1:8777", nullptr, "http://127.0.0.1:8777/", false},
        {"127.0.0.1:8777", nullptr, "https://127.0.0.1:8777", false},
        {"127.0.0.1:8777", nullptr, "http://127.0.0.1:8778", false},
        {"127.0.0.1:8777", nullptr, "http://evil.test", false},
    };
    for (const Case &c : cases) {
        Request req;
        req.headers.emplace("Host", c.host);
        if (c.site) req.headers.emplace("Sec-Fetch-Site", c.site);
        if (c.origin) req.headers.emplace("Origin", c.origin);
        EXPECT_EQ(localGuardAllows(req, "8777"), c.allowed)
            << c.host << " site=" << (c.site ? c.site : "-") << " origin=" << (c.origin ? c.origin : "-");
    }
}

TEST(LocalGuard, RefusesARepeatedHeaderEvenWhenOneCopyIsAllowed) {
    struct Case {
        const char *name, *first, *second;
    } cases[] = {
        {"Host", "127.0.0.1:8777", "evil.test:8777"},
        {"Origin", "http://127.0.0.1:8777", "http://evil.test"},
        {"Sec-Fetch-Site", "same-origin", "cross-site"},
    };
    for (const Case &c : cases) {
        Request req;
        if (std::string(c.name) != "Host") req.headers.emplace("Host", "127.0.0.1:8777");
        req.headers.emplace(c.name, c.first);
        req.headers.emplace(c.name, c.second);
        EXPECT_FALSE(localGuardAllows(req, "8777")) << c.name;
    }
}
