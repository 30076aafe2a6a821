// The one JSON writer and the one decimal form: what state lines, verdicts
// and replays have always written, and valid JSON for any bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "format/decimal.h"
#include "format/json.h"

namespace {

TEST(ShortestDecimal, KeepsTheFormOfTheFilesAndLinesWrittenSoFar) {
    // Where std::to_chars's shortest form differs (120000, 0.0001) as well as the common ones.
    const struct {
        double value;
        const char* text;
    } cases[] = {{1, "1"},
                 {0.5, "0.5"},
                 {0.25, "0.25"},
                 {16, "16"},
                 {12.34, "12.34"},
                 {-2.5, "-2.5"},
                 {0.0001, "0.0001"},
                 {1e-05, "1e-05"},
                 {120000, "1.2e+05"},
                 {100000, "1e+05"},
                 {0.1 + 0.2, "0.30000000000000004"},
                 {0, "0"}};
    for (const auto& c : cases) EXPECT_EQ(format::ShortestDecimal(c.value), c.text) << c.text;
    std::mt19937_64 random(5);
    for (int i = 0; i < 2000; ++i) {
        const double value = std::ldexp(std::uniform_real_distribution<double>(1, 2)(random),
                                        std::uniform_int_distribution<int>(-40, 40)(random));
        const std::string text = format::ShortestDecimal(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

TEST(JsonString, EscapesWhatJsonMustAndMakesAnyBytesValid) {
    const struct {
        std::string_view in;
        const char* out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string_view("\n\x01\x1f\x7f\0", 5), "\"\\u000a\\u0001\\u001f\\u007f\\u0000\""},
        {"\xc3\xa4 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa4 \xe2\x82\xac \xf0\x9f\x98\x80\""},  // UTF-8 as it is
        {"\xe9", "\"\\ufffd\""},                                                                   // Latin-1
        {"\xe2\x82", "\"\\ufffd\\ufffd\""},                                                        // cut short
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                                                        // overlong
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},                                             // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},                                  // above U+10FFFF
        {"\xff"
         "a",
         "\"\\ufffda\""},
    };
    for (const auto& c : cases) EXPECT_EQ(format::JsonString(c.in), c.out) << c.out;
    EXPECT_EQ(format::JsonBytes("\x84R\"\x01"), "\"\\u0084R\\\"\\u0001\"");
}

TEST(JsonWriter, PutsCommasBetweenValuesAtEveryDepth) {
    format::JsonWriter members;
    members.Key("frames").Int(3).Key("name").String("x");
    EXPECT_EQ(members.Text(), "\"frames\":3,\"name\":\"x\"");

    format::JsonWriter json;
    json.Object().Key("t").Int(-5).Members("").Members(members.Text()).Key("grid").Array();
    for (int c = 0; c < 2; ++c) json.Array().Int(c).Int(c + 1).EndArray();
    json.EndArray().Key("empty").Array().EndArray().Key("none").Null().Key("ok").Bool(true);
    json.Key("speed").Decimal(0.5).EndObject();
    EXPECT_EQ(json.Text(),
              "{\"t\":-5,\"frames\":3,\"name\":\"x\",\"grid\":[[0,1],[1,2]],\"empty\":[],\"none\":null,"
              "\"ok\":true,\"speed\":0.5}");
}

}  // namespace
