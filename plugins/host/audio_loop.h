#pragma once
// The audio thread: its loop turn over the mapping, block by block, with the chain it holds.
//
// Threads: the audio thread only (tests drive an AudioLoop on a thread of their own). It
// never waits for the main thread, and processing a block allocates nothing and takes no
// lock: the host buffers are allocated when the loop is made, the chain's buffers when the
// main thread builds its entries.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio_mapping.h"
#include "chain.h"

namespace ovplat {
class NamedEvent;
}  // namespace ovplat

namespace ovhost {

// Clocks of the audio loop; tests replace them to get exact timing figures.
struct AudioClocks {
    std::uint64_t (*monotonic_ns)();
    std::uint64_t (*wall_clock_ms)();
};
AudioClocks system_audio_clocks();

// Smoothed per-position processing time: the first measurement as is, then 15/16 of the old
// value plus 1/16 of the new one, each term truncated.
std::uint32_t smooth_slot_time_us(std::uint32_t old_us, std::uint32_t measured_us);

// The audio thread's state and its loop turn, split into steps so that tests can drive it
// over an in-memory mapping without a thread or an event. Processing a block allocates
// nothing and takes no lock.
class AudioLoop {
public:
    static constexpr std::uint32_t kWaitTimeoutMs = 20;

    // Reads `channels` once (0 counts as 1, 2 and more as 2), allocates the host buffers and
    // takes outputSeq as the last block answered. Holds an empty chain.
    AudioLoop(AudioMapping mapping, ChainInbox inbox, ChainReturnSender returns,
              AudioClocks clocks = system_audio_clocks());

    // One turn: messages, heartbeat, wait up to 20 ms on the event, then the newest block.
    // A turn that took a chain does not wait: a block that came while the thread held none
    // is answered at once. False once Stop was handled: the thread should end.
    bool run_turn(ovplat::NamedEvent& event);

    // Turn step 1: handles every waiting message. False once Stop was handled.
    bool receive_messages();
    // Turn step 2.
    void write_heartbeat();
    // Turn steps 4 to 12, after the event was signalled.
    void process_newest_block();

    // The parts of process_newest_block, in order:
    // steps 4-6: the newest block newer than the last one answered, its samples copied to the
    // host buffers, the blocks passed over counted as skipped; nothing when there is no new
    // block or the loop is not active.
    std::optional<std::uint64_t> take_newest_input();
    // step 7: false (and the block is dropped) when Orvia overwrote it during the copy.
    bool input_survived_copy(std::uint64_t sequence);
    // steps 8-12: runs the chain over the host buffers and publishes block `sequence`.
    void run_chain_and_publish(std::uint64_t sequence);

    std::uint32_t channels() const { return channels_; }
    std::uint64_t last_seen() const { return last_seen_; }
    const Chain& chain() const { return chain_; }
    bool stopped() const { return stopped_; }

private:
    void install(Chain chain);
    void stop_chain();
    // Stops the chain and sends it back as the answer to TakeBack or Stop.
    void hand_back();
    // Sends entries to the main thread, which alone destroys them.
    void give_back(Chain&& chain, bool answer);
    // Exchange one entry and its stand-in (chain_message::HandBackSlot, TakeSlot).
    void hand_back_slot(const SlotCells* cells, Chain& stand_in);
    void take_slot(Chain& slot);

    AudioMapping mapping_;
    // Declared in this order so that the inbox closes before the return channel: a main thread
    // that sees no more chains coming also finds its messages refused.
    ChainReturnSender returns_;
    ChainInbox inbox_;
    AudioClocks clocks_;
    std::uint32_t channels_ = 1;
    std::vector<std::vector<float>> host_buffers_;
    std::array<float*, 2> host_pointers_{};  // into host_buffers_, for the adapter
    std::uint64_t last_seen_ = 0;
    Chain chain_;
    bool took_chain_ = false;  // an Install came in the current turn
    bool stopped_ = false;
};

// The audio thread's body: "Pro Audio" scheduling, then turns until Stop. `event` must stay
// valid until the thread ends.
void run_audio_thread(AudioMapping mapping, ovplat::NamedEvent& event, ChainInbox inbox,
                      ChainReturnSender returns);

// Starts the detached thread "ov-plugin-audio" running run_audio_thread; false when the
// system could not create it.
bool start_audio_thread(AudioMapping mapping, ovplat::NamedEvent& event, ChainInbox inbox,
                        ChainReturnSender returns);

}  // namespace ovhost
