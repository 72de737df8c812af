// A VST3 plug-in that answers from the fuzz input (plugins/fuzz_vst3.cpp), reached through
// the host's own VST3 code from its factory as from a loaded module's: scanned, and run in a
// rack beside a built-in plug-in. See plugin_driver.h for what is checked.
#include "plugin_driver.h"
#include "plugins/fuzz_plugins.h"
#include "vst3/vst3.h"

namespace {

ovfuzz::FuzzFormat vst3_format() {
    ovfuzz::FuzzFormat format;
    format.kind = "vst3";
    format.path = "fuzz.vst3";
    // A fresh module per use, as each scan and slot load gets one; the library itself is
    // the fuzz target.
    auto module = [] { return std::make_shared<ovhost::Vst3Module>(ovfuzz::fuzz_vst3_factory(), nullptr); };
    format.candidates = [module] { return ovhost::Outcome<std::vector<ovhost::ScanCandidate>>(ovhost::vst3_module_candidates(module())); };
    format.slot_plugin = [module](const std::string& uid, std::uint32_t channels) {
        return ovhost::vst3_module_slot_plugin(module(), uid, channels);
    };
    return format;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv(ovhost::kInternalSwitchVariable, "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto* const fuzzer = new ovfuzz::PluginFuzzer(vst3_format());
    return fuzzer->run(data, size);
}
