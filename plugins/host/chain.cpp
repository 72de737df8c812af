/*
 * Implements the entries of a processing chain and the channels that carry chains between the main
 * thread and the audio thread. run_chain_slot either runs an entry's processor through
 * process_adapted or, when the entry is bypassed, has no processor or is not started, delays the
 * host samples by the entry's reported latency. One shared ChainChannelState holds a message queue
 * (main to audio) and a return queue (audio to main). Each end sets its "gone" flag when
 * destroyed, so the opposite end refuses further traffic.
 */
#include "chain.h"

#include <algorithm>
#include <array>

#include "adapt.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace ovhost {

// ---------------------------------------------------------------------------------------
// Chain entries

DelayLine::DelayLine() : ring_(kLength, 0.0f) {}

void DelayLine::run(float* samples, std::uint32_t frames, std::uint32_t requested_delay) {
    // The delay is capped below kLength, so the read position is never the slot just written.
    const std::uint32_t delay = std::min({requested_delay, kMaxDelay, kLength - 1});
    if (delay != delay_) {
        // A new delay starts from silence rather than replaying stale samples.
        delay_ = delay;
        std::fill(ring_.begin(), ring_.end(), 0.0f);
        position_ = 0;
    }
    if (delay == 0) return;
    // Each frame is written at position_ and replaced by the sample written delay frames earlier.
    // With delay 3, the sample stored at position p is output when position_ is p+3.
    for (std::uint32_t i = 0; i < frames; ++i) {
        ring_[position_] = samples[i];
        samples[i] = ring_[(position_ + kLength - delay) % kLength];
        position_ = (position_ + 1) % kLength;
    }
}

ChainSlot make_chain_slot(std::unique_ptr<PluginProcessor> processor, std::uint32_t inputs,
                          std::uint32_t outputs, std::uint32_t rack_channels, std::uint32_t key,
                          std::shared_ptr<SlotCells> cells, bool fold_left) {
    // A count of 0 still gets one buffer, so the buffers are never empty for a made entry.
    const auto buffer_count = [](std::uint32_t channels) { return std::clamp(channels, 1u, kMaxPluginChannels); };
    ChainSlot slot;
    slot.processor = std::move(processor);
    slot.inputs.assign(buffer_count(inputs), std::vector<float>(kBlockFrames, 0.0f));
    slot.outputs.assign(buffer_count(outputs), std::vector<float>(kBlockFrames, 0.0f));
    // One or two delay lines, by the rack's channel count.
    slot.delay_lines.resize(std::clamp(rack_channels, 1u, 2u));
    slot.cells = cells ? std::move(cells) : std::make_shared<SlotCells>();
    slot.key = key;
    slot.fold_left = fold_left;
    slot.started = false;
    return slot;
}

ChainSlot make_stand_in(std::uint32_t key, std::shared_ptr<SlotCells> cells, std::uint32_t rack_channels) {
    return make_chain_slot(nullptr, 1, 1, rack_channels, key, std::move(cells), false);
}

void run_chain_slot(ChainSlot& slot, float* const* host, std::uint32_t channels) {
    const bool bypassed = slot.cells && slot.cells->bypass.load(std::memory_order_relaxed);
    if (bypassed || !slot.processor || !slot.started) {
        const std::uint32_t latency = slot.cells ? slot.cells->latency.load(std::memory_order_relaxed) : 0;
        // Only as many channels are delayed as the entry has delay lines. A one-line entry in a
        // stereo host leaves channel 1 unchanged.
        const std::size_t lines = std::min<std::size_t>(channels, slot.delay_lines.size());
        for (std::size_t channel = 0; channel < lines; ++channel) {
            slot.delay_lines[channel].run(host[channel], kBlockFrames, latency);
        }
        return;
    }
    if (slot.inputs.empty() || slot.outputs.empty()) return;
    // The pointer arrays live on the stack, so processing allocates nothing.
    std::array<float*, kMaxPluginChannels> inputs{};
    std::array<float*, kMaxPluginChannels> outputs{};
    const auto input_count = static_cast<std::uint32_t>(std::min<std::size_t>(slot.inputs.size(), kMaxPluginChannels));
    const auto output_count =
        static_cast<std::uint32_t>(std::min<std::size_t>(slot.outputs.size(), kMaxPluginChannels));
    for (std::uint32_t i = 0; i < input_count; ++i) inputs[i] = slot.inputs[i].data();
    for (std::uint32_t i = 0; i < output_count; ++i) outputs[i] = slot.outputs[i].data();
    process_adapted(*slot.processor, host, channels, inputs.data(), input_count, outputs.data(), output_count,
                    slot.fold_left, kBlockFrames);
}

// ---------------------------------------------------------------------------------------
// Chain channels

namespace detail {

// Bounded single-producer single-consumer queue. Moving values in and out allocates nothing,
// so the audio thread may use either end.
template <class T, std::size_t N>
class SpscQueue {
public:
    // False (and `value` untouched) when full.
    bool push(T&& value) {
        const auto head = head_.load(std::memory_order_relaxed);
        // head and tail are ever-growing 64-bit counts. Their difference is the number queued, and
        // the index is the count modulo N.
        if (head - tail_.load(std::memory_order_acquire) >= N) return false;
        slots_[head % N].emplace(std::move(value));
        // The release store makes the emplaced value visible before the consumer can see the new
        // head.
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    std::optional<T> pop() {
        const auto tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return std::nullopt;
        std::optional<T> value = std::move(slots_[tail % N]);
        // The moved-from value is destroyed here on the consumer's side, before tail releases the
        // slot back to the producer.
        slots_[tail % N].reset();
        tail_.store(tail + 1, std::memory_order_release);
        return value;
    }

private:
    std::array<std::optional<T>, N> slots_{};
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> tail_{0};
};

struct ChainChannelState {
    SpscQueue<ChainMessage, ChainSender::kCapacity> messages;
    // Each message brings at most one return. Room for a return for every message the inbox
    // can hold, and as many again that were taken while the main thread was not receiving.
    SpscQueue<ReturnedChain, 2 * ChainSender::kCapacity> returns;
    std::atomic<bool> inbox_gone{false};         // the audio thread takes no more messages
    std::atomic<bool> return_sender_gone{false}; // no more chains will come back
    std::atomic<bool> return_receiver_gone{false};
    std::unique_ptr<ovplat::Wakeup> returned;    // set after each returned chain
};

}  // namespace detail

ChainSender::ChainSender(std::shared_ptr<detail::ChainChannelState> state) : state_(std::move(state)) {}

bool ChainSender::send(ChainMessage&& message) {
    // Fails once the inbox was destroyed or when the queue is full. The message is not consumed on
    // failure.
    if (!state_ || state_->inbox_gone.load(std::memory_order_acquire)) return false;
    return state_->messages.push(std::move(message));
}

ChainInbox::ChainInbox(std::shared_ptr<detail::ChainChannelState> state) : state_(std::move(state)) {}

ChainInbox::~ChainInbox() {
    if (state_) state_->inbox_gone.store(true, std::memory_order_release);
}

std::optional<ChainMessage> ChainInbox::try_receive() {
    if (!state_) return std::nullopt;
    return state_->messages.pop();
}

ChainReturnSender::ChainReturnSender(std::shared_ptr<detail::ChainChannelState> state) : state_(std::move(state)) {}

ChainReturnSender::~ChainReturnSender() {
    if (!state_) return;
    state_->return_sender_gone.store(true, std::memory_order_release);
    // Wakes a receiver blocked in receive(), so it sees the flag instead of waiting out its
    // timeout.
    if (state_->returned) state_->returned->set();
}

bool ChainReturnSender::send(ReturnedChain&& returned) {
    if (!state_ || state_->return_receiver_gone.load(std::memory_order_acquire)) return false;
    if (!state_->returns.push(std::move(returned))) return false;
    if (state_->returned) state_->returned->set();
    return true;
}

ChainReturnReceiver::ChainReturnReceiver(std::shared_ptr<detail::ChainChannelState> state)
    : state_(std::move(state)) {}

ChainReturnReceiver::~ChainReturnReceiver() {
    if (state_) state_->return_receiver_gone.store(true, std::memory_order_release);
}

std::optional<ReturnedChain> ChainReturnReceiver::try_receive() {
    if (!state_) return std::nullopt;
    return state_->returns.pop();
}

std::optional<ReturnedChain> ChainReturnReceiver::receive(std::uint32_t timeout_ms) {
    if (!state_) return std::nullopt;
    const std::uint64_t deadline = ovplat::monotonic_ns() + std::uint64_t{timeout_ms} * 1000000u;
    for (;;) {
        if (auto chain = state_->returns.pop()) return chain;
        // One more pop after the flag, so a return pushed just before the sender went away is not
        // lost.
        if (state_->return_sender_gone.load(std::memory_order_acquire)) return state_->returns.pop();
        const std::uint64_t now = ovplat::monotonic_ns();
        if (now >= deadline) return std::nullopt;
        // Rounded up by 1 ms and capped at 1000 ms. Example: 2.5 ms left waits 3 ms. The loop then
        // rechecks the queue, the flag and the deadline.
        const auto remaining_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>((deadline - now) / 1000000u + 1, 1000));
        if (state_->returned) {
            state_->returned->wait(remaining_ms);
        } else {
            ovplat::sleep_ms(1);
        }
    }
}

ChainChannels make_chain_channels() {
    auto state = std::make_shared<detail::ChainChannelState>();
    state->returned = ovplat::Wakeup::create();  // without it, receive() polls
    // All four ends share one state, which lives as long as any end holds it.
    return ChainChannels{ChainSender(state), ChainInbox(state), ChainReturnSender(state), ChainReturnReceiver(state)};
}

}  // namespace ovhost
