#include "process/process_check.h"

#include <algorithm>
#include <cmath>

#include "audio/mpeg_bitrate.h"
#include "containers/chunk_copy.h"
#include "containers/flac_metadata.h"
#include "audio/output_format.h"
#include "audio/sample_format.h"
#include "process/read_back.h"

namespace polflip::host {

void CheckWritten(const ProcessPlan& plan, const std::string& outputName, const SampleDigest& digest, unsigned readers,
                  ProcessResult& result) {
    const SoundFile& input = *plan.input;
    const SF_INFO& output = plan.output->info();
    const OutputFile& target = *plan.target;
    Verification& check = result.verification;
    const sf_count_t announced = input.info().frames;
    // A streamed file's header declares no length (its own walk says so), whatever libsndfile makes of it.
    const bool streamed = !input.header().container.empty() && !input.header().declaredEnd;
    if (announced > 0 && announced < SF_COUNT_MAX && uint64_t(announced) != result.frames && !streamed)
        result.notes.push_back(InputEndedEarly{result.frames, uint64_t(announced)});
    const SampleFormat written = ClassifySampleFormat(output.format);
    std::vector<std::string> lost = plan.refusedMetadata;
    // A pipe's chunks before its samples were walked as they passed; any after them were not read.
    if (ChunksUnread(input.get(), input.info().format) && input.ChunksAfterSamplesUnread())
        result.notes.push_back(ChunksNotRead{ContainerName(input.info().format)});
    if (target.streamed()) {
        // A stream cannot be looked at again: only what libsndfile refused is known to be lost.
        check.written = WrittenFile::Streamed;
    } else {
        // What landed in the file, not what was handed to the encoder.
        const SoundFile back = OpenWrittenFile(target.writtenPath(), outputName, output);
        std::vector<std::string> kept = MetadataKinds(back.get(), back.info().channels);
        std::vector<std::string> had = MetadataKinds(input.get(), input.info().channels);
        if (const std::unique_ptr<ByteSource> head = input.ChunkBytes();
            head && ChunksUnread(input.get(), input.info().format))
            for (const std::string& kind : WalkedChunkKinds(input.header(), *head, input.info().format))
                had.push_back(kind);
        if (IsFlac(output.format))
            for (const std::string& kind : FlacKinds(target.writtenPath())) kept.push_back(kind);
        if (IsFlac(input.info().format) && plan.InputReopenable(input.path()))
            for (const std::string& kind : FlacKinds(input.path())) had.push_back(kind);
        else if (IsFlac(input.info().format)) result.notes.push_back(FlacMetadataNotRead{});
        lost.clear();
        for (const std::string& kind : had)
            if (std::find(kept.begin(), kept.end(), kind) == kept.end()) lost.push_back(kind);
        if (written.lossy) {
            const uint64_t frames = back.info().frames > 0 ? uint64_t(back.info().frames) : 0;
            struct stat encoded {};
            if ((output.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG &&
                stat(target.writtenPath().c_str(), &encoded) == 0) {
                const int declared = DeclaredMpegKilobitsPerSecond(target.writtenPath());
                result.notes.push_back(
                    EncodedBitrate{written.name,
                                   declared ? declared
                                            : int(std::lround(AverageKilobitsPerSecond(
                                                  uint64_t(encoded.st_size), sf_count_t(frames), output.samplerate))),
                                   declared != 0});
            }
            if (frames != result.frames) result.notes.push_back(EncodedLength{written.name, frames, result.frames});
        } else if (plan.readBack) {
            const ReadBack read = ReadBackFile(back, check.format.kind, target.writtenPath(), readers);
            // A FLAC file's frames are read apart from its header, which must agree as well.
            const bool header =
                !IsFlac(output.format) || (back.info().frames > 0 ? uint64_t(back.info().frames) : 0) == result.frames;
            check.written = read.digest == digest && read.frames == result.frames && header ? WrittenFile::Same
                                                                                            : WrittenFile::Differs;
        } else {
            // Plain samples are the bytes computed and checked above; the header is what can go wrong.
            check.headerProblem = WrittenHeaderDisagreement(back, target.fd(), output, result.frames);
            check.written = check.headerProblem.empty() ? WrittenFile::HeaderAgrees : WrittenFile::HeaderDiffers;
        }
    }
    // Each kind once, however many times the input holds it.
    std::vector<std::string> said;
    for (const std::string& kind : lost) {
        if (std::find(said.begin(), said.end(), kind) != said.end()) continue;
        said.push_back(kind);
        result.notes.push_back(MetadataNotKept{kind, ContainerName(output.format)});
    }
}

}  // namespace polflip::host
