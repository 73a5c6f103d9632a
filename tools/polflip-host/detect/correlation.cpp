#include "detect/correlation.h"

#include "detect/fftw_transforms.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <cmath>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace polflip::host {

namespace {

std::size_t PowerOfTwoAtLeast(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Of a stretch of samples: the sum of squares and the sum, in double (four running sums so
// that the additions overlap), and the lowest and highest sample.
struct Stats {
    double energy = 0, sum = 0;
    float low = 0, high = 0;
};

Stats Measure(const float* p, std::size_t n) {
    double e[4] = {0, 0, 0, 0}, s[4] = {0, 0, 0, 0};
    float low = 0, high = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) {
            const float f = p[i + std::size_t(k)];
            const double v = f;
            e[k] += v * v;
            s[k] += v;
            low = std::min(low, f);
            high = std::max(high, f);
        }
    for (; i < n; ++i) {
        e[0] += double(p[i]) * p[i];
        s[0] += p[i];
        low = std::min(low, p[i]);
        high = std::max(high, p[i]);
    }
    return {(e[0] + e[1]) + (e[2] + e[3]), (s[0] + s[1]) + (s[2] + s[3]), low, high};
}

// A power of two that brings the largest of |p[i] - mean| into [0.5, 1), from the stretch's
// lowest and highest sample; 1 for a stretch with nothing in it.
double ScaleFor(float low, float high, double mean) {
    const double peak = std::max(std::fabs(double(low) - mean), std::fabs(double(high) - mean));
    if (!(peak > 0)) return 1;
    int exponent = 0;
    std::frexp(peak, &exponent);
    return std::ldexp(1.0, -exponent);
}

// (p[i] - mean) * scale into `to`, zeros after it up to `size`: in single precision where
// neither the difference nor the scale can leave its range (every ordinary signal), else in
// double.
void Centred(const float* p, std::size_t n, double mean, double scale, float* to, std::size_t size) {
    if (std::fabs(mean) < 1e37 && scale >= 0x1p-100 && scale <= 0x1p100) {
        const float m = float(mean), s = float(scale);
        for (std::size_t i = 0; i < n; ++i) to[i] = (p[i] - m) * s;
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = float((double(p[i]) - mean) * scale);
    }
    std::fill(to + n, to + size, 0.0f);
}

}  // namespace

// Forward transforms of the blocks in single precision (the bulk of the work); the inverse of
// the summed spectra, done once per result, in double.
struct CrossCorrelator::Fft {
    ForwardPair<float> forward;
    std::size_t n;
    FftwBuffer<double> inverseOut;
    FftwBuffer<fftw_complex> inverseIn;
    fftw_plan inverse = nullptr;

    explicit Fft(std::size_t size)
        : forward(size),
          n(size),
          inverseOut(FftwAllocate<double>(size)),
          inverseIn(FftwAllocate<fftw_complex>(size / 2 + 1)) {
        std::lock_guard<std::mutex> hold(FftwPlannerLock());
        inverse = fftw_plan_dft_c2r_1d(int(size), inverseIn.get(), inverseOut.get(), FFTW_ESTIMATE);
        if (!inverse)
            throw std::runtime_error("FFTW could not plan a transform of " + std::to_string(size) + " points");
    }
    ~Fft() {
        std::lock_guard<std::mutex> hold(FftwPlannerLock());
        fftw_destroy_plan(inverse);
    }

    // The circular correlation of the spectrum's two signals at lags 0..2 maxLag of the
    // padded layout, which are the lags -maxLag..maxLag of the signals.
    void Lagged(const std::complex<double>* spectrum, int maxLag, std::vector<double>& out) {
        std::copy(spectrum, spectrum + n / 2 + 1, reinterpret_cast<std::complex<double>*>(inverseIn.get()));
        fftw_execute(inverse);
        out.resize(2 * std::size_t(maxLag) + 1);
        for (std::size_t m = 0; m < out.size(); ++m) out[m] = inverseOut[m] / double(n);
    }
};

void CorrelationSums::Add(const CorrelationSums& more) {
    if (lagged.size() < more.lagged.size()) lagged.resize(more.lagged.size());
    for (std::size_t i = 0; i < more.lagged.size(); ++i) lagged[i] += more.lagged[i];
    referenceEnergy += more.referenceEnergy;
    otherEnergy += more.otherEnergy;
    referenceSum += more.referenceSum;
    otherSum += more.otherSum;
    frames += more.frames;
}

Correlation Normalise(const CorrelationSums& sums, int maxLag) {
    Correlation result;
    result.maxLag = maxLag;
    result.frames = sums.frames;
    result.values.assign(2 * std::size_t(maxLag) + 1, 0.0);
    if (sums.frames == 0) return result;
    const double n = double(sums.frames);
    const double meanX = sums.referenceSum / n, meanY = sums.otherSum / n;
    const double ex = std::max(0.0, sums.referenceEnergy - n * meanX * meanX);
    const double ey = std::max(0.0, sums.otherEnergy - n * meanY * meanY);
    result.referenceRms = std::sqrt(ex / n);
    result.otherRms = std::sqrt(ey / n);
    const double scale = std::sqrt(ex * ey);
    if (!(scale > 0)) return result;
    for (std::size_t i = 0; i < result.values.size() && i < sums.lagged.size(); ++i)
        result.values[i] = std::clamp((sums.lagged[i] - n * meanX * meanY) / scale, -1.0, 1.0);
    return result;
}

namespace {

// Infinities and NaNs count as silence: one of them would make every sum NaN.
void Gather(const float* from, std::size_t stride, std::size_t n, float* to) {
    for (std::size_t i = 0; i < n; ++i) {
        const float v = from[i * stride];
        to[i] = std::isfinite(v) ? v : 0.0f;
    }
}

}  // namespace

// What one worker sums: its share of the blocks, in the order they were given to it.
struct CrossCorrelator::Worker {
    Fft fft;
    std::vector<std::vector<std::complex<double>>> spectra;  // per other: summed cross spectra, means out
    std::vector<std::vector<double>> restored;               // per other: what the means add at each lag
    std::vector<CorrelationSums> whole;                      // energies and sums
    std::vector<Block> loudest;                              // a min-heap on loudness
    std::vector<Buffer> stretches;                           // the loudest kept whole, a min-heap
    std::vector<std::complex<double>> blockSpectrum;
    std::vector<double> blockRestored;
    std::vector<float> otherLow, otherHigh;  // per other: of the block's stretch
    uint64_t blocks = 0;
    std::deque<Buffer> queue;       // blocks waiting, under Sync's lock
    std::condition_variable ready;  // a block queued, or stopping
    std::thread thread;

    Worker(std::size_t size, std::size_t others, int maxLag)
        : fft(size),
          spectra(others, std::vector<std::complex<double>>(size / 2 + 1)),
          restored(others, std::vector<double>(std::size_t(2 * maxLag + 1))),
          whole(others) {}
};

struct CrossCorrelator::Sync {
    std::mutex lock;
    std::condition_variable changed;  // a worker took a block or failed: the reader may go on
    bool stopping = false;
    std::exception_ptr failure;
};

namespace {

// Blocks waiting per worker: enough to keep it busy while the next one is read.
constexpr std::size_t kQueued = 2;
// Blocks done on the caller's thread before the workers start theirs: a short signal
// starts no thread.
constexpr uint64_t kInlineBlocks = 2 * CrossCorrelator::kWorkers;

}  // namespace

CrossCorrelator::CrossCorrelator(std::size_t others, int maxLag, std::size_t loudestBlocks)
    : others_(others), maxLag_(std::max(0, maxLag)), sync_(std::make_unique<Sync>()) {
    const std::size_t window = 2 * std::size_t(maxLag_);
    // Each loudest block keeps its correlation at every lag: fewer of them at long windows,
    // so that they stay within a few MiB.
    const std::size_t perBlock = (window + 1) * sizeof(double) * std::max<std::size_t>(1, others_);
    keep_ = std::clamp<std::size_t>((std::size_t{4} << 20) / perBlock, 1, std::max<std::size_t>(1, loudestBlocks));
    // Transforms of 16 Ki points at short lags (they stay in cache), of at least twice the
    // window at long ones, so that most of each transform is new signal.
    size_ = PowerOfTwoAtLeast(std::max<std::size_t>(16384, 2 * (window + 1)));
    hop_ = size_ - window;
    // The loudest few of each worker's blocks are also kept sample by sample, for the spectrum
    // at the lag found in the end: up to 4 each (12 in all, about 4 s at 48 kHz), within
    // 512 KiB per worker.
    const std::size_t perBuffer = (hop_ + std::size_t(maxLag_) + others_ * (hop_ + window)) * sizeof(float);
    keepWhole_ = std::clamp<std::size_t>((std::size_t{512} << 10) / perBuffer, 1, 4);
    filling_ = NewBuffer();
    for (std::size_t w = 0; w < kWorkers; ++w) workers_.push_back(std::make_unique<Worker>(size_, others_, maxLag_));
    whole_.resize(others_);
}

CrossCorrelator::~CrossCorrelator() { Stop(); }

CrossCorrelator::Buffer CrossCorrelator::NewBuffer() const {
    Buffer buffer;
    buffer.reference.assign(hop_ + std::size_t(maxLag_), 0.0f);
    buffer.other.assign(others_, std::vector<float>(hop_ + 2 * std::size_t(maxLag_), 0.0f));
    return buffer;
}

void CrossCorrelator::Stop() {
    {
        std::lock_guard<std::mutex> hold(sync_->lock);
        sync_->stopping = true;
    }
    for (auto& worker : workers_) worker->ready.notify_one();
    for (auto& worker : workers_)
        if (worker->thread.joinable()) worker->thread.join();
}

void CrossCorrelator::Add(const float* reference, const float* const* others, std::size_t frames,
                          std::size_t referenceStride, std::size_t otherStride) {
    const std::size_t lag = std::size_t(maxLag_);
    std::size_t offset = 0;
    while (frames > 0) {
        const std::size_t n = std::min(frames, hop_ + lag - ahead_);
        Gather(reference + offset * referenceStride, referenceStride, n, filling_.reference.data() + ahead_);
        for (std::size_t c = 0; c < others_; ++c)
            Gather(others[c] + offset * otherStride, otherStride, n, filling_.other[c].data() + ahead_ + lag);
        ahead_ += n;
        added_ += n;
        offset += n;
        frames -= n;
        if (ahead_ == hop_ + lag) Submit();
    }
}

// Hands the filled block to its worker and starts the next one with the look-ahead of the
// reference and the last 2 maxLag frames of the other signals.
void CrossCorrelator::Submit() {
    const std::size_t lag = std::size_t(maxLag_);
    filling_.index = blocks_++;
    filling_.frames = std::size_t(std::min<uint64_t>(hop_, added_ - filling_.index * hop_));
    Worker& worker = *workers_[filling_.index % kWorkers];
    if (!threaded_ && blocks_ > kInlineBlocks) {
        threaded_ = true;
        for (auto& w : workers_) {
            Worker* target = w.get();
            w->thread = std::thread([this, target] { Run(*target); });
        }
    }
    if (!threaded_) {
        Process(worker, filling_);
        std::copy(filling_.reference.begin() + std::ptrdiff_t(hop_), filling_.reference.end(),
                  filling_.reference.begin());
        for (auto& other : filling_.other) std::copy(other.begin() + std::ptrdiff_t(hop_), other.end(), other.begin());
        ahead_ = lag;
        return;
    }
    Buffer next;
    {
        std::unique_lock<std::mutex> hold(sync_->lock);
        sync_->changed.wait(hold, [&] { return worker.queue.size() < kQueued || sync_->failure; });
        if (sync_->failure) std::rethrow_exception(sync_->failure);
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (next.reference.empty()) next = NewBuffer();
    std::copy(filling_.reference.begin() + std::ptrdiff_t(hop_), filling_.reference.end(), next.reference.begin());
    for (std::size_t c = 0; c < others_; ++c)
        std::copy(filling_.other[c].begin() + std::ptrdiff_t(hop_), filling_.other[c].end(), next.other[c].begin());
    {
        std::lock_guard<std::mutex> hold(sync_->lock);
        worker.queue.push_back(std::move(filling_));
    }
    // Only the worker whose block it is wakes.
    worker.ready.notify_one();
    filling_ = std::move(next);
    ahead_ = lag;
}

void CrossCorrelator::Run(Worker& worker) {
    for (;;) {
        Buffer buffer;
        bool failed = false;  // after a failure the blocks are only drained
        {
            std::unique_lock<std::mutex> hold(sync_->lock);
            worker.ready.wait(hold, [&] { return !worker.queue.empty() || sync_->stopping; });
            if (worker.queue.empty()) return;  // stopping, and all of its blocks done
            buffer = std::move(worker.queue.front());
            worker.queue.pop_front();
            failed = bool(sync_->failure);
        }
        try {
            if (!failed) Process(worker, buffer);
        } catch (...) {
            std::lock_guard<std::mutex> hold(sync_->lock);
            if (!sync_->failure) sync_->failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> hold(sync_->lock);
            spare_.push_back(std::move(buffer));
        }
        sync_->changed.notify_all();
    }
}

void CrossCorrelator::Finish() {
    if (finished_) return;
    finished_ = true;
    const std::size_t lag = std::size_t(maxLag_);
    // What is left, with zeros after the end of the signals.
    while (ahead_ > 0) {
        std::fill(filling_.reference.begin() + std::ptrdiff_t(ahead_), filling_.reference.end(), 0.0f);
        for (auto& other : filling_.other) std::fill(other.begin() + std::ptrdiff_t(ahead_ + lag), other.end(), 0.0f);
        const std::size_t left = ahead_;
        Submit();
        ahead_ = left > hop_ ? left - hop_ : 0;
    }
    Stop();
    if (sync_->failure) std::rethrow_exception(sync_->failure);

    // The workers' sums, added in worker order; the loudest blocks of all of them.
    Worker& first = *workers_[0];
    for (std::size_t w = 1; w < kWorkers; ++w) {
        const Worker& more = *workers_[w];
        for (std::size_t c = 0; c < others_; ++c) {
            for (std::size_t k = 0; k < first.spectra[c].size(); ++k) first.spectra[c][k] += more.spectra[c][k];
            for (std::size_t m = 0; m < first.restored[c].size(); ++m) first.restored[c][m] += more.restored[c][m];
        }
        first.blocks += more.blocks;
    }
    for (auto& worker : workers_) {
        for (std::size_t c = 0; c < others_; ++c) whole_[c].Add(worker->whole[c]);
        for (Block& block : worker->loudest) loudest_.push_back(std::move(block));
        for (Buffer& stretch : worker->stretches) stretches_.push_back(std::move(stretch));
        worker->stretches.clear();
    }
    std::sort(loudest_.begin(), loudest_.end(), std::greater<>());
    if (loudest_.size() > keep_) loudest_.resize(keep_);
    std::sort(stretches_.begin(), stretches_.end(), std::greater<>());
    for (std::size_t c = 0; c < others_; ++c) {
        first.fft.Lagged(first.spectra[c].data(), maxLag_, whole_[c].lagged);
        for (std::size_t m = 0; m < whole_[c].lagged.size(); ++m) whole_[c].lagged[m] += first.restored[c][m];
    }
}

void CrossCorrelator::Process(Worker& worker, const Buffer& buffer) {
    const std::size_t lag = std::size_t(maxLag_);

    // The sums in the time domain first: they say whether the block is among the loudest.
    Block block;
    block.index = buffer.index;
    block.sums.resize(others_);
    const Stats reference = Measure(buffer.reference.data(), hop_);
    std::vector<float>& otherLow = worker.otherLow;
    std::vector<float>& otherHigh = worker.otherHigh;
    otherLow.resize(others_);
    otherHigh.resize(others_);
    const double referenceSum = reference.sum;
    block.loudness = reference.energy;
    for (std::size_t c = 0; c < others_; ++c) {
        CorrelationSums& sums = block.sums[c];
        sums.referenceEnergy = reference.energy;
        sums.referenceSum = referenceSum;
        const Stats centre = Measure(buffer.other[c].data() + lag, hop_);
        // The lowest and highest of the whole stretch, for its scale: the ends measured apart.
        const Stats head = Measure(buffer.other[c].data(), lag),
                    tail = Measure(buffer.other[c].data() + lag + hop_, lag);
        otherLow[c] = std::min({head.low, centre.low, tail.low});
        otherHigh[c] = std::max({head.high, centre.high, tail.high});
        sums.otherEnergy = centre.energy;
        sums.otherSum = centre.sum;
        sums.frames = buffer.frames;
        block.loudness += sums.otherEnergy;
        worker.whole[c].Add(sums);
    }
    // A worker keeps its own loudest blocks; the loudest of all are among them.
    const bool loud = worker.loudest.size() < keep_ || block > worker.loudest.front();

    // The transforms, of each stretch with its mean taken out and scaled near 1. The sums at
    // each lag are those of the centred stretches plus what the means take out of them: with x
    // the reference block, mx its mean and y the other stretch,
    //   sum over n of x[n] y[n+m] = sum of (x[n] - mx)(y[n+m] - my) + mx * sum of y[n+m]
    // for any my, the sums over the hop_ frames of the block.
    ForwardPair<float>& fft = worker.fft.forward;
    float* real = fft.in();
    const double meanX = referenceSum / double(hop_);
    const double scaleX = ScaleFor(reference.low, reference.high, meanX);
    Centred(buffer.reference.data(), hop_, meanX, scaleX, real, size_);
    const fftwf_complex* x = fft.Transform(fft.kReference);
    const std::size_t bins = size_ / 2 + 1;
    ++worker.blocks;
    for (std::size_t c = 0; c < others_; ++c) {
        const std::vector<float>& other = buffer.other[c];
        // my: the mean of the stretch's middle hop_ frames, which lie under the block.
        const double meanY = block.sums[c].otherSum / double(hop_);
        const double scaleY = ScaleFor(otherLow[c], otherHigh[c], meanY);
        Centred(other.data(), other.size(), meanY, scaleY, real, size_);
        const fftwf_complex* y = fft.Transform(fft.kOther);
        // conj(x) y written out: std::complex's product checks for NaN and infinity at every bin.
        const double unscale = 1 / (scaleX * scaleY);
        double* total = reinterpret_cast<double*>(worker.spectra[c].data());
        for (std::size_t k = 0; k < bins; ++k) {
            total[2 * k] += (double(x[k][0]) * y[k][0] + double(x[k][1]) * y[k][1]) * unscale;
            total[2 * k + 1] += (double(x[k][0]) * y[k][1] - double(x[k][1]) * y[k][0]) * unscale;
        }
        // The other's sum over the hop_ frames that lag m meets, slid out both ways from the
        // middle one (lag 0, at m = maxLag).
        std::vector<double>& restored = worker.blockRestored;
        restored.resize(2 * lag + 1);
        double meets = block.sums[c].otherSum;
        restored[lag] = meets;
        for (std::size_t m = lag; m-- > 0;) restored[m] = meets += double(other[m]) - other[m + hop_];
        meets = block.sums[c].otherSum;
        for (std::size_t m = lag + 1; m < restored.size(); ++m)
            restored[m] = meets += double(other[m + hop_ - 1]) - other[m - 1];
        for (std::size_t m = 0; m < restored.size(); ++m) {
            restored[m] *= meanX;
            worker.restored[c][m] += restored[m];
        }
        if (loud) {
            worker.blockSpectrum.resize(bins);
            for (std::size_t k = 0; k < bins; ++k)
                worker.blockSpectrum[k] = {(double(x[k][0]) * y[k][0] + double(x[k][1]) * y[k][1]) * unscale,
                                           (double(x[k][0]) * y[k][1] - double(x[k][1]) * y[k][0]) * unscale};
            worker.fft.Lagged(worker.blockSpectrum.data(), maxLag_, block.sums[c].lagged);
            for (std::size_t m = 0; m < restored.size(); ++m) block.sums[c].lagged[m] += restored[m];
        }
    }
    // The loudest few kept whole: a copy only for a block louder than the quietest kept.
    auto& kept = worker.stretches;
    if (keepWhole_ > 0 && (kept.size() < keepWhole_ || block.loudness > kept.front().loudness)) {
        Buffer copy = buffer;
        copy.loudness = block.loudness;
        if (kept.size() == keepWhole_) {
            std::pop_heap(kept.begin(), kept.end(), std::greater<>());
            kept.pop_back();
        }
        kept.push_back(std::move(copy));
        std::push_heap(kept.begin(), kept.end(), std::greater<>());
    }
    if (loud) {
        auto& heap = worker.loudest;
        if (heap.size() == keep_) {
            std::pop_heap(heap.begin(), heap.end(), std::greater<>());
            heap.pop_back();
        }
        heap.push_back(std::move(block));
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
    }
}

Correlation CrossCorrelator::Whole(std::size_t c) const { return Normalise(whole_.at(c), maxLag_); }

AlignedSpectrum CrossCorrelator::Aligned(std::size_t c, int lag, std::size_t segment) const {
    WelchSpectrum welch(std::min(segment, hop_));
    lag = std::clamp(lag, -maxLag_, maxLag_);
    for (const Buffer& stretch : stretches_)
        welch.Add(stretch.reference.data(), stretch.other.at(c).data() + maxLag_ + lag, stretch.frames);
    return welch.result();
}

Correlation CrossCorrelator::Loudest(std::size_t c) const {
    CorrelationSums sums;
    for (const Block& block : loudest_) sums.Add(block.sums.at(c));
    return Normalise(sums, maxLag_);
}

}  // namespace polflip::host
