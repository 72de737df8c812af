/*
 * Implements the fixed-size event lists a CLAP plug-in reads and writes during a block. Each
 * constructor points the C list's ctx at its own object and installs static callbacks wrapped in
 * clapabi::nothrow. Those callbacks cast ctx back to reach the counts and arrays. Input slots are
 * filled once at construction, so add writes only three fields and clear only resets the count.
 * The output side keeps just core parameter-value events.
 */
#include "clap/events.h"

#include <cstring>

namespace ovhost {

// Every slot is stamped once as a core parameter-value event. The -1 note, port, channel and key
// fields are CLAP's wildcard values.
ClapInputEvents::ClapInputEvents() {
    list_.ctx = this;
    list_.size = clapabi::nothrow<&ClapInputEvents::list_size>;
    list_.get = clapabi::nothrow<&ClapInputEvents::list_get>;
    for (auto& event : events_) {
        std::memset(&event, 0, sizeof event);
        // The size is the whole parameter-value event, not only its header.
        event.header.size = sizeof(clapabi::clap_event_param_value);
        event.header.time = 0;
        event.header.space_id = clapabi::kCoreEventSpaceId;
        event.header.type = clapabi::kEventParamValue;
        event.header.flags = 0;
        event.cookie = nullptr;
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
    }
}

bool ClapInputEvents::add(std::uint32_t param_id, double value, void* cookie) {
    // With 128 slots, the 129th add in a block returns false and leaves the list unchanged.
    if (fill_ >= kClapEventsPerBlock) return false;
    auto& event = events_[fill_++];
    event.param_id = param_id;
    event.cookie = cookie;
    event.value = value;
    return true;
}

std::uint32_t ClapInputEvents::list_size(const clapabi::clap_input_events* list) noexcept {
    return static_cast<const ClapInputEvents*>(list->ctx)->fill_;
}

const clapabi::clap_event_header* ClapInputEvents::list_get(const clapabi::clap_input_events* list,
                                                            std::uint32_t index) noexcept {
    const auto* self = static_cast<const ClapInputEvents*>(list->ctx);
    // clear leaves old slots in place, so this bound keeps a plug-in from reading a previous
    // block's events.
    if (index >= self->fill_) return nullptr;
    return &self->events_[index].header;
}

ClapOutputCollector::ClapOutputCollector() {
    list_.ctx = this;
    list_.try_push = clapabi::nothrow<&ClapOutputCollector::try_push>;
}

bool ClapOutputCollector::try_push(const clapabi::clap_output_events* list,
                                   const clapabi::clap_event_header* event) noexcept {
    auto* self = static_cast<ClapOutputCollector*>(list->ctx);
    // Other events, and values past the block's 128, are accepted and dropped.
    if (event == nullptr || event->space_id != clapabi::kCoreEventSpaceId || event->type != clapabi::kEventParamValue)
        return true;
    if (self->count_ >= kClapEventsPerBlock) return true;
    // The space and type checks above make this cast valid.
    const auto* value = reinterpret_cast<const clapabi::clap_event_param_value*>(event);
    self->pairs_[self->count_++] = Pair{value->param_id, value->value};
    return true;
}

}  // namespace ovhost
