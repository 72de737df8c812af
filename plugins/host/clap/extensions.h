#pragma once
// The extensions a CLAP plug-in offers, taken once at load. An extension counts only when
// every function of its table is there: a partial table is refused here as if the extension
// were absent, so the rest of the host calls what it holds without checking each function.
#include "clap/abi.h"

namespace ovhost::clap_extensions {

bool complete(const clapabi::clap_plugin_audio_ports& table);
bool complete(const clapabi::clap_plugin_params& table);
bool complete(const clapabi::clap_plugin_state& table);
bool complete(const clapabi::clap_plugin_latency& table);
bool complete(const clapabi::clap_plugin_gui& table);
bool complete(const clapabi::clap_plugin_timer_support& table);
bool complete(const clapabi::clap_plugin_posix_fd_support& table);

// The plug-in's table for `id` when it offers a whole one; null otherwise (no get_extension,
// no table, or a function missing from it).
template <class Table>
const Table* take(const clapabi::clap_plugin* plugin, const char* id) {
    if (plugin == nullptr || plugin->get_extension == nullptr) return nullptr;
    const auto* table = static_cast<const Table*>(plugin->get_extension(plugin, id));
    return table != nullptr && complete(*table) ? table : nullptr;
}

}  // namespace ovhost::clap_extensions
