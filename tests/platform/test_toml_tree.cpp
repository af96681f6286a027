// The document's tree as the readers and the rewrites of files use it: each
// table's members in the order the file names them, each value's text as
// the file writes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toml_file.h"

namespace toml_tree_tests {
namespace {

std::vector<std::string> keys_of(const TomlValue& table) {
    std::vector<std::string> keys;
    for (const auto& [key, v] : table.as_table()) keys.push_back(key);
    return keys;
}

using Keys = std::vector<std::string>;

}  // namespace

// Members stand in the order the file first names them, in every way a table
// is made: the document, [name] and [[name]] tables, dotted keys, inline
// tables, a table named before its parent, one of more members than are
// searched in order.
TEST(TomlTree, MembersStandInTheFilesOrder) {
    const TomlValue doc = toml_parse_text(
        "zeta = 1\nbeta.y = 2\nbeta.b = 3\nalpha = { z = 1, a = 2 }\n"
        "[[m]]\nz = 1\na = 2\n[m.t]\nq = 1\n[[m]]\nb = 1\n"
        "[s.z]\nx = 1\n[s]\nc = 1\n"
        "[wide]\nk9 = 9\nk8 = 8\nk7 = 7\nk6 = 6\nk5 = 5\nk4 = 4\nk3 = 3\nk2 = 2\nk1 = 1\nk0 = 0\n");
    EXPECT_EQ(keys_of(doc), (Keys{"zeta", "beta", "alpha", "m", "s", "wide"}));
    EXPECT_EQ(keys_of(doc.at("beta")), (Keys{"y", "b"}));
    EXPECT_EQ(keys_of(doc.at("alpha")), (Keys{"z", "a"}));
    EXPECT_EQ(keys_of(doc.at("m").as_array()[0]), (Keys{"z", "a", "t"}));
    EXPECT_EQ(keys_of(doc.at("s")), (Keys{"z", "c"}));
    EXPECT_EQ(keys_of(doc.at("wide")), (Keys{"k9", "k8", "k7", "k6", "k5", "k4", "k3", "k2", "k1", "k0"}));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(doc.at("wide").at("k" + std::to_string(i)).as_integer(), i);
}

// written() is each value as the file writes it, in every TOML type and
// quoting, its place the bytes it takes in the text read, a text the parser
// was handed with a character as an escape too.
TEST(TomlTree, EachValueKeepsItsTextAsWritten) {
    const std::string text =
        "a = 'lit \\n'\nb = \"\\u00e9\\t\"\nc = \"\"\"\nx\ny\"\"\"\nd = '''\nr\\d\n'''\ne = ''\n"
        "f = \"\"\"a\\\n  \xC3\xA9" "b\"\"\"\n"
        "g = 0x1_0\nh = -inf\ni = 1979-05-27T07:32:00Z\nj = 07:32:00\nk = [ 1,\n  'two', # c\n]\n"
        "l = { x = 1, y = [] }\nm = true\n[t]\nn = 1e3 # after\n";
    const TomlValue doc = toml_parse_text(text);
    const struct {
        const char* key;
        const char* written;
    } cases[] = {
        {"a", "'lit \\n'"},
        {"b", "\"\\u00e9\\t\""},
        {"c", "\"\"\"\nx\ny\"\"\""},
        {"d", "'''\nr\\d\n'''"},
        {"e", "''"},
        {"f", "\"\"\"a\\\n  \xC3\xA9" "b\"\"\""},
        {"g", "0x1_0"},
        {"h", "-inf"},
        {"i", "1979-05-27T07:32:00Z"},
        {"j", "07:32:00"},
        {"k", "[ 1,\n  'two', # c\n]"},
        {"l", "{ x = 1, y = [] }"},
        {"m", "true"},
        {"t", "[t]"},
    };
    for (const auto& c : cases) {
        const TomlValue& v = doc.at(c.key);
        EXPECT_EQ(v.written(), c.written) << c.key;
        EXPECT_EQ(text.substr(v.written_begin(), v.written_end() - v.written_begin()), c.written) << c.key;
    }
    EXPECT_EQ(doc.at("f").as_string(), "a\xC3\xA9" "b");
    EXPECT_EQ(doc.at("k").as_array()[1].written(), "'two'");
    EXPECT_EQ(doc.at("t").at("n").written(), "1e3");
    EXPECT_EQ(doc.written(), text);
    // A copy keeps the text it was read from.
    const TomlValue copy = doc.at("l");
    EXPECT_EQ(copy.at("y").written(), "[]");
    EXPECT_EQ(TomlValue().written(), "");
}

}  // namespace toml_tree_tests
