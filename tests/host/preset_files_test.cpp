// Preset saves into shared files: many processes at once lose none of each other's presets, a
// save edits only the bytes of its preset, and what cannot be saved as given is refused before
// anything is written.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "host_run.h"
#include "stores/profile/profile_text.h"

namespace polflip::test {
namespace {

// Together 8 * 25 = 200 saves go into one file, with up to eight of them competing at a time.
constexpr int kProcesses = 8;
constexpr int kSavesEach = 25;

// The flags of the j-th preset of the i-th process: every combination occurs.
bool Left(int i, int j) { return (i + j) % 2 == 1; }
// Mixing the parity of i + j with every third j gives all four pairs within one process. For i =
// 0, j = 0 is right alone, 1 is left alone, 2 is neither and 3 is both.
bool Right(int i, int j) { return j % 3 == 0; }
// The name is unique to its process and save, such as P3_17. It starts with a letter, so it can
// serve as an XML element name as well as a section name.
std::string PresetName(int i, int j) { return "P" + std::to_string(i) + "_" + std::to_string(j); }

// Runs kProcesses processes at once, each saving its kSavesEach presets one after the other
// through the host; the number of saves that did not succeed, with the first error.
int SaveAllAtOnce(const ScratchFolder& folder, const std::vector<std::string>& store, const std::string& nameOption,
                  const std::string& prefix, std::string& firstError) {
    // Children and pipes are filled in step: entry i of both belongs to process i, which the
    // collecting loop relies on.
    std::vector<pid_t> children;
    std::vector<int> pipes;
    for (int i = 0; i < kProcesses; ++i) {
        int fds[2];
        if (pipe(fds) != 0) return kProcesses * kSavesEach;
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            int failed = 0;
            std::string error;
            for (int j = 0; j < kSavesEach; ++j) {
                std::vector<std::string> args{"preset", "save"};
                if (Left(i, j)) args.push_back("--left");
                if (Right(i, j)) args.push_back("--right");
                args.insert(args.end(), store.begin(), store.end());
                args.insert(args.end(), {nameOption, prefix + PresetName(i, j)});
                const HostRun run = RunHost(folder.path(), args);
                // The count goes up for every failed save, but the error text is kept for the
                // first alone, since the post-increment compares the old count with 0.
                if (run.exitCode != 0 && failed++ == 0) error = run.err;
            }
            // The report is the count, a line break, then the error text, which may itself span
            // lines. The parent splits it at the first line break.
            const std::string report = std::to_string(failed) + "\n" + error;
            if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
            // The child must end here, or it would go on to run the parent's remaining tests.
            // _exit also skips the exit handlers and the flushing of stdio buffers inherited from
            // the parent, which would print their contents twice.
            _exit(0);
        }
        // The parent gives up its write end before the next fork. While any process holds it open,
        // the read loop below would not see the end of the pipe, and later children would inherit
        // it.
        close(fds[1]);
        children.push_back(child);
        pipes.push_back(fds[0]);
    }
    int failed = 0;
    for (int i = 0; i < kProcesses; ++i) {
        std::string report;
        char buffer[4096];
        // Reads until the child closes its end. This comes before waitpid because a child with a
        // report larger than the pipe's buffer blocks in write until somebody reads, and would not
        // exit.
        for (ssize_t n; (n = read(pipes[i], buffer, sizeof buffer)) > 0;) report.append(buffer, std::size_t(n));
        close(pipes[i]);
        int status = 0;
        waitpid(children[i], &status, 0);
        // An empty report means the child ended before it could write one, so all its 25 saves
        // count as failed. Otherwise stoi reads the number and stops at the line break.
        const int count = report.empty() ? kSavesEach : std::stoi(report);
        // For an empty report find gives npos, and npos + 1 wraps to 0, so the substring is empty
        // and a later child can still supply the text.
        if (count && firstError.empty()) firstError = report.substr(report.find('\n') + 1);
        failed += count;
    }
    return failed;
}

TEST(ConcurrentPresetSaves, EveryPresetOfEveryProcessIsKeptWhole) {
    ScratchFolder folder;
    // The file starts with a comment, a section of its own and CR LF line ends, so that the test
    // can tell whether the saves preserve what was there before them.
    WriteText(folder / "presets.ini", "; shared by every process\r\n[Existing]\r\nLPolflip=1\r\nRPolflip=0\r\n");
    WriteText(folder / "tree.xml",
              "<?xml version=\"1.0\"?>\n<Presets>\n  <Existing><LPolflip Value=\"1\" /></Existing>\n</Presets>\n");

    std::string error;
    EXPECT_EQ(SaveAllAtOnce(folder, {"--profile", "presets.ini"}, "--section", "", error), 0) << error;
    const std::string ini = ReadText(folder / "presets.ini");
    // rfind with position 0 can match only at the very start, so this asks whether the file still
    // begins with its original bytes.
    EXPECT_EQ(ini.rfind("; shared by every process\r\n[Existing]\r\nLPolflip=1\r\nRPolflip=0\r\n", 0), 0u);
    for (int i = 0; i < kProcesses; ++i) {
        for (int j = 0; j < kSavesEach; ++j) {
            const std::string section = PresetName(i, j);
            const std::optional<std::string_view> left = profile::FindValue(ini, section, "LPolflip");
            const std::optional<std::string_view> right = profile::FindValue(ini, section, "RPolflip");
            // An assertion rather than an expectation, because the next lines dereference both
            // values.
            ASSERT_TRUE(left && right) << section << " is missing or cut in\n" << ini;
            EXPECT_EQ(*left, Left(i, j) ? "1" : "0") << section;
            EXPECT_EQ(*right, Right(i, j) ? "1" : "0") << section;
        }
    }
    const std::string names = profile::SectionNames(ini);
    // The names come as one string with a zero byte after each, so counting zero bytes counts
    // sections: 1 + 200 = 201. A section written twice would pass the lookups above but raise this
    // count.
    EXPECT_EQ(std::count(names.begin(), names.end(), '\0'), 1 + kProcesses * kSavesEach) << "each section once";

    // SaveAllAtOnce stores an error only into an empty string, so text left from the first round
    // would hide the first error of this one.
    error.clear();
    // The prefix turns each name into a path below the root, such as Presets/P0_0.
    EXPECT_EQ(SaveAllAtOnce(folder, {"--tree", "tree.xml"}, "--element", "Presets/", error), 0) << error;
    pugi::xml_document tree;
    ASSERT_TRUE(tree.load_file((folder / "tree.xml").c_str())) << ReadText(folder / "tree.xml");
    const pugi::xml_node presets = tree.child("Presets");
    EXPECT_STREQ(presets.child("Existing").child("LPolflip").attribute("Value").value(), "1");
    for (int i = 0; i < kProcesses; ++i) {
        for (int j = 0; j < kSavesEach; ++j) {
            const std::string name = PresetName(i, j);
            const pugi::xml_node preset = presets.child(name.c_str());
            ASSERT_TRUE(preset) << name << " is missing";
            // child() returns the first element of that name, so a second one would go unnoticed
            // without this look at the later siblings.
            EXPECT_FALSE(preset.next_sibling(name.c_str())) << name << " twice";
            // In pugixml a missing child or attribute is a null handle whose value reads as an
            // empty string. A preset cut short therefore fails the comparison instead of crashing
            // the test.
            EXPECT_STREQ(preset.child("LPolflip").attribute("Value").value(), Left(i, j) ? "1" : "0") << name;
            EXPECT_STREQ(preset.child("RPolflip").attribute("Value").value(), Right(i, j) ? "1" : "0") << name;
        }
    }
    // Each save removed its lock file before it let the next one in.
    std::vector<std::string> files = folder.Names();
    // The order in which a folder lists its files is not fixed, so the names are sorted before
    // they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"presets.ini", "tree.xml"}));
}

// The file's own bytes: a declaration, a DOCTYPE, comments, hand indentation and attribute
// quoting that a rewrite would not keep.
constexpr const char* kHandMadeTree =
    "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n"
    "<!DOCTYPE Presets [\n  <!ELEMENT Presets ANY>\n]>\n"
    "<!-- the studio's presets; keep this file tidy -->\n"
    "<Presets   owner = 'studio' >\n"
    "\t<Other>   <LPolflip Value='1'/>  <!-- on purpose -->\n"
    "\t\t<Note>keep  me &amp; my spaces</Note>\n"
    "\t</Other>\n"
    "\t<FlipRight>\n"
    "\t\t<LPolflip Value=\"1\"/>\n"
    "\t\t<RPolflip Value=\"0\"/>\n"
    "\t</FlipRight>\n"
    "</Presets>\n"
    "<!-- end -->\n";

TEST(PresetTreeEdits, ASaveChangesOnlyTheBytesOfItsPreset) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string expected;  // the whole file afterwards
    } cases[] = {
        {"existing_preset",
         {"preset", "save", "--right", "--tree", "tree.xml", "--element", "Presets/FlipRight"},
         [] {
             std::string t = kHandMadeTree;
             // The searched text is 21 characters long, and its double quotes make find pass over
             // the single-quoted LPolflip inside Other. With --right alone, the left flag goes
             // from 1 to 0 and the right one from 0 to 1.
             t.replace(t.find("<LPolflip Value=\"1\"/>"), 21, "<LPolflip Value=\"0\" />");
             t.replace(t.find("<RPolflip Value=\"0\"/>"), 21, "<RPolflip Value=\"1\" />");
             return t;
         }()},
        {"same_flags_leave_the_file",
         {"preset", "save", "--left", "--tree", "tree.xml", "--element", "Presets/FlipRight"},
         kHandMadeTree},
        {"new_preset_lines_up_with_its_siblings",
         {"preset", "save", "--left", "--tree", "tree.xml", "--element", "Presets/FlipLeft"},
         [] {
             std::string t = kHandMadeTree;
             // The insertion point is the line break before the closing tag, so the new element
             // follows FlipRight on a line of its own, with the same single tab.
             t.insert(t.find("\n</Presets>"),
                      "\n\t<FlipLeft><LPolflip Value=\"1\" /><RPolflip Value=\"0\" /></FlipLeft>");
             return t;
         }()},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        WriteText(folder / "tree.xml", kHandMadeTree);
        const HostRun run = RunHost(folder.path(), c.args);
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        // The whole file is compared byte for byte. When the flags already match, even the missing
        // blank before "/>" must stay, which shows that the elements were not written again.
        EXPECT_EQ(ReadText(folder / "tree.xml"), c.expected) << c.name;
    }

    // Other shapes of the parent: CR LF lines, an empty element, children on one line.
    const struct {
        const char* before;
        const char* after;
    } parents[] = {
        {"<P>\r\n    <A x='1'/>\r\n</P>\r\n",
         "<P>\r\n    <A x='1'/>\r\n    <New><LPolflip Value=\"1\" /><RPolflip Value=\"0\" /></New>\r\n</P>\r\n"},
        {"<P   />", "<P><New><LPolflip Value=\"1\" /><RPolflip Value=\"0\" /></New></P>"},
        {"<P><A/><B/></P>", "<P><A/><B/><New><LPolflip Value=\"1\" /><RPolflip Value=\"0\" /></New></P>"},
    };
    // P/New exists in none of these. The save has to take over the CR LF and the four blanks of
    // the sibling, open the empty element into a start and an end tag, or add no line break where
    // the children share one line.
    for (const auto& parent : parents) {
        ScratchFolder folder;
        WriteText(folder / "tree.xml", parent.before);
        const HostRun run =
            RunHost(folder.path(), {"preset", "save", "--left", "--tree", "tree.xml", "--element", "P/New"});
        EXPECT_EQ(run.exitCode, 0) << parent.before << ": " << run.err;
        EXPECT_EQ(ReadText(folder / "tree.xml"), parent.after);
    }
}

// Input an XML parser would let through but a preset tree must not hold: refused with where
// it is, by show and save alike, and nothing written.
TEST(PresetTreeEdits, InvalidInputIsRefusedWithItsLineAndColumn) {
    // Lines and columns count from 1 and point at the first character of the offending item. In
    // the duplicate attribute case the second v is the 16th character of its line. 56320 is
    // 0xDC00, a surrogate like 0xD800.
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"lone_surrogate_reference_in_an_attribute", "<P>\n  <A x=\"&#xD800;\"/>\n</P>\n",
         "a character reference to a character that XML does not allow at line 2, column 9"},
        {"lone_surrogate_reference_in_text", "<P><A/>&#56320;</P>",
         "a character reference to a character that XML does not allow at line 1, column 8"},
        {"reference_to_nul", "<P>&#0;<A/></P>",
         "a character reference to a character that XML does not allow at line 1, column 4"},
        {"reference_beyond_unicode", "<P>&#x110000;<A/></P>",
         "a character reference beyond Unicode at line 1, column 4"},
        {"duplicate_attribute", "<P>\n<A v=\"1\" w=\"2\" v=\"3\"/></P>",
         "an attribute given twice at line 2, column 16"},
        {"second_root", "<P><A/></P>\n<Q/>\n", "a second root element at line 2, column 1"},
        {"bad_utf8", "<P><A n=\"caf\xC3\"/></P>", "a byte that is not UTF-8 at line 1, column 13"},
        {"overlong_utf8", "<P>\xC0\xAF<A/></P>", "a byte that is not UTF-8 at line 1, column 4"},
        {"encoded_surrogate", "<P>\xED\xA0\x80<A/></P>", "a character that XML does not allow at line 1, column 4"},
        {"control_character", "<P>\x01<A/></P>", "a character that XML does not allow at line 1, column 4"},
        {"text_after_the_root", "<P><A/></P>stray", "text outside the root element at line 1, column 12"},
        {"not_well_formed", "<P>\n<A></P>", "Start-end tags mismatch at line 2, column 6"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        WriteText(folder / "tree.xml", c.text);
        for (const char* command : {"show", "save"}) {
            // Every text has an A inside P, so a refusal comes from the content of the file and
            // not from a failed lookup.
            const HostRun run = RunHost(folder.path(), {"preset", command, "--tree", "tree.xml", "--element", "P/A"});
            EXPECT_EQ(run.exitCode, 1) << c.name << " " << command;
            EXPECT_TRUE(Contains(run.err, std::string("tree.xml: not a preset tree: ") + c.message))
                << c.name << " " << command << ": " << run.err;
        }
        EXPECT_EQ(ReadText(folder / "tree.xml"), c.text) << c.name;
        // Beyond the unchanged text, no lock or temporary file may remain beside the tree.
        for (const std::string& name : folder.Names()) EXPECT_EQ(name, "tree.xml") << c.name << ": " << name << " left";
    }
}

// A section name that would not read back as the same name is refused before the file is
// touched, with the reason; one that does is saved and found again under that name.
TEST(ProfilePresetNames, WhatIsReportedSavedIsWhatAReloadFinds) {
    const struct {
        const char* section;
        const char* refusal;  // null: saved
    } cases[] = {
        {"a]b", "it holds ']'"},      {"   ", "it is only blanks"}, {"[a", nullptr},
        {"  padded name  ", nullptr}, {"x=y; z", nullptr},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        WriteText(folder / "p.ini", "[Kept]\nLPolflip=1\n");
        // Save and show get the same file and section arguments, so a name that was saved is
        // looked up exactly as it was given.
        const std::vector<std::string> where{"--profile", "p.ini", "--section", c.section};
        std::vector<std::string> save{"preset", "save", "--right"};
        save.insert(save.end(), where.begin(), where.end());
        const HostRun run = RunHost(folder.path(), save);
        std::vector<std::string> show{"preset", "show"};
        show.insert(show.end(), where.begin(), where.end());
        if (c.refusal) {
            // A name that cannot be used exits with 2, whereas a tree file with bad content exits
            // with 1 in the test above.
            EXPECT_EQ(run.exitCode, 2) << c.section;
            EXPECT_TRUE(Contains(
                run.err, std::string("p.ini: the section name \"") + c.section + "\" cannot be saved: " + c.refusal))
                << run.err;
            EXPECT_EQ(ReadText(folder / "p.ini"), "[Kept]\nLPolflip=1\n") << c.section;
            // Nor is it shown: a reader would find some other section under it.
            const HostRun shown = RunHost(folder.path(), show);
            EXPECT_EQ(shown.exitCode, 2) << c.section << ": " << shown.out;
            EXPECT_TRUE(Contains(shown.err, std::string("p.ini: the section name \"") + c.section +
                                                "\" cannot name a saved preset: " + c.refusal))
                << shown.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << c.section << ": " << run.err;
        const HostRun shown = RunHost(folder.path(), show);
        EXPECT_EQ(shown.exitCode, 0) << c.section << ": " << shown.err;
        // The save passed --right alone, so the left must read as pass and the right as flip. Both
        // lines are matched as one piece of text, which also fixes their order.
        EXPECT_TRUE(Contains(shown.out, "left:  pass\nright: flip")) << c.section << ": " << shown.out;
    }
}

// An element path that no save could make is refused by show as by save, before a lookup
// that could only say "no element".
TEST(TreePresetNames, ShowRefusesWhatSaveRefuses) {
    // An XML name cannot hold blanks or start with a digit. The first path matters most: the tree
    // does have an A, so trimming the blank would quietly show or change another element than the
    // one named.
    for (const char* element : {"P/ A", "P/   ", "P/1st"}) {
        ScratchFolder folder;
        WriteText(folder / "tree.xml", "<P><A/></P>\n");
        for (const char* command : {"save", "show"}) {
            const HostRun run = RunHost(folder.path(), {"preset", command, "--tree", "tree.xml", "--element", element});
            EXPECT_EQ(run.exitCode, 2) << command << " " << element << ": " << run.out;
            EXPECT_TRUE(Contains(run.err, "is not a name an XML element can have")) << command << ": " << run.err;
        }
        // Checked after both commands, so neither the refused save nor the show may have touched
        // the file.
        EXPECT_EQ(ReadText(folder / "tree.xml"), "<P><A/></P>\n") << element;
    }
}

}  // namespace
}  // namespace polflip::test
