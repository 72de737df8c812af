/*
 * Gives typed atomic access to the fields of the shared audio mapping by computing byte offsets
 * from the layout constants. It also attaches to that mapping and its request event by name.
 * Sequence counters and ring sequence numbers use acquire/release, so a reader who sees a number
 * also sees the ring samples written before it. Telemetry fields such as heartbeat, active, slot
 * key and times use relaxed order. Others use the default sequentially consistent order. Ring
 * block, slot-time position and channel indices are all folded or clamped into range, so no access
 * leaves the mapped bytes.
 */
#include "audio_mapping.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/shared_memory.h"

namespace ovhost {

// ---------------------------------------------------------------------------------------
// Mapping fields

namespace {

// atomic_ref needs the field suitably aligned for T. This relies on the base being 8-aligned and
// on the layout's natural alignment.
template <class T>
std::atomic_ref<T> field(std::uint8_t* base, std::size_t offset) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(base + offset));
}

// The position is clamped, not wrapped: position 10 gives 60 + 4*7 = 88, the eighth element.
std::size_t slot_time_offset(std::size_t position) {
    return layout::kSlotTimeUsOffset + sizeof(std::uint32_t) * std::min(position, layout::kSlotTimeCount - 1);
}

// Wraps so any index lands inside the four-entry array. Example: index 5 gives 96 + 8*1 = 104.
std::size_t ring_seq_offset(std::size_t ring_block) {
    return layout::kRingSeqOffset + sizeof(std::uint64_t) * (ring_block % layout::kRingBlocks);
}

// Example: sequence 6, channel 1 gives (6 % 4) * 3840 + 1 * 1920 = 9600 bytes into a ring.
// Channels above 1 are clamped to 1.
std::size_t ring_channel_offset(std::uint64_t sequence, std::uint32_t channel) {
    return static_cast<std::size_t>(sequence % layout::kRingBlocks) * layout::kRingBlockBytes +
           std::min<std::size_t>(channel, layout::kRingChannels - 1) * layout::kRingChannelBytes;
}

}  // namespace

std::uint32_t AudioMapping::magic() const { return field<std::uint32_t>(base_, layout::kMagicOffset).load(); }
void AudioMapping::set_magic(std::uint32_t value) { field<std::uint32_t>(base_, layout::kMagicOffset).store(value); }
std::uint32_t AudioMapping::version() const { return field<std::uint32_t>(base_, layout::kVersionOffset).load(); }
void AudioMapping::set_version(std::uint32_t value) {
    field<std::uint32_t>(base_, layout::kVersionOffset).store(value);
}
std::uint32_t AudioMapping::channels() const { return field<std::uint32_t>(base_, layout::kChannelsOffset).load(); }
void AudioMapping::set_channels(std::uint32_t value) {
    field<std::uint32_t>(base_, layout::kChannelsOffset).store(value);
}
std::uint64_t AudioMapping::input_seq() const {
    return field<std::uint64_t>(base_, layout::kInputSeqOffset).load(std::memory_order_acquire);
}
void AudioMapping::set_input_seq(std::uint64_t value) {
    field<std::uint64_t>(base_, layout::kInputSeqOffset).store(value, std::memory_order_release);
}
std::uint64_t AudioMapping::output_seq() const {
    return field<std::uint64_t>(base_, layout::kOutputSeqOffset).load(std::memory_order_acquire);
}
void AudioMapping::set_output_seq(std::uint64_t value) {
    field<std::uint64_t>(base_, layout::kOutputSeqOffset).store(value, std::memory_order_release);
}
std::uint64_t AudioMapping::heartbeat_ms() const {
    return field<std::uint64_t>(base_, layout::kHeartbeatMsOffset).load(std::memory_order_relaxed);
}
void AudioMapping::set_heartbeat_ms(std::uint64_t value) {
    field<std::uint64_t>(base_, layout::kHeartbeatMsOffset).store(value, std::memory_order_relaxed);
}
std::uint32_t AudioMapping::host_pid() const { return field<std::uint32_t>(base_, layout::kHostPidOffset).load(); }
void AudioMapping::set_host_pid(std::uint32_t value) { field<std::uint32_t>(base_, layout::kHostPidOffset).store(value); }
std::uint32_t AudioMapping::total_latency() const {
    return field<std::uint32_t>(base_, layout::kTotalLatencyOffset).load();
}
// A single atomic exchange, so two concurrent updates each get a distinct previous value.
std::uint32_t AudioMapping::exchange_total_latency(std::uint32_t value) {
    return field<std::uint32_t>(base_, layout::kTotalLatencyOffset).exchange(value);
}
std::uint32_t AudioMapping::active() const {
    return field<std::uint32_t>(base_, layout::kActiveOffset).load(std::memory_order_relaxed);
}
void AudioMapping::set_active(std::uint32_t value) {
    field<std::uint32_t>(base_, layout::kActiveOffset).store(value, std::memory_order_relaxed);
}
std::int32_t AudioMapping::audio_slot_key() const {
    return field<std::int32_t>(base_, layout::kAudioSlotKeyOffset).load(std::memory_order_relaxed);
}
void AudioMapping::set_audio_slot_key(std::int32_t value) {
    field<std::int32_t>(base_, layout::kAudioSlotKeyOffset).store(value, std::memory_order_relaxed);
}
std::int32_t AudioMapping::call_slot_key() const {
    return field<std::int32_t>(base_, layout::kCallSlotKeyOffset).load();
}
void AudioMapping::set_call_slot_key(std::int32_t value) {
    field<std::int32_t>(base_, layout::kCallSlotKeyOffset).store(value);
}
std::uint32_t AudioMapping::slot_time_us(std::size_t position) const {
    return field<std::uint32_t>(base_, slot_time_offset(position)).load(std::memory_order_relaxed);
}
void AudioMapping::set_slot_time_us(std::size_t position, std::uint32_t value) {
    field<std::uint32_t>(base_, slot_time_offset(position)).store(value, std::memory_order_relaxed);
}
std::uint64_t AudioMapping::ring_seq(std::size_t ring_block) const {
    return field<std::uint64_t>(base_, ring_seq_offset(ring_block)).load(std::memory_order_acquire);
}
void AudioMapping::set_ring_seq(std::size_t ring_block, std::uint64_t value) {
    field<std::uint64_t>(base_, ring_seq_offset(ring_block)).store(value, std::memory_order_release);
}
std::uint32_t AudioMapping::block_time_us() const {
    return field<std::uint32_t>(base_, layout::kBlockTimeUsOffset).load(std::memory_order_relaxed);
}
void AudioMapping::set_block_time_us(std::uint32_t value) {
    field<std::uint32_t>(base_, layout::kBlockTimeUsOffset).store(value, std::memory_order_relaxed);
}
std::uint64_t AudioMapping::blocks_processed() const {
    return field<std::uint64_t>(base_, layout::kBlocksProcessedOffset).load();
}
void AudioMapping::add_blocks_processed(std::uint64_t count) {
    field<std::uint64_t>(base_, layout::kBlocksProcessedOffset).fetch_add(count);
}
std::uint64_t AudioMapping::blocks_skipped() const {
    return field<std::uint64_t>(base_, layout::kBlocksSkippedOffset).load();
}
void AudioMapping::add_blocks_skipped(std::uint64_t count) {
    // fetch_add keeps the counter exact even if a reader resets or samples it concurrently.
    field<std::uint64_t>(base_, layout::kBlocksSkippedOffset).fetch_add(count);
}
// The pointer refers to mapped memory that the other process writes. Copies out of it can tear,
// which input_survived_copy detects afterward.
float* AudioMapping::input_channel(std::uint64_t sequence, std::uint32_t channel) const {
    return reinterpret_cast<float*>(base_ + layout::kInputRingOffset + ring_channel_offset(sequence, channel));
}
float* AudioMapping::output_channel(std::uint64_t sequence, std::uint32_t channel) const {
    return reinterpret_cast<float*>(base_ + layout::kOutputRingOffset + ring_channel_offset(sequence, channel));
}

// ---------------------------------------------------------------------------------------
// Attaching to Orvia's mapping

AttachedMapping::AttachedMapping() = default;
// The special members are defined here, where the platform headers are included. unique_ptr needs
// the complete SharedMemory and NamedEvent types to destroy them.
AttachedMapping::AttachedMapping(AttachedMapping&&) noexcept = default;
AttachedMapping& AttachedMapping::operator=(AttachedMapping&&) noexcept = default;
AttachedMapping::~AttachedMapping() = default;

Outcome<AttachedMapping> attach_audio_mapping(const std::string& name) {
    using Result = Outcome<AttachedMapping>;
    AttachedMapping attached;
    std::string error;
    ovplat::SharedMemoryFailure failed_at = ovplat::SharedMemoryFailure::none;
    attached.memory = ovplat::SharedMemory::open(name, layout::kMappingSize, error, failed_at);
    if (!attached.memory) {
        // failed_at tells a map failure apart from an open failure. Only the open failure message
        // carries the name and the platform error text.
        if (failed_at == ovplat::SharedMemoryFailure::map) return Result::failure("could not map the plugin audio memory");
        return Result::failure("could not open the plugin audio mapping \"" + name + "\" (" + error + ")");
    }
    attached.event = ovplat::NamedEvent::open(name + "-req", error);
    if (!attached.event) return Result::failure("could not open the plugin audio event (" + error + ")");
    attached.view = AudioMapping(attached.memory->data());
    // The layout is checked before host_pid is written, so a mapping with another layout is never
    // written to.
    if (attached.view.magic() != layout::kMagic || attached.view.version() != layout::kLayoutVersion) {
        return Result::failure("the plugin audio mapping has another layout (version mismatch)");
    }
    attached.view.set_host_pid(ovplat::current_process_id());
    return Result(std::move(attached));
}

}  // namespace ovhost
