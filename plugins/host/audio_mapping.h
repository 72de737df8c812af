#pragma once
// The plugin audio mapping shared with Orvia: its byte layout, typed atomic access to its
// fields, and attaching to Orvia's mapping and event by name.
//
// Threads: any. Each field has one writer (noted in the layout below): Orvia, the audio
// thread, or the main thread; every access is a single atomic load, store or
// read-modify-write, so readers on other threads (and in Orvia) never see torn values.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "plugin.h"

namespace ovplat {
class SharedMemory;
class NamedEvent;
}  // namespace ovplat

namespace ovhost {

// Byte layout of the mapping; every field little-endian and naturally aligned.
namespace layout {
inline constexpr std::size_t kMappingSize = 31232;
inline constexpr std::uint32_t kMagic = 0x4F565052;  // "RPVO" in memory order
inline constexpr std::uint32_t kLayoutVersion = 1;

inline constexpr std::size_t kMagicOffset = 0;             // u32, Orvia
inline constexpr std::size_t kVersionOffset = 4;           // u32, Orvia
inline constexpr std::size_t kChannelsOffset = 8;          // u32, Orvia
inline constexpr std::size_t kInputSeqOffset = 16;         // u64, Orvia
inline constexpr std::size_t kOutputSeqOffset = 24;        // u64, audio thread
inline constexpr std::size_t kHeartbeatMsOffset = 32;      // u64, audio thread
inline constexpr std::size_t kHostPidOffset = 40;          // u32, main thread at attach
inline constexpr std::size_t kTotalLatencyOffset = 44;     // u32, main thread
inline constexpr std::size_t kActiveOffset = 48;           // u32, audio thread
inline constexpr std::size_t kAudioSlotKeyOffset = 52;     // i32, audio thread
inline constexpr std::size_t kCallSlotKeyOffset = 56;      // i32, main thread
inline constexpr std::size_t kSlotTimeUsOffset = 60;       // u32[8], audio thread
inline constexpr std::size_t kRingSeqOffset = 96;          // u64[4], audio thread
inline constexpr std::size_t kBlockTimeUsOffset = 128;     // u32, audio thread
inline constexpr std::size_t kBlocksProcessedOffset = 136; // u64, audio thread
inline constexpr std::size_t kBlocksSkippedOffset = 144;   // u64, audio thread
inline constexpr std::size_t kInputRingOffset = 512;       // f32[4][2][480], Orvia
inline constexpr std::size_t kOutputRingOffset = 15872;    // f32[4][2][480], audio thread

inline constexpr std::size_t kSlotTimeCount = 8;
inline constexpr std::size_t kRingBlocks = 4;
inline constexpr std::size_t kRingChannels = 2;
inline constexpr std::size_t kRingChannelBytes = kBlockFrames * sizeof(float);          // 1920
inline constexpr std::size_t kRingBlockBytes = kRingChannels * kRingChannelBytes;       // 3840

static_assert(kInputRingOffset + kRingBlocks * kRingBlockBytes == kOutputRingOffset);
static_assert(kOutputRingOffset + kRingBlocks * kRingBlockBytes == kMappingSize);
}  // namespace layout

// Typed, atomic access to the fields of a mapping view. Copyable; does not own the memory.
// The setters of Orvia's fields (magic, version, channels, input sequence, input ring) exist
// for stand-ins and tests that play Orvia's part.
class AudioMapping {
public:
    AudioMapping() = default;
    // `base` must point to layout::kMappingSize bytes aligned to 8.
    explicit AudioMapping(void* base) : base_(static_cast<std::uint8_t*>(base)) {}

    std::uint8_t* base() const { return base_; }

    std::uint32_t magic() const;
    void set_magic(std::uint32_t value);
    std::uint32_t version() const;
    void set_version(std::uint32_t value);
    std::uint32_t channels() const;
    void set_channels(std::uint32_t value);
    // Read with acquire ordering: the input ring block is complete once its number shows here.
    std::uint64_t input_seq() const;
    void set_input_seq(std::uint64_t value);

    std::uint64_t output_seq() const;
    void set_output_seq(std::uint64_t value);  // release: published after ringSeq
    std::uint64_t heartbeat_ms() const;
    void set_heartbeat_ms(std::uint64_t value);
    std::uint32_t host_pid() const;
    void set_host_pid(std::uint32_t value);
    std::uint32_t total_latency() const;
    // Stores the new total and returns the previous one.
    std::uint32_t exchange_total_latency(std::uint32_t value);
    std::uint32_t active() const;
    void set_active(std::uint32_t value);
    std::int32_t audio_slot_key() const;
    void set_audio_slot_key(std::int32_t value);
    std::int32_t call_slot_key() const;
    void set_call_slot_key(std::int32_t value);
    // Positions 7 and beyond share the last element.
    std::uint32_t slot_time_us(std::size_t position) const;
    void set_slot_time_us(std::size_t position, std::uint32_t value);
    // The sequence number last written to output ring block `ring_block` (0..3).
    std::uint64_t ring_seq(std::size_t ring_block) const;
    void set_ring_seq(std::size_t ring_block, std::uint64_t value);
    std::uint32_t block_time_us() const;
    void set_block_time_us(std::uint32_t value);
    std::uint64_t blocks_processed() const;
    void add_blocks_processed(std::uint64_t count);  // atomic read-modify-write
    std::uint64_t blocks_skipped() const;
    void add_blocks_skipped(std::uint64_t count);    // atomic read-modify-write

    // 480 samples of channel 0 or 1 of the ring block that holds block number `sequence`.
    float* input_channel(std::uint64_t sequence, std::uint32_t channel) const;
    float* output_channel(std::uint64_t sequence, std::uint32_t channel) const;

private:
    std::uint8_t* base_ = nullptr;
};

// Orvia's mapping and its "-req" event, opened by name; keep it until the process ends (the
// audio thread uses both).
struct AttachedMapping {
    std::unique_ptr<ovplat::SharedMemory> memory;
    std::unique_ptr<ovplat::NamedEvent> event;
    AudioMapping view;

    AttachedMapping();
    AttachedMapping(AttachedMapping&&) noexcept;
    AttachedMapping& operator=(AttachedMapping&&) noexcept;
    ~AttachedMapping();
};

// Opens the mapping named `name` and the event named `name` + "-req", checks the layout and
// writes hostPid. Failures: 'could not open the plugin audio mapping "{}" ({})',
// "could not map the plugin audio memory", "could not open the plugin audio event ({})",
// "the plugin audio mapping has another layout (version mismatch)".
Outcome<AttachedMapping> attach_audio_mapping(const std::string& name);

}  // namespace ovhost
