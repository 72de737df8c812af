// A CLAP plug-in that answers from the fuzz input (plugins/fuzz_clap.cpp), reached through
// the host's own CLAP code from its entry as from a loaded file's: scanned, and run in a rack
// beside a built-in plug-in. See plugin_driver.h for what is checked.
#include "clap/clap.h"
#include "plugin_driver.h"
#include "plugins/fuzz_plugins.h"

namespace {

// The entry initialised once, as the loader does for a file.
std::shared_ptr<const ovhost::ClapModule> fuzz_module() {
    static const std::shared_ptr<const ovhost::ClapModule> module = [] {
        const clapabi::clap_plugin_entry* entry = ovfuzz::fuzz_clap_entry();
        entry->init("fuzz.clap");
        auto made = std::make_shared<ovhost::ClapModule>();
        made->entry = entry;
        made->factory = static_cast<const clapabi::clap_plugin_factory*>(entry->get_factory(clapabi::kPluginFactoryId));
        return std::shared_ptr<const ovhost::ClapModule>(std::move(made));
    }();
    return module;
}

ovfuzz::FuzzFormat clap_format() {
    ovfuzz::FuzzFormat format;
    format.kind = "clap";
    format.path = "fuzz.clap";
    format.candidates = [] {
        return ovhost::Outcome<std::vector<ovhost::ScanCandidate>>(ovhost::clap_module_candidates(fuzz_module()));
    };
    format.slot_plugin = [](const std::string& uid, std::uint32_t) {
        return ovhost::clap_module_slot_plugin(fuzz_module(), uid);
    };
    return format;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv(ovhost::kInternalSwitchVariable, "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto* const fuzzer = new ovfuzz::PluginFuzzer(clap_format());
    return fuzzer->run(data, size);
}
