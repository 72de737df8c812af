// JUCE's log goes to the host's standard error stream, one line per message, so that the
// end-to-end tests see the framework's assertion reports ("JUCE Assertion failure in ...",
// logged with JUCE_LOG_ASSERTIONS) and the leak detector's assertion at the module's end.
#include <juce_core/juce_core.h>

#include <cstdio>

#if JUCE_WINDOWS
#include <windows.h>
#endif

namespace {

class StandardErrorLogger final : public juce::Logger {
public:
    StandardErrorLogger() { juce::Logger::setCurrentLogger(this); }
    ~StandardErrorLogger() override {
        if (juce::Logger::getCurrentLogger() == this) juce::Logger::setCurrentLogger(nullptr);
    }

private:
    void logMessage(const juce::String& message) override {
        const juce::String line = message + "\n";
        const char* text = line.toRawUTF8();
        const auto size = line.getNumBytesAsUTF8();
#if JUCE_WINDOWS
        // The host is a windowed program: write to the handle it was given, not through a
        // C runtime that may never have seen it.
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
#else
        std::fwrite(text, 1, size, stderr);
        std::fflush(stderr);
#endif
    }
};

// Installed when the module is loaded, gone when it is unloaded (after the leak detectors,
// which are made later and so end earlier).
StandardErrorLogger logger;

}  // namespace
