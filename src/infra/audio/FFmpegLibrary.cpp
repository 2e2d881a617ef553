/*
 * Loads avutil, avcodec and avformat with dlopen and fills one function pointer per FFmpeg entry
 * point with dlsym. shared() keeps a single process-wide result: either the library or the text of
 * why it could not load.
 */
#include "infra/audio/FFmpegLibrary.h"

#include "core/Error.h"

#include <dlfcn.h>

namespace vantry {

namespace {

struct SharedLoad {
    std::unique_ptr<FFmpegLibrary> library;
    std::string problem;
};

const SharedLoad& sharedLoad() {
    // Initialised once; concurrent callers wait until it is done.
    static const SharedLoad load = [] {
        SharedLoad result;
        try {
            result.library = FFmpegLibrary::open(FFmpegLibrary::defaultSonames());
            result.library->av_log_set_level(AV_LOG_ERROR); // no encoder chatter
        } catch (const Error& error) {
            result.problem = error.description();
        }
        return result;
    }();
    return load;
}

} // namespace

std::vector<std::string> FFmpegLibrary::defaultSonames() {
    // Each name ends in the major version from the headers compiled against, so only a library of
    // that major version matches.
    return {"libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
            "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
            "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)};
}

std::unique_ptr<FFmpegLibrary> FFmpegLibrary::open(const std::vector<std::string>& sonames) {
    if (sonames.size() != 3) {
        throw Error("the FFmpeg libraries are named wrongly");
    }
    void* handles[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        // RTLD_NOW binds each library's symbols at load, so a broken one fails here; RTLD_LOCAL
        // keeps its symbols reachable only through dlsym.
        handles[i] = ::dlopen(sonames[i].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            const char* reason = ::dlerror();
            throw Error("the FFmpeg library " + sonames[i] +
                        " cannot be loaded: " + (reason ? reason : "unknown reason"));
        }
    }
    void* const avutil = handles[0];
    void* const avcodec = handles[1];
    void* const avformat = handles[2];
    std::unique_ptr<FFmpegLibrary> library(new FFmpegLibrary);
// Each pointer's type comes from the declaration in the FFmpeg header; the first name dlsym cannot
// find throws.
#define VANTRY_FFMPEG_RESOLVE(handle, name)                                                        \
    library->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                   \
    if (!library->name) {                                                                          \
        throw Error("the FFmpeg libraries lack " #name);                                           \
    }
    VANTRY_FFMPEG_FUNCTIONS(VANTRY_FFMPEG_RESOLVE)
#undef VANTRY_FFMPEG_RESOLVE
    return library;
}

const FFmpegLibrary& FFmpegLibrary::shared() {
    const SharedLoad& load = sharedLoad();
    if (!load.library) {
        throw Error(load.problem);
    }
    return *load.library;
}

std::string FFmpegLibrary::errorText(int code) const {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // This calls through the loaded pointer, because the member hides the global function.
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace vantry
