// FFTW for the analysis: buffers that FFTW allocates and frees, its single- and double-precision
// interfaces under one name, and the pair of forward transforms that the correlation and the
// spectrum both make of a reference and another signal. FFTW's planner is not thread-safe (its
// transforms are): every plan is made and destroyed under one lock.
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace polflip::host {

inline std::mutex& FftwPlannerLock() {
    static std::mutex lock;
    return lock;
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

template <typename T>
FftwBuffer<T> FftwAllocate(std::size_t n) {
    T* p = static_cast<T*>(fftw_malloc(n * sizeof(T)));
    if (!p) throw std::bad_alloc();
    return FftwBuffer<T>(p);
}

template <typename T>
struct Fftw;
template <>
struct Fftw<float> {
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static Plan Forward(int n, float* in, Complex* out) { return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE); }
    static void Execute(Plan plan) { fftwf_execute(plan); }
    static void Destroy(Plan plan) { fftwf_destroy_plan(plan); }
};
template <>
struct Fftw<double> {
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static Plan Forward(int n, double* in, Complex* out) { return fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE); }
    static void Execute(Plan plan) { fftw_execute(plan); }
    static void Destroy(Plan plan) { fftw_destroy_plan(plan); }
};

// Two real-to-complex transforms of `size` points that read the same input, each into a
// spectrum of its own of size / 2 + 1 bins: the reference's and the other signal's.
template <typename T>
class ForwardPair {
public:
    using Complex = typename Fftw<T>::Complex;
    enum Spectrum { kReference, kOther };

    // Throws std::bad_alloc, or std::runtime_error where FFTW cannot plan the size.
    explicit ForwardPair(std::size_t size)
        : size_(size),
          in_(FftwAllocate<T>(size)),
          spectra_{FftwAllocate<Complex>(size / 2 + 1), FftwAllocate<Complex>(size / 2 + 1)} {
        std::lock_guard<std::mutex> hold(FftwPlannerLock());
        for (int s : {kReference, kOther}) plans_[s] = Fftw<T>::Forward(int(size), in_.get(), spectra_[s].get());
        if (!plans_[kReference] || !plans_[kOther]) {
            Destroy();
            throw std::runtime_error("FFTW could not plan a transform of " + std::to_string(size) + " points");
        }
    }
    ~ForwardPair() {
        std::lock_guard<std::mutex> hold(FftwPlannerLock());
        Destroy();
    }
    ForwardPair(const ForwardPair&) = delete;
    ForwardPair& operator=(const ForwardPair&) = delete;

    std::size_t size() const { return size_; }
    T* in() { return in_.get(); }
    // Transforms what in() holds into spectrum `s`, and gives it.
    const Complex* Transform(Spectrum s) {
        Fftw<T>::Execute(plans_[s]);
        return spectra_[s].get();
    }
    const Complex* spectrum(Spectrum s) const { return spectra_[s].get(); }

private:
    void Destroy() {
        for (auto& plan : plans_) {
            if (plan) Fftw<T>::Destroy(plan);
            plan = nullptr;
        }
    }

    std::size_t size_;
    FftwBuffer<T> in_;
    FftwBuffer<Complex> spectra_[2];
    typename Fftw<T>::Plan plans_[2] = {nullptr, nullptr};
};

}  // namespace polflip::host
