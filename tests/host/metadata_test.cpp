// What polflip-host carries of a file's metadata, on files made byte by byte: RIFF text with
// fields libsndfile has no string for, cue labels, ID3 tags; FLAC Vorbis comments and pictures.
// What a container cannot hold is named in a warning, never dropped in silence.
#include <gtest/gtest.h>

#include <FLAC/metadata.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

// The narrowing to char keeps the low eight bits, so the shifts give the number least significant
// byte first: 48000 is 0xBB80 and becomes 80 BB 00 00. Brace initialisation takes the chars one by
// one, so zero bytes stay in the string.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

// The size is taken before the padding, as RIFF wants it: an INAM of "My title" and its zero says
// 9 but takes 10 bytes after its header. Lists nest by passing joined chunks as the data of
// another.
std::string Chunk(const std::string& id, std::string data) {
    const std::size_t size = data.size();
    if (size % 2) data += '\0';
    return id + Le32(uint32_t(size)) + data;
}

// The final zero belongs to the text and is counted in the chunk's size, so "Recorder 3.1" gives
// 13 bytes, the 0x0d looked for in the output below.
std::string ZeroTerminated(const std::string& text) { return text + '\0'; }

// A 16-bit stereo WAV with an INFO list (a title, the writer's software and a technician, which
// libsndfile has no string for), two cue points with labels, sampler data and an ID3 tag after
// the samples.
std::string WavWithMetadata() {
    // PCM, two channels, 48000 frames a second, 192000 bytes a second, 4 bytes a frame and 16 bits
    // a sample. Rate, byte rate and frame size have to agree with each other and with the samples
    // below.
    std::string fmt = Le16(1) + Le16(2) + Le32(48000) + Le32(48000 * 4) + Le16(4) + Le16(16);
    std::string samples;
    // The two channels rise at different rates, so mixing them up would show. The left one passes
    // 32767 at i = 886 (32782) and wraps to negative samples, so both signs occur.
    for (int i = 0; i < 1000; ++i) samples += Le16(uint16_t(i * 37)) + Le16(uint16_t(i * 11));
    const std::string info = "INFO" + Chunk("INAM", ZeroTerminated("My title")) +
                             Chunk("ISFT", ZeroTerminated("Recorder 3.1")) + Chunk("ITCH", ZeroTerminated("Jane Tech"));
    std::string cue = Le32(2);
    // Each cue point takes 24 bytes: its id, its position, the chunk it points into, two zero
    // offsets and the frame within the samples. Ids 1 and 2 land on frames 100 and 200.
    for (uint32_t id : {1u, 2u}) cue += Le32(id) + Le32(id * 100) + "data" + Le32(0) + Le32(0) + Le32(id * 100);
    // A label starts with the id of the cue point it names, so these ids have to match those in
    // the cue chunk above.
    const std::string adtl =
        "adtl" + Chunk("labl", Le32(1) + ZeroTerminated("Verse")) + Chunk("labl", Le32(2) + ZeroTerminated("Chorus"));
    std::string smpl;
    // The period of 20833 nanoseconds is one frame at 48 kHz. The eighth value, the number of
    // loops, is zero, so no loop records follow the nine fields.
    for (uint32_t v : {0u, 0u, 20833u, 60u, 0u, 0u, 0u, 0u, 0u}) smpl += Le32(v);
    // The length is passed because the literal holds zero bytes, at the first of which the plain
    // constructor would stop. The ten bytes are the header of a tag with no frames.
    const std::string id3 = std::string("ID3\x03\0\0\0\0\0\0", 10);
    const std::string body = "WAVE" + Chunk("fmt ", fmt) + Chunk("LIST", info) + Chunk("cue ", cue) +
                             Chunk("LIST", adtl) + Chunk("smpl", smpl) + Chunk("data", samples) + Chunk("id3 ", id3);
    // The RIFF size counts "WAVE" and the chunks but not the eight bytes of "RIFF" and the size
    // itself.
    return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// The top-level chunks of a RIFF file: id (with the list type of a LIST) to data.
std::multimap<std::string, std::string> RiffChunks(const std::string& bytes) {
    // A multimap keeps chunks that share an id, and keeps them in file order, so comparing two
    // maps also compares the order of equal ids. The order between different ids is lost.
    std::multimap<std::string, std::string> chunks;
    // Twelve bytes go first: "RIFF", the size and "WAVE". The walk ends when no whole chunk header
    // is left.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        // Each byte goes through uint8_t first, since a plain char may be signed and a byte such
        // as 0x80 would otherwise spread ones over the upper bits.
        const uint32_t size = uint32_t(uint8_t(bytes[at + 4])) | uint32_t(uint8_t(bytes[at + 5])) << 8 |
                              uint32_t(uint8_t(bytes[at + 6])) << 16 | uint32_t(uint8_t(bytes[at + 7])) << 24;
        const std::string data = bytes.substr(at + 8, size);
        // Both lists of a WAV have the id LIST, so the type tells them apart as LIST/INFO and
        // LIST/adtl. The data still begins with that type.
        chunks.emplace(id == "LIST" ? "LIST/" + data.substr(0, 4) : id, data);
        // An odd chunk is followed by a padding byte its size does not count. Without the last
        // term the next header would be read one byte early.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

TEST(Metadata, RiffTextCueLabelsAndTagsGoIntoAWavAsTheyWere) {
    ScratchFolder folder;
    WriteText(folder / "in.wav", WavWithMetadata());
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(Contains(run.err, "warning")) << run.err;
    const auto chunks = RiffChunks(ReadText(folder / "out.wav"));
    // One list exactly: the text must neither be missing nor come twice, and the find below may be
    // dereferenced.
    ASSERT_EQ(chunks.count("LIST/INFO"), 1u);
    const std::string info = chunks.find("LIST/INFO")->second;
    // The 21 bytes are the id, the size 13, the twelve letters and the zero. Matching the size as
    // well means that a name with anything added to it fails.
    EXPECT_TRUE(Contains(info, std::string("ISFT\x0d\0\0\0Recorder 3.1\0", 21))) << "the writer's software as it was";
    EXPECT_TRUE(Contains(info, "Jane Tech"));
    ASSERT_EQ(chunks.count("LIST/adtl"), 1u);
    EXPECT_TRUE(Contains(chunks.find("LIST/adtl")->second, "Chorus"));
    EXPECT_EQ(chunks.count("id3 "), 1u);
    EXPECT_EQ(chunks.count("cue "), 1u);
    EXPECT_EQ(chunks.count("smpl"), 1u);
    // libsndfile reads the copied text and the labels' cue points back.
    SF_INFO sf{};
    // For reading, libsndfile wants the format field of SF_INFO to be zero, which the empty braces
    // see to.
    SNDFILE* out = sf_open((folder / "out.wav").c_str(), SFM_READ, &sf);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    EXPECT_STREQ(sf_get_string(out, SF_STR_TITLE), "My title");
    uint32_t cues = 0;
    sf_command(out, SFC_GET_CUE_COUNT, &cues, sizeof cues);
    EXPECT_EQ(cues, 2u);
    sf_close(out);
}

// The run still succeeds, and each loss has a warning of its own. The padding blank of the chunk
// id is left out there, so 'id3 ' is named as 'id3'.
TEST(Metadata, WhatAnotherContainerCannotHoldIsNamed) {
    ScratchFolder folder;
    WriteText(folder / "in.wav", WavWithMetadata());
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.wav", "out.flac"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* kind : {"the INFO field ITCH", "the 'LIST/adtl' chunk", "the 'id3' chunk", "cue points"})
        EXPECT_TRUE(Contains(run.err, std::string("warning: ") + kind)) << kind << " in\n" << run.err;
}

// Adds Vorbis comments (two that libsndfile has no string for) and a picture to a FLAC file.
void AddFlacMetadata(const std::string& path) {
    // The chain holds the metadata blocks in memory, and the file changes when the chain is
    // written at the end. The function returns void because ASSERT macros need that.
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    ASSERT_TRUE(FLAC__metadata_chain_read(chain, path.c_str()));
    FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    // The first element spells out std::pair, which gives the list its type; the other braces are
    // converted to it.
    for (auto [name, value] : {std::pair{"TITLE", "Take 3"}, {"ISRC", "GBAYE0601498"}, {"ENCODER", "Recorder 3.1"}}) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value));
        // With false for copy, the block takes over the memory of the entry, so the entry is not
        // freed here.
        ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false));
    }
    FLAC__StreamMetadata* picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
    picture->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
    std::string mime = "image/png", description = "cover";
    std::vector<FLAC__byte> image(3000, 7);
    // With true for copy, the picture gets its own memory. The string and vectors here are locals,
    // which the library must not free.
    ASSERT_TRUE(FLAC__metadata_object_picture_set_mime_type(picture, mime.data(), true));
    ASSERT_TRUE(FLAC__metadata_object_picture_set_description(picture,
                                                              reinterpret_cast<FLAC__byte*>(description.data()), true));
    ASSERT_TRUE(FLAC__metadata_object_picture_set_data(picture, image.data(), FLAC__uint32(image.size()), true));
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init(it, chain);
    // Goes to the last block, where next returns false and stays. Each insertion moves the
    // iterator to the new block, so the picture ends up behind the comments.
    while (FLAC__metadata_iterator_next(it)) {
    }
    ASSERT_TRUE(FLAC__metadata_iterator_insert_block_after(it, comments));
    ASSERT_TRUE(FLAC__metadata_iterator_insert_block_after(it, picture));
    FLAC__metadata_iterator_delete(it);
    // The first flag lets libFLAC use padding in the file to avoid rewriting it whole; the second
    // says that the file's times and owner need not be kept.
    ASSERT_TRUE(FLAC__metadata_chain_write(chain, true, false));
    // Inserted blocks belong to the chain, so this frees the comments and the picture too.
    FLAC__metadata_chain_delete(chain);
}

// Every Vorbis comment of a FLAC file, and its number of pictures.
std::vector<std::string> FlacComments(const std::string& path, int& pictures) {
    std::vector<std::string> comments;
    // Set before anything can fail, so the caller has a defined count even when the file cannot be
    // read; the list is empty then.
    pictures = 0;
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    if (!FLAC__metadata_chain_read(chain, path.c_str())) return comments;
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init(it, chain);
    // A fresh iterator already stands on the first block, so the body runs before the first step.
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
        if (block->type == FLAC__METADATA_TYPE_PICTURE) ++pictures;
        // An entry is the whole "NAME=value" text, taken by its length. Entries of all comment
        // blocks in the file go into one list.
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            for (FLAC__uint32 i = 0; i < block->data.vorbis_comment.num_comments; ++i)
                comments.emplace_back(reinterpret_cast<const char*>(block->data.vorbis_comment.comments[i].entry),
                                      block->data.vorbis_comment.comments[i].length);
    } while (FLAC__metadata_iterator_next(it));
    FLAC__metadata_iterator_delete(it);
    FLAC__metadata_chain_delete(chain);
    return comments;
}

TEST(Metadata, FlacCommentsAndPicturesGoIntoAFlacAsTheyWere) {
    ScratchFolder folder;
    // The samples written are kept to compare the output with at the end.
    const Audio in = WriteTestAudio(folder / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 5000);
    AddFlacMetadata(folder / "in.flac");
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.flac", "out.flac"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(Contains(run.err, "warning")) << run.err;
    EXPECT_TRUE(Contains(run.out, "read back: the written file holds exactly these samples")) << run.out;
    int pictures = 0;
    const std::vector<std::string> comments = FlacComments(folder / "out.flac", pictures);
    EXPECT_EQ(pictures, 1);
    // Each comment is looked for by itself, as the writer may put others beside them.
    for (const char* comment : {"TITLE=Take 3", "ISRC=GBAYE0601498", "ENCODER=Recorder 3.1"})
        EXPECT_NE(std::find(comments.begin(), comments.end(), comment), comments.end()) << comment;
    // The pair mirrors --left: the first channel is expected to be processed, the second not. One
    // zero for each channel means that the audio came through beside the metadata.
    EXPECT_EQ(Mismatches(in, ReadAudio(folder / "out.flac"), {true, false}), (std::vector<uint64_t>{0, 0}));
}

TEST(Metadata, FlacMetadataThatAWavCannotHoldIsNamed) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 5000);
    AddFlacMetadata(folder / "in.flac");
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.flac", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* kind : {"the Vorbis comment ISRC", "the Vorbis comment ENCODER", "FLAC pictures"})
        EXPECT_TRUE(Contains(run.err, std::string("warning: ") + kind)) << kind << " in\n" << run.err;
    // The name must not occur anywhere in the error text, so a warning for a comment that does
    // have a place in a WAV fails the test.
    EXPECT_FALSE(Contains(run.err, "TITLE")) << "the title goes into the WAV's text";
}

// AIFF stores numbers most significant byte first: 1000 is 0x3E8 and becomes 00 00 03 E8.
std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Be16(uint16_t v) { return std::string{char(v >> 8), char(v)}; }

// Padding follows the same rule as in RIFF: an odd chunk gets a zero that its size leaves out.
std::string AiffChunk(const std::string& id, std::string data) {
    const std::size_t size = data.size();
    if (size % 2) data += '\0';
    return id + Be32(uint32_t(size)) + data;
}

// Both arguments are joined in as they are, so they have to be whole chunks with their padding, as
// Chunk makes them. An empty string adds nothing.
std::string Wav(const std::string& chunksBeforeData, const std::string& chunksAfterData = "") {
    const std::string fmt = Le16(1) + Le16(2) + Le32(48000) + Le32(48000 * 4) + Le16(4) + Le16(16);
    std::string samples;
    for (int i = 0; i < 1000; ++i) samples += Le16(uint16_t(i * 37)) + Le16(uint16_t(i * 11));
    const std::string body = "WAVE" + Chunk("fmt ", fmt) + chunksBeforeData + Chunk("data", samples) + chunksAfterData;
    return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// A 16-bit stereo AIFF of 1000 frames at 48 kHz with `chunks` before its samples.
std::string Aiff(const std::string& chunks) {
    // The rate is an 80-bit extended float. The exponent 0x400E less the bias 16383 is 15, and the
    // mantissa starts with 0xBB80, with its top bit worth one, which gives 48000.
    const std::string rate = std::string("\x40\x0e\xbb\x80\0\0\0\0\0\0", 10);
    std::string samples;
    for (int i = 0; i < 1000; ++i) samples += Be16(uint16_t(i * 37)) + Be16(uint16_t(i * 11));
    // COMM holds channels, frames, bits and the rate, 18 bytes in all. The frame count has to
    // match the loop above. The eight zeros that open SSND are its offset and block size.
    const std::string body = "AIFF" + AiffChunk("COMM", Be16(2) + Be32(1000) + Be16(16) + rate) + chunks +
                             AiffChunk("SSND", std::string(8, '\0') + samples);
    return "FORM" + Be32(uint32_t(body.size())) + body;
}

// AIFF markers: "verse" at frame 100 and "chorus" at 600.
std::string Markers() {
    // Each marker is an id, a frame and a name with its length in front. Length and name together
    // must be even: "verse" takes 6 bytes, "chorus" takes 7 and gets a zero. The second literal is
    // split because the c of "chorus" would be read as another hex digit of \x06.
    return AiffChunk("MARK", Be16(2) + Be16(1) + Be32(100) + std::string("\x05verse", 6) + Be16(2) + Be32(600) +
                                 std::string("\x06"
                                             "chorus\0",
                                             8));
}

// The top-level chunks of an AIFF file, id to data.
std::multimap<std::string, std::string> AiffChunks(const std::string& bytes) {
    std::multimap<std::string, std::string> chunks;
    // Same walk as in RiffChunks, with sizes in big-endian order and past "FORM", the size and
    // "AIFF".
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = uint32_t(uint8_t(bytes[at + 4])) << 24 | uint32_t(uint8_t(bytes[at + 5])) << 16 |
                              uint32_t(uint8_t(bytes[at + 6])) << 8 | uint32_t(uint8_t(bytes[at + 7]));
        chunks.emplace(bytes.substr(at, 4), bytes.substr(at + 8, size));
        at += 8 + std::size_t(size) + (size & 1);
    }
    return chunks;
}

// The names of a file's cue points as libsndfile reads them.
std::vector<std::string> CueNames(const std::string& path) {
    std::vector<std::string> names;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A file that cannot be opened gives an empty list, as does one without cue points, so a
    // comparison with expected names fails rather than crashes.
    if (!file) return names;
    SF_CUES cues{};
    if (sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE)
        for (uint32_t i = 0; i < cues.cue_count; ++i) names.emplace_back(cues.cue_points[i].name);
    sf_close(file);
    return names;
}

// The sizes ffprobe gives of a file and its audio, and whether it reads the file at all.
std::string Probe(const std::string& folder, const std::string& file) {
    // The answer goes into a file because std::system returns just the exit status. Errors are
    // sent to the same file and so end up in the test's message.
    const std::string out = folder + "/probe.txt";
    const std::string command = "ffprobe -v error -show_entries stream=duration_ts:format_tags=comment -of flat '" +
                                folder + "/" + file + "' >'" + out + "' 2>&1";
    return std::system(command.c_str()) == 0 ? ReadText(out) : "ffprobe failed: " + ReadText(out);
}

// Many chunks and large ones: each goes over byte for byte (the audio always), whatever libsndfile's
// own chunk store would take; one above the 16 MiB limit is named.
TEST(Metadata, AnyNumberOfChunksOfAnySizeUpToTheLimitGoOverAsTheyWere) {
    // Fifteen rounds of three give 45 chunks, with each id repeated. The number in each makes a
    // lost or swapped one visible, and the growing tags, 10 to 24 bytes, cover odd and even sizes.
    std::string many;
    for (int i = 0; i < 15; ++i)
        many += Chunk("iXML", "<BWFXML><TAKE>" + std::to_string(i) + "</TAKE></BWFXML>") +
                Chunk("LIST", "INFO" + Chunk("ICMT", ZeroTerminated("take " + std::to_string(i)))) +
                Chunk("id3 ", std::string("ID3\x03\0\0\0\0\0\0", 10) + std::string(size_t(i), 'x'));
    // With its tags this is 60023 bytes, an odd size, so a large chunk also needs its padding
    // byte.
    const std::string xmp = "<x:xmpmeta>" + std::string(60000, 'a') + "</x:xmpmeta>";
    struct Case {
        const char* name;
        std::string file;
        bool aiff;
    } cases[] = {
        {"45 chunks", Wav(many), false},
        {"a 60 KB iXML and XMP", Wav(Chunk("iXML", "<i>" + std::string(61440, 'b') + "</i>") + Chunk("_PMX", xmp)),
         false},
        {"chunks after the samples", Wav("", Chunk("_PMX", xmp) + Chunk("id3 ", "ID3 tag")), false},
        {"an AIFF with 45 ID3 chunks", "", true},
    };
    std::string tags;
    for (int i = 0; i < 45; ++i) tags += AiffChunk("ID3 ", std::string("ID3\x03\0\0\0\0\0\0", 10) + std::to_string(i));
    // The index has to stay that of the AIFF case, whose file is left empty in the table and
    // filled in here before the loop runs.
    cases[3].file = Aiff(tags);
    for (const Case& c : cases) {
        ScratchFolder folder;
        const std::string in = c.aiff ? "in.aiff" : "in.wav", out = c.aiff ? "out.aiff" : "out.wav";
        WriteText(folder / in, c.file);
        const HostRun run = RunHost(folder.path(), {"process", "--left", in, out});
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
        EXPECT_FALSE(Contains(run.err, "warning")) << c.name << "\n" << run.err;
        const std::string bytes = ReadText(folder / out);
        auto had = c.aiff ? AiffChunks(c.file) : RiffChunks(c.file);
        auto kept = c.aiff ? AiffChunks(bytes) : RiffChunks(bytes);
        // These hold the format and the audio, which the host writes anew, so they are taken out
        // of both maps. Erasing by key removes every chunk of that id.
        for (const char* rewritten : {"fmt ", "data", "COMM", "SSND"}) had.erase(rewritten), kept.erase(rewritten);
        // Equality works both ways: a chunk that is missing, changed or added fails it, as does a
        // new order among chunks of one id.
        EXPECT_EQ(kept, had) << c.name;
        // The container's size counts every chunk, and outside readers take the whole file.
        const uint32_t size = c.aiff ? uint32_t(uint8_t(bytes[4])) << 24 | uint32_t(uint8_t(bytes[5])) << 16 |
                                           uint32_t(uint8_t(bytes[6])) << 8 | uint32_t(uint8_t(bytes[7]))
                                     : uint32_t(uint8_t(bytes[4])) | uint32_t(uint8_t(bytes[5])) << 8 |
                                           uint32_t(uint8_t(bytes[6])) << 16 | uint32_t(uint8_t(bytes[7])) << 24;
        // The stored size leaves out the first eight bytes. A chunk appended without correcting
        // the header, or a forgotten padding byte in the count, shows here.
        EXPECT_EQ(size + 8u, bytes.size()) << c.name;
        if (HaveFfmpeg()) {
            const std::string probe = Probe(folder.path(), out);
            EXPECT_TRUE(Contains(probe, "duration_ts=1000")) << c.name << "\n" << probe;
        }
        EXPECT_EQ(ReadAudio(folder / out).info.frames, 1000) << c.name;
    }
    // Above the limit: named, and the audio written all the same.
    ScratchFolder folder;
    // 16 MiB is 16777216 bytes, so this chunk is a single byte over.
    WriteText(folder / "in.wav", Wav(Chunk("iXML", std::string((16u << 20) + 1, 'c'))));
    const HostRun run = RunHost(folder.path(), {"process", "--left", "in.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "warning: the 'iXML' chunk")) << run.err;
    EXPECT_EQ(ReadAudio(folder / "out.wav").info.frames, 1000);
}

// A WAV on a pipe: the chunks before its audio are walked as they pass and carried as a named
// file's are; those after it cannot be read without a file, and that is said.
TEST(Metadata, APipesChunksBeforeItsAudioAreCarriedAndThoseAfterItNamed) {
    // ITCH is used again because libsndfile has no string for it, so its arrival shows that the
    // chunk itself was carried.
    const std::string before =
        Chunk("iXML", "<BWFXML/>") + Chunk("LIST", "INFO" + Chunk("ITCH", ZeroTerminated("Jane")));
    struct Case {
        const char* name;
        std::string file;
        bool after;
    } cases[] = {
        {"chunks before the audio", Wav(before), false},
        {"and one after it", Wav(before, Chunk("id3 ", "ID3 tag")), true},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        WriteText(folder / "in.wav", c.file);
        // Going through cat makes standard input a real pipe; a redirect from the file would leave
        // it seekable. The shell returns the status of the last command in the pipeline, here the
        // host's.
        const std::string command = "cd '" + folder.path() + "' && cat in.wav | '" + POLFLIP_HOST_PATH +
                                    "' process --left - out.wav >out.txt 2>err.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name << ReadText(folder / "err.txt");
        const std::string err = ReadText(folder / "err.txt");
        // Compared with a bool, so the warning has to be there when a chunk follows the audio and
        // absent when none does.
        EXPECT_EQ(
            Contains(err, "warning: chunks of a WAV read from standard input or a pipe that come after its audio"),
            c.after)
            << c.name << "\n"
            << err;
        auto kept = RiffChunks(ReadText(folder / "out.wav"));
        EXPECT_EQ(kept.count("iXML"), 1u) << c.name;
        ASSERT_EQ(kept.count("LIST/INFO"), 1u) << c.name;
        EXPECT_TRUE(Contains(kept.find("LIST/INFO")->second, "Jane")) << c.name;
        // Zero holds for both cases: the first input has no such chunk, and the second loses it
        // with the warning above.
        EXPECT_EQ(kept.count("id3 "), 0u) << c.name;
    }
}

// AIFF markers, names too, into AIFF and into WAV; where libsndfile takes them for an INST
// chunk's loops, they go over as the input's own bytes, or are named where they cannot.
TEST(Metadata, AiffMarkersAndTheirNamesAreCarriedOrNamed) {
    // An INST chunk whose sustain loop runs from marker 1 to marker 2.
    const std::string inst = AiffChunk("INST", std::string("\x3c\0\0\x7f\0\x7f", 6) + Be16(0) + Be16(1) + Be16(1) +
                                                   Be16(2) + Be16(0) + Be16(0) + Be16(0));
    // The markers are the same in both rounds. With the INST chunk their ids 1 and 2 are also the
    // ends of a loop.
    for (const bool withInst : {false, true}) {
        ScratchFolder folder;
        WriteText(folder / "in.aiff", Aiff(Markers() + (withInst ? inst : "")));
        const HostRun aiff = RunHost(folder.path(), {"process", "--left", "in.aiff", "out.aiff"});
        ASSERT_EQ(aiff.exitCode, 0) << aiff.err;
        EXPECT_FALSE(Contains(aiff.err, "markers")) << aiff.err;
        const auto chunks = AiffChunks(ReadText(folder / "out.aiff"));
        // One chunk exactly, so the markers are not written once by libsndfile and once more as a
        // copy.
        ASSERT_EQ(chunks.count("MARK"), 1u) << withInst;
        EXPECT_EQ(CueNames(folder / "out.aiff"), (std::vector<std::string>{"verse", "chorus"})) << withInst;

        const HostRun wav = RunHost(folder.path(), {"process", "--left", "in.aiff", "out.wav"});
        ASSERT_EQ(wav.exitCode, 0) << wav.err;
        // Here the markers are named as lost, so the checks of their names below do not apply to
        // this round.
        if (withInst) {
            EXPECT_TRUE(Contains(wav.err, "warning: markers")) << wav.err;
            continue;
        }
        // The singular is searched for, which also finds "markers".
        EXPECT_FALSE(Contains(wav.err, "marker")) << wav.err;
        EXPECT_EQ(CueNames(folder / "out.wav"), (std::vector<std::string>{"verse", "chorus"}));
        const std::string probe = folder / "chapters.txt";
        // ffprobe shows the cue points of a WAV as chapters with the labels as titles, a second
        // reader beside libsndfile.
        if (HaveFfmpeg() &&
            std::system(("ffprobe -v error -show_chapters '" + folder / "out.wav" + "' >'" + probe + "'").c_str()) ==
                0) {
            EXPECT_TRUE(Contains(ReadText(probe), "title=verse")) << ReadText(probe);
            EXPECT_TRUE(Contains(ReadText(probe), "title=chorus")) << ReadText(probe);
        }
    }
}

// A FLAC metadata block of a type the format does not define yet: carried into a FLAC, named
// where the output cannot hold it.
TEST(Metadata, FlacBlocksOfUnknownTypesAreCarriedOrNamed) {
    ScratchFolder folder;
    WriteTestAudio(folder / "plain.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 5000);
    std::string bytes = ReadText(folder / "plain.flac");
    // After STREAMINFO (4 + 34 bytes), which passes its "last block" flag on.
    const char last = char(bytes[4] & 0x80);
    // The top bit of a block header marks the last block and the other seven hold the type. Left
    // set, it would make a reader take the inserted block for audio.
    bytes[4] = char(bytes[4] & 0x7f);
    const std::string payload = "unknown block payload";
    // Offset 42 is the 4 bytes of "fLaC" and the 38 of STREAMINFO. The header byte is 0x89 if
    // STREAMINFO was last and 0x09 if not. The length takes three bytes, high one first; with two
    // of them zero, the payload, 21 bytes here, has to stay below 256.
    bytes.insert(42, std::string{char(last | 9), 0, 0, char(payload.size())} + payload);
    WriteText(folder / "in.flac", bytes);
    const HostRun flac = RunHost(folder.path(), {"process", "--left", "in.flac", "out.flac"});
    ASSERT_EQ(flac.exitCode, 0) << flac.err;
    EXPECT_FALSE(Contains(flac.err, "warning")) << flac.err;
    EXPECT_TRUE(Contains(ReadText(folder / "out.flac"), payload));
    const HostRun wav = RunHost(folder.path(), {"process", "--left", "in.flac", "out.wav"});
    ASSERT_EQ(wav.exitCode, 0) << wav.err;
    // With no name to give, the warning uses the type number, the same 9 as in the header made
    // above.
    EXPECT_TRUE(Contains(wav.err, "warning: FLAC metadata blocks of type 9")) << wav.err;
}

}  // namespace
}  // namespace polflip::test
