/*
 * Reads sound files block by block and feeds them to a CrossCorrelator, then packs its decisions
 * into a Detection. DetectStereo compares a file's right channel with its left;
 * DetectAgainstReference compares each channel of a take with a reference recording. Both open
 * their inputs through Open, read them through PlanarReader until the end, call Finish on the
 * correlator and only then ask Compared for a verdict. Unreadable or unsuitable input and
 * interruption leave as exceptions, so a Detection is returned only after the inputs have been
 * read to their end.
 */
#include "detect/polarity_detect.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "cli/host_error.h"
#include "cli/interruption.h"
#include "audio/sample_format.h"
#include "audio/sound_file.h"
#include "audio/channel_name.h"
#include "frames/flac_md5.h"
#include "files/link_journal.h"

namespace polflip::host {

namespace {

// Also how often interruption is checked and progress reported: at 48 kHz, once per 0.34 s of
// sound.
constexpr std::size_t kReadFrames = 16384;

// One input read in blocks as floats of full scale 1, one array per channel. A FLAC input's
// samples are held against the MD5 it stores once read: libFLAC fills a lost frame with silence.
class PlanarReader {
public:
    // Keeps a reference to `file`, which must outlive the reader.
    explicit PlanarReader(SoundFile& file)
        : file_(file),
          channels_(std::size_t(file.info().channels)),
          interleaved_(kReadFrames * channels_),
          planar_(channels_, std::vector<float>(kReadFrames)) {
        if (IsFlac(file.info().format)) md5_ = FlacMd5Check::Of(file.bytesFd());
        if (md5_ && md5_->bits() > 24) md5_.reset();  // floats give such samples back only roughly
    }

    // Reads up to kReadFrames; after the end, gives 0 frames (and zeros in the arrays). With
    // `planar` false, only interleaved() holds them.
    std::size_t Next(bool planar = true) {
        std::size_t got = 0;
        if (!ended_) {
            const sf_count_t read = sf_readf_float(file_.get(), interleaved_.data(), sf_count_t(kReadFrames));
            if (read < 0 || (read < sf_count_t(kReadFrames) && sf_error(file_.get()) != SF_ERR_NO_ERROR))
                throw HostError(file_.path() + ": cannot read: " + sf_strerror(file_.get()));
            // A short read without an error is the end. A file of exactly 32768 frames therefore
            // takes a third read, which gives 0 frames and sets ended_.
            got = std::size_t(read);
            ended_ = got < kReadFrames;
            // Only the samples just read are summed: after a short read, the rest of interleaved_
            // still holds the block before.
            if (md5_) md5_->sum().AddFullScale(interleaved_.data(), got * channels_);
            // The sum is complete only at the end of the file, so a mismatch shows up after all
            // blocks have been handed out; the exception then discards the analysis made of them.
            if (md5_ && ended_)
                if (const std::string mismatch = md5_->Mismatch(frames_ + got); !mismatch.empty())
                    throw HostError(file_.path() + ": " + mismatch);
        }
        frames_ += got;
        if (!planar) return got;
        for (std::size_t c = 0; c < channels_; ++c) {
            float* out = planar_[c].data();
            const float* in = interleaved_.data() + c;
            for (std::size_t i = 0; i < got; ++i) out[i] = in[i * channels_];
            // The zeros let a caller read past `got`, as DetectAgainstReference does when one file
            // is shorter than the other.
            std::fill(out + got, out + kReadFrames, 0.0f);
        }
        return got;
    }
    bool ended() const { return ended_; }
    uint64_t frames() const { return frames_; }
    const float* interleaved() const { return interleaved_.data(); }
    const float* channel(std::size_t c) const { return planar_[c].data(); }
    float* channel(std::size_t c) { return planar_[c].data(); }

private:
    SoundFile& file_;
    // Declared before the buffers because their sizes are computed from it, and members are
    // initialised in the order of declaration.
    std::size_t channels_;
    std::vector<float> interleaved_;
    std::vector<std::vector<float>> planar_;
    bool ended_ = false;
    uint64_t frames_ = 0;
    std::optional<FlacMd5Check> md5_;
};

// Rounded to the nearest frame: 10 ms is 441 frames at 44100 Hz, and 0.01 ms there is 0.
int MaxLagFrames(double maxLagMs, int rate) { return int(std::lround(maxLagMs * rate / 1000.0)); }

// An input opened for analysis; one cut short, where allowed, adds its warning.
SoundFile Open(const std::string& path, bool allowTruncated, std::vector<std::string>& warnings) {
    // A file whose copy-back was interrupted may be half written.
    if (const std::string problem = PendingCopyBackProblem(path); !problem.empty()) throw HostError(problem);
    struct stat identity {};
    InputFindings found;
    found.allowTruncated = allowTruncated;
    // Names detect's own option, since OpenInput knows only what it is told here.
    found.truncatedAdvice = "--allow-truncated analyses what is there";
    SoundFile file = OpenInput(path, identity, &found);
    if (!found.truncation.empty()) warnings.push_back(path + ": " + found.truncation + "; analysed as far as it goes");
    return file;
}

// Called once per block and again after the last one. It throws instead of returning a flag, so
// that no verdict is drawn from part of a file.
void CheckInterrupted(const std::string& path) {
    if (Interrupted()) throw InterruptionError(path + ": interrupted");
}

// Judges channel `c` of a correlator that is already finished. Subject, reference and channel
// number are left for the caller to fill in, as only it knows what was compared with what.
Comparison Compared(const CrossCorrelator& correlator, std::size_t c, int rate) {
    Decision decision = Decide(correlator, c, rate);
    Comparison comparison;
    comparison.whole = std::move(decision.whole);
    comparison.loudest = std::move(decision.loudest);
    comparison.loudestBlocks = correlator.loudestCount();
    comparison.blockMs = 1000.0 * double(correlator.blockFrames()) / rate;
    comparison.wholeFinding = std::move(decision.wholeFinding);
    comparison.loudestFinding = std::move(decision.loudestFinding);
    comparison.verdict = std::move(decision.verdict);
    comparison.phase = std::move(decision.phase);
    return comparison;
}

}  // namespace

// Compares the two channels of one file; any other channel count is refused before a sample is
// read.
Detection DetectStereo(const std::string& path, double maxLagMs, bool allowTruncated, ProgressSink* progress) {
    std::vector<std::string> warnings;
    SoundFile file = Open(path, allowTruncated, warnings);
    const SF_INFO& info = file.info();
    if (info.channels != 2)
        throw HostError(path + ": has " + std::to_string(info.channels) +
                        (info.channels == 1 ? " channel" : " channels") +
                        "; detect compares the two channels of a stereo file (for a mono take, give --reference)");
    Detection detection;
    detection.file = path;
    detection.warnings = std::move(warnings);
    detection.description = Describe(info);
    detection.sampleRate = info.samplerate;
    CrossCorrelator correlator(1, MaxLagFrames(maxLagMs, info.samplerate));
    PlanarReader reader(file);
    while (!reader.ended()) {
        CheckInterrupted(path);
        const std::size_t frames = reader.Next(false);
        const float* right = reader.interleaved() + 1;
        // Works straight on the interleaved samples, left starting at 0 and right at 1, both two
        // floats apart; hence Next(false), which saves splitting the channels.
        correlator.Add(reader.interleaved(), &right, frames, 2, 2);
        if (progress) progress->Update(reader.frames(), uint64_t(info.frames));
    }
    // A read blocked on a slow input resumes after Ctrl-C and may end the stream early.
    CheckInterrupted(path);
    // Has to come after the last Add and before Compared.
    correlator.Finish();
    detection.frames = reader.frames();
    Comparison comparison = Compared(correlator, 0, info.samplerate);
    comparison.subject = "right channel";
    comparison.reference = "left";
    comparison.channel = 1;
    detection.comparisons.push_back(std::move(comparison));
    return detection;
}

// Compares each channel of the take with the reference. One warnings list serves both files, the
// reference's warning first, and each names its own path.
Detection DetectAgainstReference(const std::string& referencePath, const std::string& take, double maxLagMs,
                                 bool allowTruncated, ProgressSink* progress) {
    std::vector<std::string> warnings;
    SoundFile reference = Open(referencePath, allowTruncated, warnings);
    SoundFile file = Open(take, allowTruncated, warnings);
    const SF_INFO& info = file.info();
    // Lags are counted in frames, so one frame must last equally long in both files.
    if (reference.info().samplerate != info.samplerate)
        throw HostError(take + ": is at " + std::to_string(info.samplerate) + " Hz, the reference " + referencePath +
                        " at " + std::to_string(reference.info().samplerate) + " Hz; give them one sample rate");
    Detection detection;
    detection.file = take;
    detection.warnings = std::move(warnings);
    detection.reference = referencePath;
    detection.description = Describe(info);
    detection.sampleRate = info.samplerate;
    const std::size_t channels = std::size_t(info.channels);
    const std::size_t referenceChannels = std::size_t(reference.info().channels);
    CrossCorrelator correlator(channels, MaxLagFrames(maxLagMs, info.samplerate));
    PlanarReader referenceReader(reference), takeReader(file);
    std::vector<const float*> others(channels);
    // Taken once for the whole loop: the reader refills these arrays in place and does not resize
    // them.
    for (std::size_t c = 0; c < channels; ++c) others[c] = takeReader.channel(c);
    // Runs until both files have ended, the shorter one continuing as silence. A reference of
    // 20000 frames against a take of 40000 gives blocks of 16384, 16384 and 7232 frames.
    while (!referenceReader.ended() || !takeReader.ended()) {
        CheckInterrupted(take);
        const std::size_t a = referenceReader.Next();
        const std::size_t b = takeReader.Next();
        // A reference of several channels counts as their mean, taken in double so that
        // channels near the largest float do not add up to an infinity.
        float* mix = referenceReader.channel(0);
        if (referenceChannels > 1)
            for (std::size_t i = 0; i < a; ++i) {
                double sum = 0;
                for (std::size_t c = 0; c < referenceChannels; ++c) sum += referenceReader.channel(c)[i];
                // Written over channel 0 itself, which works because the sum for frame i has read
                // that channel already; the next read fills it afresh. Frames from `a` on are zero
                // already.
                mix[i] = float(sum / double(referenceChannels));
            }
        correlator.Add(mix, others.data(), std::max(a, b));
        // Progress follows the take alone, so it stands still while a longer reference is read to
        // its end.
        if (progress) progress->Update(takeReader.frames(), uint64_t(info.frames));
    }
    CheckInterrupted(take);
    correlator.Finish();
    // The take's length, without the silence added to match a longer reference.
    detection.frames = takeReader.frames();
    for (std::size_t c = 0; c < channels; ++c) {
        Comparison comparison = Compared(correlator, c, info.samplerate);
        // "left channel", "right channel"; beyond stereo the name says "channel" already.
        const std::string name = ChannelName(c, channels);
        comparison.subject = channels == 1 ? "take" : channels == 2 ? name + " channel" : name;
        comparison.reference = "the reference";
        comparison.channel = c;
        detection.comparisons.push_back(std::move(comparison));
    }
    return detection;
}

}  // namespace polflip::host
