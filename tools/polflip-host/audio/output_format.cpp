#include "audio/output_format.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <vector>

#include "cli/host_error.h"
#include "audio/sample_format.h"

namespace polflip::host {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Names that libsndfile's table does not give, or gives to more than one container.
struct Alias {
    const char* name;
    int major;
};
constexpr Alias kAliases[] = {
    {"wav", SF_FORMAT_WAV},   {"aif", SF_FORMAT_AIFF},    {"aifc", SF_FORMAT_AIFF}, {"ogg", SF_FORMAT_OGG},
    {"opus", SF_FORMAT_OGG},  {"mp3", SF_FORMAT_MPEG},    {"mp2", SF_FORMAT_MPEG},  {"mp1", SF_FORMAT_MPEG},
    {"mpeg", SF_FORMAT_MPEG}, {"snd", SF_FORMAT_AU},      {"mat", SF_FORMAT_MAT5},  {"sph", SF_FORMAT_NIST},
    {"nist", SF_FORMAT_NIST}, {"ircam", SF_FORMAT_IRCAM}, {"svx", SF_FORMAT_SVX},   {"wavex", SF_FORMAT_WAVEX},
};

// The major format a name stands for (an extension, or the first word of libsndfile's name for
// the container), or 0.
int MajorNamed(const std::string& name) {
    const std::string wanted = Lower(name);
    for (const Alias& alias : kAliases)
        if (wanted == alias.name) return alias.major;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0) continue;
        const std::string full = Lower(info.name ? info.name : "");
        if (wanted == Lower(info.extension ? info.extension : "") || wanted == full.substr(0, full.find(' ')))
            return info.format & SF_FORMAT_TYPEMASK;
    }
    return 0;
}

std::string Extension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : base.substr(dot + 1);
}

// Containers that one name covers: "x.wav" keeps an RF64 or WAVEX input as it is.
bool SameFamily(int named, int input) {
    auto wavLike = [](int major) {
        return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_NIST;
    };
    auto matLike = [](int major) { return major == SF_FORMAT_MAT4 || major == SF_FORMAT_MAT5; };
    return named == input || (named == SF_FORMAT_WAV && wavLike(input)) || (named == SF_FORMAT_MAT5 && matLike(input));
}

// The codec an Ogg name stands for: "opus" Opus, any other (ogg, oga) Vorbis.
int OggCodecNamed(const std::string& name) { return Lower(name) == "opus" ? SF_FORMAT_OPUS : SF_FORMAT_VORBIS; }

// The subtype a container gets for the input's samples: the input's own, else the smallest that
// holds them exactly; 0 when none does. A lossy-only container gets its encoder, by request:
// `name` (--format, else the extension) says which one where the container has several.
int SubtypeFor(int major, const SF_INFO& input, const std::string& name) {
    const int own = input.format & SF_FORMAT_SUBMASK;
    auto writable = [&](int subtype) { return CanWrite(major | subtype, input.channels, input.samplerate); };
    // Ogg holds what its name says, whatever the input's codec: never Vorbis under .opus.
    if (major == SF_FORMAT_OGG) return writable(OggCodecNamed(name)) ? OggCodecNamed(name) : 0;
    const std::string& extension = name;
    // A lossy coding is kept only in its own container (an MP3 from an MP3): libsndfile's format
    // check takes MPEG inside WAV, say, which it then cannot encode. Elsewhere the decoded
    // samples go into a lossless subtype below.
    const bool lossyInput = ClassifySampleFormat(input.format).lossy;
    if ((!lossyInput || major == (input.format & SF_FORMAT_TYPEMASK)) && writable(own)) return own;
    // libsndfile encodes layer III only: an .mp2 or .mp1 name cannot be honoured.
    if (major == SF_FORMAT_MPEG)
        return Lower(extension) != "mp2" && Lower(extension) != "mp1" && writable(SF_FORMAT_MPEG_LAYER_III)
                   ? SF_FORMAT_MPEG_LAYER_III
                   : 0;
    const SampleFormat samples = ClassifySampleFormat(input.format);
    std::vector<int> candidates;
    if (samples.kind == SampleKind::Double) candidates = {SF_FORMAT_DOUBLE};
    else if (samples.kind == SampleKind::Float) candidates = {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE};
    else if (samples.bits <= 8)
        candidates = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32};
    else if (samples.bits <= 16) candidates = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32};
    else if (samples.bits <= 24) candidates = {SF_FORMAT_PCM_24, SF_FORMAT_PCM_32};
    else candidates = {SF_FORMAT_PCM_32};
    // A lossy input decodes to floats or 16-bit integers: any of these keeps what was decoded.
    for (int subtype : candidates)
        if (writable(subtype)) return subtype;
    return 0;
}

}  // namespace

double AverageKilobitsPerSecond(unsigned long long bytes, long long frames, int samplerate) {
    if (frames <= 0 || samplerate <= 0) return 0;
    return double(bytes) * 8.0 / (double(frames) / samplerate) / 1000.0;
}

double Mp3CompressionFor(double kbps, int samplerate) {
    // libsndfile maps the level linearly onto the MPEG version's bitrate range, highest first.
    const double top = samplerate >= 32000 ? 320 : samplerate >= 16000 ? 160 : 64;
    const double bottom = samplerate >= 32000 ? 32 : 8;
    return std::clamp((top - kbps) / (top - bottom), 0.0, 1.0);
}

bool CanWrite(int format, int channels, int samplerate) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && subtype != SF_FORMAT_MPEG_LAYER_III) return false;
    SF_INFO info{};
    info.samplerate = samplerate;
    info.channels = channels;
    info.format = format;
    return sf_format_check(&info) == SF_TRUE;
}

namespace {

// "44.1 kHz", "48 kHz", "22.05 kHz".
std::string RateName(int samplerate) {
    std::string fraction = std::to_string(1000 + samplerate % 1000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::to_string(samplerate / 1000) + (fraction.empty() ? "" : "." + fraction) + " kHz";
}

// Opus encodes 8, 12, 16, 24 and 48 kHz only, and the host does not resample.
void RefuseOpusRate(const std::string& outputPath, const std::string& why, int samplerate) {
    for (int rate : {8000, 12000, 16000, 24000, 48000})
        if (samplerate == rate) return;
    throw HostError(
        outputPath + ": Opus (from " + why + ") holds 8, 12, 16, 24 or 48 kHz audio only, and the input is " +
        RateName(samplerate) +
        "; name it .ogg for Vorbis, which takes any rate, or resample it first (ffmpeg -i IN -ar 48000 OUT.opus)");
}

OutputFormat ChooseFor(const std::string& outputPath, const std::string& formatName, const SF_INFO& input, bool inPlace,
                       std::string& warning) {
    const int inputMajor = input.format & SF_FORMAT_TYPEMASK;
    const std::string extension = outputPath == "-" || inPlace ? "" : Extension(outputPath);
    const int named = extension.empty() ? 0 : MajorNamed(extension);
    int major = 0;
    std::string why;
    if (!formatName.empty()) {
        major = MajorNamed(formatName);
        if (!major)
            throw UsageError("--format " + formatName + ": not a container libsndfile writes (" + WritableExtensions() +
                             ")");
        why = "--format " + formatName;
        const bool otherOggCodec =
            named == SF_FORMAT_OGG && major == SF_FORMAT_OGG && OggCodecNamed(formatName) != OggCodecNamed(extension);
        if (!extension.empty() && (otherOggCodec || !(named && (SameFamily(named, major) || SameFamily(major, named)))))
            warning = "written as " +
                      (major == SF_FORMAT_OGG ? FormatName(major | OggCodecNamed(formatName)) : ContainerName(major)) +
                      " (--format " + formatName + "), which the name's extension ." + extension +
                      " does not stand for";
    } else if (!extension.empty()) {
        major = named;
        if (!major)
            throw HostError(outputPath + ": ." + extension +
                            " names no container that polflip-host writes; use one of " + WritableExtensions() +
                            " (or --format NAME to write that container under this name)");
        why = "the name " + outputPath;
    }
    if (major && SameFamily(major, inputMajor)) major = inputMajor;

    OutputFormat chosen;
    if (!major) {
        // No container named: the input's format, else WAV, said so.
        if (CanWrite(input.format, input.channels, input.samplerate)) {
            chosen.format = input.format;
        } else {
            chosen.format = SF_FORMAT_WAV | SubtypeFor(SF_FORMAT_WAV, input, "");
            chosen.note = "libsndfile cannot write " + FormatName(input.format) + "; wrote " +
                          FormatName(chosen.format) + " instead";
            return chosen;
        }
    } else {
        const std::string codecName = formatName.empty() ? extension : formatName;
        const int subtype = SubtypeFor(major, input, codecName);
        if (major == SF_FORMAT_OGG && subtype == SF_FORMAT_OPUS) RefuseOpusRate(outputPath, why, input.samplerate);
        // MPEG layers I and II are read, never written: say so, and how to keep the decoded audio.
        if (!subtype && major == SF_FORMAT_MPEG)
            throw HostError(outputPath + ": libsndfile encodes MPEG layer III only, and " + why + " asks for layer " +
                            (Lower(codecName) == "mp1" ? "I" : "II") +
                            "; give --format wav (or flac) for the decoded audio, or name it .mp3");
        if (!subtype)
            throw HostError(outputPath + ": " + ContainerName(major) + " (from " + why + ") cannot hold " +
                            FormatName(input.format) + " samples exactly; name a container that can (--format wav)");
        chosen.format = major | subtype;
    }
    // Keep the input's byte order where the container has a choice.
    const int endian = input.format & SF_FORMAT_ENDMASK;
    if (endian && (chosen.format & SF_FORMAT_TYPEMASK) == inputMajor &&
        CanWrite(chosen.format | endian, input.channels, input.samplerate))
        chosen.format |= endian;
    if ((chosen.format & ~SF_FORMAT_ENDMASK) != (input.format & ~SF_FORMAT_ENDMASK)) {
        chosen.note =
            "wrote " + FormatName(chosen.format) + " (from " + why + "); the input is " + FormatName(input.format);
        if (ClassifySampleFormat(chosen.format).lossy && !ClassifySampleFormat(input.format).lossy)
            chosen.note += "; the output is lossy";
    }
    return chosen;
}

}  // namespace

std::string WritableExtensions() {
    // The common names first, then libsndfile's own for the rest of its containers.
    std::vector<std::string> seen = {"wav",  "flac", "aiff", "aif",  "caf", "w64",
                                     "rf64", "au",   "ogg",  "opus", "mp3", "raw"};
    std::string list;
    for (const std::string& name : seen) list += (list.empty() ? "" : ", ") + name;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || !info.extension) continue;
        const std::string extension = Lower(info.extension);
        // "oga" and "m1a" are libsndfile's names for the Ogg and MPEG containers listed above.
        if (extension == "oga" || extension == "m1a" || std::find(seen.begin(), seen.end(), extension) != seen.end())
            continue;
        seen.push_back(extension);
        list += (list.empty() ? "" : ", ") + extension;
    }
    return list;
}

std::string NamedForFormat(const std::string& path, const std::string& formatName) {
    const int major = MajorNamed(formatName);
    if (!major)
        throw UsageError("--format " + formatName + ": not a container libsndfile writes (" + WritableExtensions() +
                         ")");
    // The name itself where it is an extension of that container, else the container's own.
    std::string extension = Lower(formatName);
    if (MajorNamed(extension) != major || extension == "wavex" || extension == "mpeg" || extension == "nist" ||
        extension == "ircam") {
        if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) extension = "wav";
        else if (major == SF_FORMAT_MPEG) extension = "mp3";
        else {
            int count = 0;
            sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
            for (int i = 0; i < count; ++i) {
                SF_FORMAT_INFO info{};
                info.format = i;
                if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 &&
                    (info.format & SF_FORMAT_TYPEMASK) == major && info.extension)
                    extension = Lower(info.extension);
            }
        }
    }
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? path.substr(0, dot) : path) + "." + extension;
}

OutputFormat ChooseOutputFormat(const std::string& outputPath, const std::string& formatName, const SF_INFO& input,
                                bool inPlace) {
    std::string warning;
    OutputFormat chosen = ChooseFor(outputPath, formatName, input, inPlace, warning);
    chosen.warning = warning;
    return chosen;
}

}  // namespace polflip::host
