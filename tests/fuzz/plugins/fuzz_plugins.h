#pragma once
// The two fuzzed plug-ins compiled into the fuzz targets: what a loader gets from a module's
// entry (a VST3 factory with one reference for the caller, a CLAP entry). Their answers come
// from answers.h.
#include "clap/abi.h"
#include "vst3/abi.h"

namespace ovfuzz {

ovhost::vst3::IPluginFactory* fuzz_vst3_factory();
const clapabi::clap_plugin_entry* fuzz_clap_entry();

}  // namespace ovfuzz
