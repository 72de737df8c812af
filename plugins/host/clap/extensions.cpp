/*
 * Checks that every function pointer of an extension table is non-null, so that take can refuse
 * partial tables.
 */
#include "clap/extensions.h"

namespace ovhost::clap_extensions {

namespace {

template <class... Functions>
bool all_there(Functions... functions) {
    // Fold over &&, false at the first null pointer; e.g. a params table with only flush missing
    // fails.
    return ((functions != nullptr) && ...);
}

}  // namespace

bool complete(const clapabi::clap_plugin_audio_ports& t) { return all_there(t.count, t.get); }

bool complete(const clapabi::clap_plugin_params& t) {
    return all_there(t.count, t.get_info, t.get_value, t.value_to_text, t.text_to_value, t.flush);
}

bool complete(const clapabi::clap_plugin_state& t) { return all_there(t.save, t.load); }

bool complete(const clapabi::clap_plugin_latency& t) { return all_there(t.get); }

bool complete(const clapabi::clap_plugin_gui& t) {
    return all_there(t.is_api_supported, t.get_preferred_api, t.create, t.destroy, t.set_scale, t.get_size,
                     t.can_resize, t.get_resize_hints, t.adjust_size, t.set_size, t.set_parent, t.set_transient,
                     t.suggest_title, t.show, t.hide);
}

bool complete(const clapabi::clap_plugin_timer_support& t) { return all_there(t.on_timer); }

bool complete(const clapabi::clap_plugin_posix_fd_support& t) { return all_there(t.on_fd); }

}  // namespace ovhost::clap_extensions
