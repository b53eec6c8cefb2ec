// Sound bank export: every entry with samples as a WAV file, and the list of all entries with the
// bank's own name on its first line, so the folder imports again unchanged.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codecs/wav.h"
#include "platform/failure.h"
#include "run/file_errors.h"
#include "run/le.h"
#include "run/state.h"
#include "run/text.h"
#include "sound_music/sound_bank.h"

namespace qx {

namespace {

inline constexpr int kListSlot = kOutSlot;
inline constexpr int kWavSlot = 3;
inline constexpr int64_t kTimesWritten = 8;  // a sample byte gives two stereo frames of two bytes each
inline constexpr WavFormat kExportFormat{2, 22050, 4, 16};

std::string entryLine(int64_t i, const SoundEntry& e) {
    return std::string(i < 10 ? " " : "") + Console::number(static_cast<double>(i)) + ":" + (e.offset >= 0 ? "(*) " : "( ) ") +
           "<" + soundEntryName(e) + ">";
}

void writeWav(RunState& st, int64_t i, const SoundEntry& e) {
    const Bytes samples = st.slot(kGameSlot).read(e.offset, e.length);
    Bytes wav = wavHeader(kExportFormat, static_cast<uint32_t>(kTimesWritten * e.length));
    const size_t head = wav.size();
    wav.resize(head + samples.size() * kTimesWritten);
    uint8_t* to = wav.data() + head;
    for (uint8_t b : samples) {
        std::memset(to, b, kTimesWritten);
        to += kTimesWritten;
    }
    st.createAndOpen(soundWavName(i), kWavSlot).write(0, wav);
    st.close(kWavSlot);
}

// Refuses a table whose WAVs would pass the output bound: their size in all, and how much of it comes
// from sample bytes an earlier entry already gave (or that lie past the end of the bank).
void checkWavOutput(RunState& st, const Bytes& records, int64_t count) {
    const int64_t length = st.slot(kGameSlot).length();
    const int64_t header = static_cast<int64_t>(wavHeader(kExportFormat, 0).size());
    std::vector<std::pair<int64_t, int64_t>> ranges;
    int64_t total = 0, samples = 0;
    for (int64_t i = 0; i < count; ++i) {
        const SoundEntry e = soundEntryFrom(records.data() + i * kSoundEntrySize);
        if (e.offset < 0) continue;
        ranges.emplace_back(e.offset, std::min<int64_t>(int64_t{e.offset} + e.length, length));
        total += header + kTimesWritten * e.length;
        samples += e.length;
    }
    std::sort(ranges.begin(), ranges.end());
    int64_t covered = 0, reached = 0;  // bytes of the bank some entry uses, and the end of those so far
    for (const auto& [from, to] : ranges) {
        covered += std::max<int64_t>(0, to - std::max(from, reached));
        reached = std::max(reached, to);
    }
    checkOutputBound(st, length, total, kTimesWritten * (samples - covered));
}

}  // namespace

SoundEntry soundEntryFrom(const uint8_t* record) {
    SoundEntry e;
    e.name.assign(record, record + kSoundNameSize);
    e.offset = static_cast<int32_t>(getU32(record + kSoundOffsetField));
    e.length = getU16(record + kSoundLengthField);
    return e;
}

Bytes soundEntryBytes(const SoundEntry& e) {
    Bytes r = e.name;
    r.resize(kSoundNameSize, 0);
    appendU32(r, static_cast<uint32_t>(e.offset));
    appendU16(r, e.length);
    return r;
}

std::string soundEntryName(const SoundEntry& e) {
    const auto end = std::find(e.name.begin(), e.name.end(), 0);
    return std::string(e.name.begin(), end);
}

std::string soundWavName(int64_t i) { return "SOUND" + std::to_string(i) + ".WAV"; }

void exportSoundBank(RunState& st) {
    ByteFile& bank = st.slot(kGameSlot);
    const Bytes sig = bank.read(0, kSoundSignatureSize);
    if (upperCase(std::string(sig.begin(), sig.end())) != "SFX") {
        st.con.line("This file does not appear to be a sounds file!");
        // Declining converts nothing: the same end as the other exports' questions.
        if (upperCase(st.con.ask("Continue anyway? (Y/N)")) != "Y") endProgram(kEndError);
    }
    const int64_t length = bank.length();
    const int64_t table = bank.u32At(length - kSoundTableOffsetSize);
    if (!bank.holds(table, kSoundTableOffsetSize)) failConversion("sound table beyond the end of the bank");
    const int64_t count = (length - kSoundTableOffsetSize - table) / kSoundEntrySize;
    const Bytes records = bank.read(table, count * kSoundEntrySize);
    checkWavOutput(st, records, count);

    st.WorkDir = "SOUND" + lastChars(st.FileName, 3);
    st.enterWorkDir();
    st.con.line("Exporting" + Console::number(static_cast<double>(count)) + " sounds...");

    std::string list = st.FileName + "\r\n";
    for (int64_t i = 0; i < count; ++i) {
        const SoundEntry e = soundEntryFrom(records.data() + i * kSoundEntrySize);
        list += entryLine(i, e) + "\r\n";
        if (e.offset >= 0) writeWav(st, i, e);
    }
    st.createAndOpen(kSoundListName, kListSlot).write(0, Bytes(list.begin(), list.end()));
    st.closeAll();
}

}  // namespace qx
