#pragma once
// The chain: the entries (ChainSlot) that carry each plug-in's processor with its buffers,
// delay lines and shared cells, the processing of one entry, and the two channels the chain
// travels on between the main thread and the audio thread.
//
// Threads: the main thread builds and destroys entries; whichever thread holds an entry may
// use it. The chain (a list of ChainSlot) belongs to exactly one thread at a time: the main
// thread sends it to the audio thread with chain_message::Install and gets it back with
// chain_message::TakeBack or chain_message::Stop; both channels are bounded, lock-free and
// never block the audio thread. Only the SlotCells (bypass, latency) are shared.
// Every TakeBack, Stop and HandBackSlot the audio thread takes is answered by exactly one
// returned chain (empty when it held none), in order, so the main thread can count what is
// owed. A single entry moves the same way: HandBackSlot brings it back to the main thread
// (a stand-in keeps its place, passing the slot's audio through) and TakeSlot returns it.
// The audio thread never destroys an entry (a plug-in's destructor may allocate, lock or
// call into its host): whatever it lets go of unasked, such as a chain it still held when an
// Install came, goes back too, marked as no answer, for the main thread to destroy.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "plugin.h"

namespace ovhost {

// The cells a RackSlot shares with its ChainSlot. The audio thread reads both once per block.
struct SlotCells {
    std::atomic<bool> bypass{false};
    std::atomic<std::uint32_t> latency{0};
};

// Delays one channel of a bypassed slot by the slot's latency, so that bypassing keeps the
// rack's timing. Allocated once; running it never allocates.
class DelayLine {
public:
    static constexpr std::uint32_t kLength = 48001;
    static constexpr std::uint32_t kMaxDelay = 48000;

    DelayLine();
    // Delays `samples` in place by min(requested_delay, 48000). A delay different from the
    // previous call's clears the line first.
    void run(float* samples, std::uint32_t frames, std::uint32_t requested_delay);
    std::uint32_t delay() const { return delay_; }

private:
    std::vector<float> ring_;
    std::uint32_t position_ = 0;
    std::uint32_t delay_ = 0;
};

// One entry of the chain: a plug-in's processor with its buffers, delay lines and cells.
struct ChainSlot {
    std::unique_ptr<PluginProcessor> processor;
    std::vector<std::vector<float>> inputs;   // max(1, min(inputs, 8)) buffers of 480 floats
    std::vector<std::vector<float>> outputs;  // max(1, min(outputs, 8)) buffers of 480 floats
    std::vector<DelayLine> delay_lines;       // one per rack channel
    std::shared_ptr<SlotCells> cells;
    std::uint32_t key = 0;
    bool fold_left = false;  // a stereo plug-in in a mono rack gives its left output only
    bool started = false;    // start() succeeded, stop() not called yet
};

// Builds a stopped entry with zeroed buffers and one delay line per rack channel (1 or 2).
ChainSlot make_chain_slot(std::unique_ptr<PluginProcessor> processor, std::uint32_t inputs,
                          std::uint32_t outputs, std::uint32_t rack_channels, std::uint32_t key,
                          std::shared_ptr<SlotCells> cells, bool fold_left);

// Audio thread: runs one entry over the host buffers (`host` holds `channels` pointers of 480
// samples). A bypassed entry, one whose processor did not start and a stand-in (no
// processor) delay their audio by the latency; any other entry adapts the channels to its
// plug-in and processes them.
void run_chain_slot(ChainSlot& slot, float* const* host, std::uint32_t channels);

using Chain = std::vector<ChainSlot>;

// Builds the stand-in that keeps a slot's place in the chain while its entry is away: no
// processor, the slot's key and cells, delay lines for the rack channels.
ChainSlot make_stand_in(std::uint32_t key, std::shared_ptr<SlotCells> cells, std::uint32_t rack_channels);

namespace chain_message {
struct Install { Chain chain; };  // take this chain (possibly empty) and process with it
struct TakeBack {};               // stop the processors and return the chain
struct Stop {};                   // stop, return the chain and end the thread
// Stop the entry with these cells and return it, leaving the stand-in (the one entry of
// `stand_in`) in its place; the answer is the same one-entry chain, holding the entry, or
// the stand-in when the chain has no such entry.
struct HandBackSlot {
    const SlotCells* cells;
    Chain stand_in;
};
// Put the one entry of `slot` back in place of its stand-in and start it; the stand-in goes
// back unasked (the entry itself when there is no stand-in for it any more).
struct TakeSlot { Chain slot; };
}  // namespace chain_message
using ChainMessage = std::variant<chain_message::Install, chain_message::TakeBack, chain_message::Stop,
                                  chain_message::HandBackSlot, chain_message::TakeSlot>;

// What the audio thread sends back: an answer to TakeBack, Stop or HandBackSlot, or entries
// it lets go of unasked (not counted as an answer), which the main thread destroys unless it
// still needs them.
struct ReturnedChain {
    Chain chain;
    bool answer = true;
};

namespace detail {
struct ChainChannelState;
}

// Main thread: sends chain messages to the audio thread. Set the mapping's event afterwards
// so that the audio thread wakes at once.
class ChainSender {
public:
    static constexpr std::size_t kCapacity = 16;
    explicit ChainSender(std::shared_ptr<detail::ChainChannelState> state);
    ChainSender(ChainSender&&) noexcept = default;
    ChainSender& operator=(ChainSender&&) noexcept = default;
    // Moves the message in and returns true; returns false and leaves the message untouched
    // when the audio thread has ended or has not taken 16 earlier messages yet.
    bool send(ChainMessage&& message);

private:
    std::shared_ptr<detail::ChainChannelState> state_;
};

// Audio thread: receives chain messages without ever blocking.
class ChainInbox {
public:
    explicit ChainInbox(std::shared_ptr<detail::ChainChannelState> state);
    ChainInbox(ChainInbox&&) noexcept = default;
    ChainInbox& operator=(ChainInbox&&) noexcept = default;
    ~ChainInbox();  // tells the sender that nobody receives any more
    std::optional<ChainMessage> try_receive();

private:
    std::shared_ptr<detail::ChainChannelState> state_;
};

// Audio thread: returns chains without ever blocking or locking.
class ChainReturnSender {
public:
    explicit ChainReturnSender(std::shared_ptr<detail::ChainChannelState> state);
    ChainReturnSender(ChainReturnSender&&) noexcept = default;
    ChainReturnSender& operator=(ChainReturnSender&&) noexcept = default;
    ~ChainReturnSender();  // wakes a waiting receiver: no chain will come any more
    // False when nobody receives any more or the channel is full; the chain is then left
    // with the caller, untouched.
    bool send(ReturnedChain&& returned);

private:
    std::shared_ptr<detail::ChainChannelState> state_;
};

// Main thread: receives the chains the audio thread returns.
class ChainReturnReceiver {
public:
    explicit ChainReturnReceiver(std::shared_ptr<detail::ChainChannelState> state);
    ChainReturnReceiver(ChainReturnReceiver&&) noexcept = default;
    ChainReturnReceiver& operator=(ChainReturnReceiver&&) noexcept = default;
    ~ChainReturnReceiver();  // the audio thread keeps what it would return from now on
    std::optional<ReturnedChain> try_receive();
    // Waits up to `timeout_ms` for a returned chain; nothing when none came in time or the
    // audio thread has ended without returning one.
    std::optional<ReturnedChain> receive(std::uint32_t timeout_ms);

private:
    std::shared_ptr<detail::ChainChannelState> state_;
};

// The four ends of the two channels: the first and last stay with the main thread, the
// middle two go to the audio thread.
struct ChainChannels {
    ChainSender to_audio;
    ChainInbox audio_inbox;
    ChainReturnSender audio_returns;
    ChainReturnReceiver returned;
};
ChainChannels make_chain_channels();

}  // namespace ovhost
