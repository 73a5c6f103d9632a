#include "profile_generator.h"

#include <array>

namespace polflip::test {
namespace {

// A small generator with a fixed definition (the standard distributions differ between
// libraries).
class Random {
public:
    // The added 1 gives seed 0 the state 1; from a state of 0 the shifts and xors below would
    // yield nothing but 0.
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    // One xorshift round on 32 bits. The left shifts drop what passes bit 31, which unsigned
    // arithmetic defines.
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // A number from 0 to n - 1; n must be positive, as it is the divisor.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
    // Chance(5) holds for the draws 0 to 4 out of 0 to 99. It uses up one draw whichever way it
    // goes.
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T, std::size_t N>
    const T& Pick(const std::array<T, N>& from) {
        return from[static_cast<std::size_t>(Below(static_cast<int>(N)))];
    }

private:
    std::uint32_t state_;
};

constexpr std::array<const char*, 8> kSections = {"S", "s", "Sec", "SEC", "sec", "T", "Two words", "a.b"};
constexpr std::array<const char*, 10> kKeys = {"A", "a",        "Key",      "KEY",      "key",
                                               "B", "LPolflip", "lpolflip", "RPolflip", "x y"};
constexpr std::array<const char*, 22> kValues = {"1",          "0",
                                                 "-1",         "+7",
                                                 "42abc",      "0x10",
                                                 "",           "hello",
                                                 "\"q\"",      "'s'",
                                                 "\"half",     "a=b",
                                                 "0102ABFFAD", "00",
                                                 "4294967296", "-2147483649",
                                                 "0o17",       "\"\"",
                                                 "'",          "x\"y\"",
                                                 "01FF00",     "two words here"};
constexpr std::array<const char*, 4> kBlanks = {" ", "  ", "\t", " \t "};
constexpr std::array<const char*, 3> kLineEnds = {"\r\n", "\n", "\r"};
// Sizes from 0 to 8 cut many results short, while 1024 has room for any single generated value;
// the longest has 79 characters.
constexpr std::array<int, 9> kSizes = {0, 1, 2, 3, 5, 8, 16, 64, 1024};

class Builder {
public:
    Builder(Random& random, GeneratedCase& out) : random_(random), out_(out) {}

    // Gives a text to the case and returns a pointer that stays valid while later texts are added.
    // A copied case would still point into the texts of the one it was copied from.
    const char* Keep(std::string text) {
        out_.texts.push_back(std::move(text));
        return out_.texts.back().c_str();
    }
    // Each side gets blanks on its own with a chance of 20 percent, so a name may be padded on
    // both.
    std::string Padded(const char* name) {
        std::string text;
        if (random_.Chance(20)) text += random_.Pick(kBlanks);
        text += name;
        if (random_.Chance(20)) text += random_.Pick(kBlanks);
        return text;
    }
    // 20 to 79 characters, longer than most of the buffer sizes in kSizes.
    std::string LongValue() { return std::string(static_cast<std::size_t>(20 + random_.Below(60)), 'v'); }
    const char* Value() { return Keep(random_.Chance(5) ? LongValue() : Padded(random_.Pick(kValues))); }
    const char* Section() { return random_.Chance(4) ? Keep("") : Keep(Padded(random_.Pick(kSections))); }
    const char* Key() { return Keep(Padded(random_.Pick(kKeys))); }

    // With canonical set, the file gets CR LF line ends and no byte order mark, padding, blank
    // lines or broken headers. The flag isn't stored in the case: CompareSteps finds out with
    // NormalForm whether the bytes can be compared.
    void File(bool canonical) {
        std::string& f = out_.file;
        const int sections = random_.Below(5);
        const bool top = random_.Chance(25);
        // Drawn anew for each line, so one file can mix all three line ends.
        auto eol = [&] { return canonical ? std::string("\r\n") : std::string(random_.Pick(kLineEnds)); };
        auto pad = [&](const char* text) { return canonical ? std::string(text) : Padded(text); };
        auto entries = [&] {
            const int n = random_.Below(5);
            for (int i = 0; i < n; ++i) {
                // Each special kind has a chance of 1 in 20. In a canonical file the kinds 2 and 4
                // fall through to the last branch and become ordinary entries.
                const int kind = random_.Below(20);
                if (kind == 0) {
                    f += "; comment " + std::to_string(i) + eol();
                } else if (kind == 1) {
                    f += pad(random_.Pick(kKeys)) + eol();
                } else if (kind == 2 && !canonical) {
                    f += eol();
                } else if (kind == 3) {
                    f += "=" + pad(random_.Pick(kValues)) + eol();
                } else if (kind == 4 && !canonical) {
                    // Not "[]": the system's functions drop that header when they write the
                    // file back, which moves its keys into the section before it.
                    f += "[broken" + eol();
                } else {
                    f += pad(random_.Pick(kKeys)) + "=" +
                         (random_.Chance(3) ? LongValue() : pad(random_.Pick(kValues))) + eol();
                }
            }
        };
        // The mark only counts at the very start, so it is added before any line.
        if (!canonical && random_.Chance(5)) f += "\xEF\xBB\xBF";
        if (top) entries();
        for (int s = 0; s < sections; ++s) {
            // In a free file blanks can stand inside the brackets as well as around them.
            f += canonical ? std::string("[") + random_.Pick(kSections) + "]"
                           : Padded((std::string("[") + Padded(random_.Pick(kSections)) + "]").c_str());
            f += eol();
            entries();
        }
        // A last line without its line end.
        if (!canonical && !f.empty() && random_.Chance(20)) {
            while (!f.empty() && (f.back() == '\n' || f.back() == '\r')) f.pop_back();
        }
    }

    void Steps() {
        const int n = 1 + random_.Below(8);
        for (int i = 0; i < n; ++i) {
            Step step{};
            const int kind = random_.Below(100);
            step.section = Section();
            step.key = Key();
            if (kind < 20) {
                step.call = Call::Int;
                step.number = random_.Below(3) - 1;
            } else if (kind < 45) {
                step.call = Call::String;
                step.text = random_.Chance(20) ? nullptr : Value();
                step.number = random_.Pick(kSizes);
                if (random_.Chance(10)) step.key = nullptr;
                if (random_.Chance(5)) step.section = nullptr;
            } else if (kind < 55) {
                step.call = Call::Struct;
                step.number = random_.Below(6);
            } else if (kind < 85) {
                step.call = Call::Write;
                step.text = Value();
                if (random_.Chance(8)) step.text = nullptr;
                if (random_.Chance(3)) step.key = nullptr;
            } else {
                step.call = Call::WriteStruct;
                step.number = random_.Below(5);
                std::string hex;
                for (int b = 0; b < step.number; ++b)
                    hex += random_.Pick(std::array<const char*, 5>{"00", "01", "7F", "AB", "FF"});
                step.text = Keep(hex);
            }
            out_.steps.push_back(step);
        }
    }

private:
    Random& random_;
    GeneratedCase& out_;
};

}  // namespace

std::vector<GeneratedCase> GenerateCases(std::uint32_t seed, int count) {
    Random random(seed);
    // Sized before the loop, so the cases stay in place while a Builder refers to them.
    std::vector<GeneratedCase> cases(static_cast<std::size_t>(count));
    for (GeneratedCase& c : cases) {
        Builder builder(random, c);
        c.fileExists = !random.Chance(5);
        if (c.fileExists) builder.File(random.Chance(50));
        // Steps are made for a missing file too, so that writes have to create it.
        builder.Steps();
    }
    return cases;
}

}  // namespace polflip::test
