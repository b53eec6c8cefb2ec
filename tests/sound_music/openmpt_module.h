#pragma once
// libopenmpt, the independent reader and player of S3M and PSM modules in the music tests: a
// module loaded from bytes, its cells, and its sound rendered. Only the test binary links it.
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/tools.h"

#ifdef QORVEX_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace qxtest {

#ifdef QORVEX_HAVE_LIBOPENMPT
inline const Tool kLibopenmpt{"libopenmpt", "true", "libopenmpt-dev"};
#else
inline const Tool kLibopenmpt{"libopenmpt", "false", "libopenmpt-dev"};
#endif

#ifdef QORVEX_HAVE_LIBOPENMPT

// One cell as the reader shows it.
struct Cell {
    int note = 0, instrument = 0, volumeEffect = 0, effect = 0, volume = 0, parameter = 0;
    bool operator==(const Cell&) const = default;
};

class Module {
public:
    explicit Module(const Bytes& file) {
        int error = 0;
        mod_ = openmpt_module_create_from_memory2(file.data(), file.size(), openmpt_log_func_silent, nullptr,
                                                  openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
    }
    ~Module() {
        if (mod_) openmpt_module_destroy(mod_);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool loaded() const { return mod_ != nullptr; }
    std::string metadata(const char* key) const { return take(openmpt_module_get_metadata(mod_, key)); }
    int patterns() const { return openmpt_module_get_num_patterns(mod_); }
    int samples() const { return openmpt_module_get_num_samples(mod_); }
    int channels() const { return openmpt_module_get_num_channels(mod_); }
    int rows(int pattern) const { return openmpt_module_get_pattern_num_rows(mod_, pattern); }
    double seconds() const { return openmpt_module_get_duration_seconds(mod_); }
    std::string sampleName(int i) const { return take(openmpt_module_get_sample_name(mod_, i)); }
    int field(int pattern, int row, int channel, int command) const {
        return openmpt_module_get_pattern_row_channel_command(mod_, pattern, row, channel, command);
    }
    Cell cell(int pattern, int row, int channel) const {
        return Cell{field(pattern, row, channel, OPENMPT_MODULE_COMMAND_NOTE),
                    field(pattern, row, channel, OPENMPT_MODULE_COMMAND_INSTRUMENT),
                    field(pattern, row, channel, OPENMPT_MODULE_COMMAND_VOLUMEEFFECT),
                    field(pattern, row, channel, OPENMPT_MODULE_COMMAND_EFFECT),
                    field(pattern, row, channel, OPENMPT_MODULE_COMMAND_VOLUME),
                    field(pattern, row, channel, OPENMPT_MODULE_COMMAND_PARAMETER)};
    }
    // The order list up to its first end mark ("---", an S3M's 255), which ends the song.
    std::vector<int> orders() const {
        std::vector<int> out;
        for (int k = 0; k < openmpt_module_get_num_orders(mod_); ++k) {
            const int p = openmpt_module_get_order_pattern(mod_, k);
            if (p == 0xFFFF) break;
            out.push_back(p);
        }
        return out;
    }
    // The first `seconds` of the song, mono (or left and right, interleaved) at 44100 Hz, with the
    // plain linear resampler so both formats are mixed the same way.
    std::vector<float> render(int seconds, bool stereo = false) {
        openmpt_module_set_render_param(mod_, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
        const size_t frames = static_cast<size_t>(seconds) * 44100;
        std::vector<float> out(frames * (stereo ? 2 : 1), 0.0f);
        size_t done = 0;
        while (done < frames) {
            const size_t want = std::min<size_t>(4096, frames - done);
            const size_t n = stereo ? openmpt_module_read_interleaved_float_stereo(mod_, 44100, want, out.data() + 2 * done)
                                    : openmpt_module_read_float_mono(mod_, 44100, want, out.data() + done);
            if (n == 0) break;
            done += n;
        }
        return out;
    }

private:
    static std::string take(const char* s) {
        std::string out = s ? s : "";
        openmpt_free_string(s);
        return out;
    }
    openmpt_module* mod_ = nullptr;
};

// The level of a stretch of samples in dB (full scale 0).
inline double levelDb(const float* s, size_t n) {
    double e = 0;
    for (size_t k = 0; k < n; ++k) e += double{s[k]} * s[k];
    return 10 * std::log10(e / static_cast<double>(n) + 1e-12);
}

#endif

}  // namespace qxtest
