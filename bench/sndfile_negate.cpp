// The plain way to flip a file with libsndfile, as a yardstick for polflip-host: read every
// sample into memory, negate, write it all out.
#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sndfile_negate IN OUT\n");
        return 2;
    }
    SF_INFO info{};
    SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
    if (!in) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t frames = sf_readf_float(in, samples.data(), info.frames);
    sf_close(in);
    for (float& s : samples) s = -s;
    SNDFILE* out = sf_open(argv[2], SFM_WRITE, &info);
    if (!out || sf_writef_float(out, samples.data(), frames) != frames) {
        std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(out));
        return 1;
    }
    return sf_close(out) == 0 ? 0 : 1;
}
