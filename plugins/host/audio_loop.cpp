/*
 * Runs the audio thread of the plug-in host. Each turn drains the chain messages from the main
 * thread, writes a heartbeat, waits on the request event, then copies the newest input block from
 * the shared mapping, runs it through the chain and publishes the output. A chain and single
 * entries come in by message and always leave through give_back, so the main thread frees them.
 * Timing figures and slot keys are written to the mapping while the chain runs. last_seen_ is the
 * only record of which blocks were answered; it moves forward on a publish and also on a dropped
 * block.
 */
#include "audio_loop.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio_thread_mark.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "platform/thread.h"

namespace ovhost {

AudioClocks system_audio_clocks() { return AudioClocks{&ovplat::monotonic_ns, &ovplat::wall_clock_ms}; }

// The product is widened to 64 bits because old_us * 15 can overflow 32. For example, old 1600 and
// measured 3200 give 1600*15/16 + 3200/16 = 1500 + 200 = 1700. An old value of 0 counts as "no
// measurement yet", so the first figure is not pulled toward zero.
std::uint32_t smooth_slot_time_us(std::uint32_t old_us, std::uint32_t measured_us) {
    if (old_us == 0) return measured_us;
    return static_cast<std::uint32_t>((std::uint64_t{old_us} * 15u) / 16u + measured_us / 16u);
}

namespace {

// Whole microseconds between two monotonic readings; 0 when the clock went backwards,
// saturated at the largest u32.
std::uint32_t elapsed_us(std::uint64_t start_ns, std::uint64_t end_ns) {
    if (end_ns <= start_ns) return 0;
    const std::uint64_t us = (end_ns - start_ns) / 1000u;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(us, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t audio_channel_count(std::uint32_t mapped) { return mapped >= 2 ? 2 : 1; }

// Merges the message lambdas into one callable so that std::visit picks the handler by the
// alternative's type.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Deduction guide, so that Overloaded{...} can be written without naming the lambda types.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

// last_seen_ starts at the output sequence already in the mapping, so a block answered before this
// loop existed is not processed again.
AudioLoop::AudioLoop(AudioMapping mapping, ChainInbox inbox, ChainReturnSender returns, AudioClocks clocks)
    : mapping_(mapping),
      returns_(std::move(returns)),
      inbox_(std::move(inbox)),
      clocks_(clocks),
      channels_(audio_channel_count(mapping.channels())),
      host_buffers_(channels_, std::vector<float>(kBlockFrames, 0.0f)),
      last_seen_(mapping.output_seq()) {
    // Only the first channels_ pointers are set. In mono the second stays null, and the adapter is
    // told there is one channel.
    for (std::uint32_t channel = 0; channel < channels_; ++channel) host_pointers_[channel] = host_buffers_[channel].data();
}

bool AudioLoop::run_turn(ovplat::NamedEvent& event) {
    took_chain_ = false;
    if (!receive_messages()) return false;
    write_heartbeat();
    // Messages come first, so a chain installed this turn is used on the block already waiting.
    // Then the wait is skipped, because that block's signal may have fired while no chain was
    // held.
    if (took_chain_ || event.wait(kWaitTimeoutMs)) process_newest_block();
    return true;
}

bool AudioLoop::receive_messages() {
    // The loop stops at the first Stop. Messages queued behind it are never handled.
    while (!stopped_) {
        auto message = inbox_.try_receive();
        if (!message) break;
        std::visit(Overloaded{
                       [this](chain_message::Install& install) { this->install(std::move(install.chain)); },
                       [this](chain_message::TakeBack&) {
                           mapping_.set_active(0);
                           hand_back();
                       },
                       [this](chain_message::Stop&) {
                           hand_back();
                           // The host buffers are freed here, on the audio thread, because no
                           // block is processed after Stop.
                           host_buffers_.clear();
                           host_buffers_.shrink_to_fit();
                           stopped_ = true;
                       },
                       [this](chain_message::HandBackSlot& slot) { hand_back_slot(slot.cells, slot.stand_in); },
                       [this](chain_message::TakeSlot& slot) { take_slot(slot.slot); },
                   },
                   *message);
    }
    return !stopped_;
}

void AudioLoop::install(Chain chain) {
    // Normally nothing is held here (the chain went back first); whatever is goes back unasked.
    if (chain_.capacity() != 0) {
        stop_chain();
        give_back(std::move(chain_), false);
    }
    chain_ = std::move(chain);
    // A processor that does not start (its plug-in is inactive) passes its slot's audio
    // through as if bypassed, until a later chain starts it.
    for (ChainSlot& slot : chain_) {
        if (slot.started || !slot.processor) continue;
        slot.started = slot.processor->start();
    }
    // The mapping is marked active only after the processors were started. take_newest_input
    // ignores blocks while active is 0.
    mapping_.set_active(1);
    took_chain_ = true;
}

void AudioLoop::stop_chain() {
    for (ChainSlot& slot : chain_) {
        if (!slot.started) continue;
        if (slot.processor) slot.processor->stop();
        slot.started = false;
    }
}

// chain_ is reset after the move, so that it is empty with no capacity and a later install sees
// nothing held.
void AudioLoop::hand_back() {
    stop_chain();
    give_back(std::move(chain_), true);
    chain_ = Chain{};
}

void AudioLoop::give_back(Chain&& chain, bool answer) {
    ReturnedChain returned{std::move(chain), answer};
    if (returns_.send(std::move(returned))) return;
    // Nobody takes it any more: the host is ending. Its plug-ins are left undestroyed.
    for (ChainSlot& slot : returned.chain) static_cast<void>(slot.processor.release());
}

void AudioLoop::hand_back_slot(const SlotCells* cells, Chain& stand_in) {
    const auto entry = std::find_if(chain_.begin(), chain_.end(), [cells](const ChainSlot& slot) {
        return slot.cells.get() == cells && slot.processor;
    });
    if (entry != chain_.end() && stand_in.size() == 1) {
        if (entry->started) entry->processor->stop();
        entry->started = false;
        // The stand-in goes on with the slot's delay lines: a bypassed slot's delay runs on.
        std::swap(entry->delay_lines, stand_in.front().delay_lines);
        std::swap(*entry, stand_in.front());
    }
    give_back(std::move(stand_in), true);
}

void AudioLoop::take_slot(Chain& slot) {
    const auto entry = std::find_if(chain_.begin(), chain_.end(), [&slot](const ChainSlot& held) {
        return slot.size() == 1 && held.cells == slot.front().cells && !held.processor;
    });
    if (entry != chain_.end()) {
        std::swap(entry->delay_lines, slot.front().delay_lines);
        std::swap(*entry, slot.front());
        // If start fails, the entry passes audio through like a bypassed one.
        if (entry->processor && !entry->started) entry->started = entry->processor->start();
    }
    give_back(std::move(slot), false);
}

void AudioLoop::write_heartbeat() { mapping_.set_heartbeat_ms(clocks_.wall_clock_ms()); }

void AudioLoop::process_newest_block() {
    const auto sequence = take_newest_input();
    if (!sequence || !input_survived_copy(*sequence)) return;
    run_chain_and_publish(*sequence);
}

std::optional<std::uint64_t> AudioLoop::take_newest_input() {
    const std::uint64_t newest = mapping_.input_seq();
    if (newest <= last_seen_ || mapping_.active() == 0) return std::nullopt;
    // Example: last_seen_ 10 and newest 13 count blocks 11 and 12 as skipped. Only the newest is
    // processed.
    if (newest > last_seen_ + 1) mapping_.add_blocks_skipped(newest - last_seen_ - 1);
    for (std::uint32_t channel = 0; channel < channels_; ++channel) {
        std::memcpy(host_buffers_[channel].data(), mapping_.input_channel(newest, channel), layout::kRingChannelBytes);
    }
    return newest;
}

bool AudioLoop::input_survived_copy(std::uint64_t sequence) {
    // Four newer blocks mean Orvia has written into this ring block again meanwhile.
    if (mapping_.input_seq() >= sequence + layout::kRingBlocks) {
        // The dropped block is marked as seen, so the next turn does not copy it again. Example:
        // sequence 20 with input now at 24.
        last_seen_ = sequence;
        return false;
    }
    return true;
}

void AudioLoop::run_chain_and_publish(std::uint64_t sequence) {
    const std::uint64_t chain_start = clocks_.monotonic_ns();
    for (std::size_t position = 0; position < chain_.size(); ++position) {
        ChainSlot& slot = chain_[position];
        // Records which entry is running, so a reader of the mapping can tell which slot a stalled
        // block is in. It is set to -1 after the loop.
        mapping_.set_audio_slot_key(static_cast<std::int32_t>(slot.key));
        const std::uint64_t slot_start = clocks_.monotonic_ns();
        run_chain_slot(slot, host_pointers_.data(), channels_);
        const std::uint32_t took = elapsed_us(slot_start, clocks_.monotonic_ns());
        // Positions past the mapping's last slot-time element share that element.
        mapping_.set_slot_time_us(position, smooth_slot_time_us(mapping_.slot_time_us(position), took));
    }
    mapping_.set_audio_slot_key(-1);
    mapping_.set_block_time_us(elapsed_us(chain_start, clocks_.monotonic_ns()));

    for (std::uint32_t channel = 0; channel < channels_; ++channel) {
        std::memcpy(mapping_.output_channel(sequence, channel), host_buffers_[channel].data(), layout::kRingChannelBytes);
    }
    // Orvia takes an output block only once ringSeq names it, so ringSeq goes before outputSeq.
    mapping_.set_ring_seq(sequence % layout::kRingBlocks, sequence);
    mapping_.set_output_seq(sequence);
    mapping_.add_blocks_processed(1);
    last_seen_ = sequence;
}

void run_audio_thread(AudioMapping mapping, ovplat::NamedEvent& event, ChainInbox inbox, ChainReturnSender returns) {
    ovplat::request_pro_audio_priority();
    // Marked before the loop, so start() calls made by install on this thread already see it as
    // the audio thread.
    mark_audio_thread();
    AudioLoop loop(mapping, std::move(inbox), std::move(returns));
    while (loop.run_turn(event)) {
    }
}

bool start_audio_thread(AudioMapping mapping, ovplat::NamedEvent& event, ChainInbox inbox, ChainReturnSender returns) {
    struct Ends {
        ChainInbox inbox;
        ChainReturnSender returns;
    };
    // std::function needs a copyable body: the move-only channel ends ride in a shared holder.
    auto ends = std::make_shared<Ends>(Ends{std::move(inbox), std::move(returns)});
    // event is captured by reference, so it must outlive the detached thread.
    return ovplat::start_detached_thread("ov-plugin-audio", [mapping, &event, ends] {
        run_audio_thread(mapping, event, std::move(ends->inbox), std::move(ends->returns));
    });
}

}  // namespace ovhost
