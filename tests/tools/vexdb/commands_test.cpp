// The command table of vexdb end to end: the help lists every command, each
// listed command runs, and an unknown one is refused with the nearest name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vexdb_run.h"

namespace {

// The names under "Commands:" in vexdb --help, in order.
std::vector<std::string> listed_commands(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream in(help);
    std::string line;
    bool in_list = false;
    while (std::getline(in, line)) {
        if (line == "Commands:") {
            in_list = true;
        } else if (in_list) {
            if (line.empty()) break;
            std::istringstream words(line);
            std::string name;
            words >> name;
            names.push_back(name);
        }
    }
    return names;
}

// The line of a help text that starts with the option's words.
std::string option_line(const std::string& help, const std::string& start) {
    std::istringstream in(help);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(start, 0) == 0) return line;
    return "";
}

TEST(VexdbCommands, HelpListsEveryCommandAndEachRuns) {
    vexdb_dir d;
    child_result help = d.vexdb({"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(listed_commands(help.out), (std::vector<std::string>{"export", "import", "info"}));
    EXPECT_EQ(d.vexdb({"-h"}).out, help.out);
    for (const std::string& name : listed_commands(help.out)) {
        SCOPED_TRACE(name);
        child_result r = d.vexdb({name, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: vexdb " + name + " ", 0), 0u) << r.out;
        EXPECT_NE(option_line(r.out, "  -h, --help"), "") << r.out;
        EXPECT_EQ(d.vexdb({name, "-h"}).out, r.out);
        // A command's help reads no file, even one that is not there.
        EXPECT_EQ(d.vexdb({name, "--help", "missing.dbf"}).status, 0);
    }
    EXPECT_TRUE(d.listing().empty());
}

TEST(VexdbCommands, QuietIsWordedAsInTheManual) {
    vexdb_dir d;
    EXPECT_EQ(option_line(d.vexdb({"export", "--help"}).out, "  -q, --quiet"),
              "  -q, --quiet           no summary or progress");
    EXPECT_EQ(option_line(d.vexdb({"import", "--help"}).out, "  -q, --quiet"),
              "  -q, --quiet           no summary, detection report or progress; warnings stay");
}

TEST(VexdbCommands, UnknownCommandNamesTheNearest) {
    struct {
        std::string asked, suggested; // suggested empty: none is near enough
    } cases[] = {
        {"exprot", "export"}, // two letters swapped
        {"exort", "export"},  // a letter left out
        {"exxport", "export"},
        {"Export", "export"},
        {"imprt", "import"},
        {"inof", "info"},
        {"infos", "info"},
        {"nfo", "info"},
        {"convert", ""},
        {"ex", ""},
        {"xyz", ""},
        {"", ""},
        {"--export", "export"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        vexdb_dir d;
        d.put("in.dbf", "old");
        child_result r = d.vexdb({c.asked, "in.dbf"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        std::string near = c.suggested.empty() ? "" : " (did you mean '" + c.suggested + "'?)";
        EXPECT_EQ(r.err,
                  "vexdb: unknown command '" + c.asked + "'" + near + "\nTry 'vexdb --help'.\n");
        EXPECT_EQ(d.listing(), (std::vector<std::string>{"in.dbf"}));
        EXPECT_EQ(d.get("in.dbf"), "old");
    }
}

} // namespace
