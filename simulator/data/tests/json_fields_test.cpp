/*
 * Reads one small JSON document through Fields, first for the values returned, then for the exact
 * text of each refusal. The refusals form a table of label, read and expected message, so a new
 * case is one more row. The reads start from one root whose label "doc.json" opens the messages,
 * and object() and element() lengthen the path that follows it.
 */
#include <reformer_host_data/json_fields.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace reformer::json {
namespace {

// Parsed on the first call and kept until the program ends, so references to it stay valid. Two
// entries are wrong on purpose: "bad" has a string among its numbers, and the second entry of
// "list" is no object.
const nlohmann::json& document() {
  static const nlohmann::json d = nlohmann::json::parse(R"({
    "name": "R1", "rate": 2.5, "unit": 3,
    "feed": {"T": 700, "split": [1, 2, 3], "bad": [1, "x", 3]},
    "list": [{"tag": "T1", "value": 1}, 4]
  })");
  return d;
}

TEST(JsonFields, ReadsWhatIsThereAndNamesEachRefusedFieldByItsPath) {
  const Fields root(document(), "doc.json", "");
  EXPECT_EQ(root.text("name"), "R1");
  EXPECT_EQ(root.number("rate"), 2.5);
  // The parentheses around the array keep its commas from splitting the macro's arguments.
  EXPECT_EQ((root.object("feed").numbers<3>("split")), (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(root.element("list", 0).number("value", "needs a value"), 1.0);
  EXPECT_EQ(root.find("absent"), nullptr);

  struct Refusal {
    const char* what;
    std::function<void(const Fields&)> read;
    const char* message;
  };
  // A root field is named bare ("missing absent"), while the root itself reads "top level". A
  // caller's own words follow the object's path, not the field's.
  const Refusal refusals[] = {
      {"missing", [](const Fields& f) { f.number("absent"); }, "doc.json: missing absent"},
      {"missing inside", [](const Fields& f) { f.object("feed").at("P"); }, "doc.json: missing feed.P"},
      {"text for number", [](const Fields& f) { f.number("name"); }, "doc.json: name is not a number"},
      {"number for text", [](const Fields& f) { f.object("feed").text("T"); }, "doc.json: feed.T is not a string"},
      {"not an object", [](const Fields& f) { f.object("rate"); }, "doc.json: rate is not an object"},
      {"element not an object", [](const Fields& f) { f.element("list", 1); }, "doc.json: list[1] is not an object"},
      {"not an array", [](const Fields& f) { f.array("feed"); }, "doc.json: feed is not an array"},
      {"array size", [](const Fields& f) { f.object("feed").numbers<4>("split"); },
       "doc.json: feed.split is not an array of 4 numbers"},
      {"array entry", [](const Fields& f) { f.object("feed").numbers<3>("bad"); },
       "doc.json: feed.bad[1] is not a number"},
      {"unknown field", [](const Fields& f) { f.element("list", 0).only({"tag"}); },
       "doc.json: list[0]: unknown field \"value\""},
      {"unknown at the root", [](const Fields& f) { f.only({"name", "rate", "feed", "list"}); },
       "doc.json: top level: unknown field \"unit\""},
      {"own words", [](const Fields& f) { f.element("list", 0).named("list[0] (T1)").number("sigma", "needs a sigma"); },
       "doc.json: list[0] (T1): needs a sigma"},
      {"own words, mistyped", [](const Fields& f) { f.text("rate", "needs a name"); }, "doc.json: top level: needs a name"},
      {"root not an object", [](const Fields&) { Fields(document()["rate"], "doc.json", ""); },
       "doc.json: top level is not an object"},
      {"of one field", [](const Fields& f) { f.fail("list", "none given"); }, "doc.json: list: none given"},
  };
  // ADD_FAILURE lets the later rows run. An exception that is no runtime_error, such as the JSON
  // library's own, escapes the catch and fails the test.
  for (const Refusal& r : refusals) {
    try {
      r.read(root);
      ADD_FAILURE() << r.what << ": not refused";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), r.message) << r.what;
    }
  }
}

}  // namespace
}  // namespace reformer::json
