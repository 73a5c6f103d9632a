// Our profile logic beside the system's functions, on the same files: every result and every
// file written must agree. The files are compared in the form the system writes them (see
// profile_normal_form.h), and byte for byte when they start in that form.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "profile_cases.h"
#include "profile_generator.h"
#include "profile_normal_form.h"
#include "profile_steps.h"
#include "std_file_storage.h"
#include "temp_folder.h"

namespace polflip::test {
namespace {

std::string Show(const Step& step) {
    auto text = [](const char* t) { return t ? "\"" + Escaped(t) + "\"" : std::string("null"); };
    static const char* const kCalls[] = {"Int", "String", "Struct", "Write", "WriteStruct"};
    std::ostringstream out;
    out << kCalls[static_cast<int>(step.call)] << "(" << text(step.section) << ", " << text(step.key) << ", "
        << text(step.text) << ", " << step.number << ")";
    return out.str();
}

std::string CompareSteps(const std::string& system, const std::string& ours, const std::optional<std::string>& file,
                         const std::vector<Step>& steps);

// Runs the steps on two copies of the file; the differences, one per line. Each case has files
// of its own names (the system's cache knows names it has seen), removed afterwards (a folder
// of thousands of files slows every lookup under Wine).
std::string Compare(const TempFolder& folder, int index, const std::optional<std::string>& file,
                    const std::vector<Step>& steps) {
    const std::string system = folder.File("system" + std::to_string(index) + ".ini");
    const std::string ours = folder.File("ours" + std::to_string(index) + ".ini");
    const std::string differences = CompareSteps(system, ours, file, steps);
    std::error_code ignored;
    std::filesystem::remove(system, ignored);
    std::filesystem::remove(ours, ignored);
    return differences;
}

std::string CompareSteps(const std::string& system, const std::string& ours, const std::optional<std::string>& file,
                         const std::vector<Step>& steps) {
    if (file) {
        WriteBytes(system, *file);
        WriteBytes(ours, *file);
    }
    std::string differences;
    bool exact = !file || NormalForm(*file) == *file;
    std::filesystem::file_time_type stamp = std::filesystem::file_time_type::clock::now();
    for (const Step& step : steps) {
        // The system's functions keep the files they read in a cache and trust it while the
        // file's time stays the same; a new time makes them answer from the file as it is.
        std::error_code ignored;
        stamp += std::chrono::seconds(2);
        std::filesystem::last_write_time(system, stamp, ignored);
        const std::string expected = RunStep(PlatformProfile(), step, system);
        const std::string actual = RunStep(OurProfileLogic(), step, ours);
        if (expected != actual) differences += Show(step) + ": system " + expected + ", ours " + actual + "\n";
        if (Exists(system) != Exists(ours)) return differences + "after " + Show(step) + ": one file is missing\n";
        if (!Exists(system)) continue;
        const std::string systemBytes = ReadBytes(system);
        const std::string ourBytes = ReadBytes(ours);
        if (NormalForm(systemBytes) != NormalForm(ourBytes)) {
            return differences + "after " + Show(step) + ": files differ: system \"" + Escaped(systemBytes) +
                   "\", ours \"" + Escaped(ourBytes) + "\"\n";
        }
        // While the system's file stays in its own form, each write shows in the bytes too.
        if (exact && systemBytes != ourBytes) {
            return differences + "after " + Show(step) + ": bytes differ: system \"" + Escaped(systemBytes) +
                   "\", ours \"" + Escaped(ourBytes) + "\"\n";
        }
        exact = exact && NormalForm(systemBytes) == systemBytes;
    }
    return differences;
}

TEST(ProfileDifferential, HandMadeFilesGiveTheSameResultsAndFiles) {
    TempFolder folder;
    int index = 0;
    for (const ProfileCase& c : HandMadeCases()) {
        EXPECT_EQ(Compare(folder, index++, c.file, c.steps), "") << c.name;
    }
}

TEST(ProfileDifferential, GeneratedFilesAndCallsGiveTheSameResultsAndFiles) {
    TempFolder folder;
    const std::vector<GeneratedCase> cases = GenerateCases(20261222, 2000);
    int failures = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const GeneratedCase& c = cases[i];
        const std::optional<std::string> file = c.fileExists ? std::optional<std::string>(c.file) : std::nullopt;
        const std::string differences = Compare(folder, static_cast<int>(i), file, c.steps);
        if (differences.empty()) continue;
        if (++failures <= 15) {
            std::string steps;
            for (const Step& step : c.steps) steps += "  " + Show(step) + "\n";
            ADD_FAILURE() << "case " << i << ", file " << (file ? "\"" + Escaped(*file) + "\"" : "missing") << "\n"
                          << steps << differences;
        }
    }
    EXPECT_EQ(failures, 0) << "cases with a difference, of " << cases.size();
}

}  // namespace
}  // namespace polflip::test
