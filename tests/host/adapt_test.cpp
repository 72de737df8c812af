// Matching plug-in channels to the rack: the input and output rules, sample for sample, and
// the "adapt" texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "adapt.h"
#include "audio_loop_support.h"
#include "chain.h"

namespace ovhost {
namespace {

// The last two frames are edge values: 3e38 twice overflows a float sum, and 16777216 (2^24) plus
// 1 rounds back to 16777216 in single precision, so a mean taken in a wider type would give
// different results.
constexpr std::uint32_t kFrames = 5;
constexpr float kLeft[kFrames] = {1.0f, -2.0f, 0.25f, 3e38f, 16777216.0f};
constexpr float kRight[kFrames] = {3.0f, 2.0f, 0.5f, 3e38f, 1.0f};
// Every buffer the adapter should leave alone starts at this value, so an untouched sample reads
// 99 rather than something that could pass as an expected result.
constexpr float kStale = 99.0f;

// Host buffers of a rack with `channels` channels holding kLeft and kRight.
struct HostBuffers {
    // Both host channels are always filled; the rack width actually used is passed to the adapter
    // separately.
    explicit HostBuffers(std::uint32_t channels) : count(channels) {
        left.assign(kLeft, kLeft + kFrames);
        right.assign(kRight, kRight + kFrames);
    }
    // The table is rebuilt on each call and kept inside the object, so the returned pointer stays
    // valid while this HostBuffers lives.
    float** pointers() {
        table = {left.data(), right.data()};
        return table.data();
    }
    std::uint32_t count;
    std::vector<float> left, right;
    std::array<float*, 2> table{};
};

struct PluginBuffers {
    // Plugin buffers start stale: a plug-in input the adapter fails to write shows 99 instead of
    // the expected copy, mean or zero.
    explicit PluginBuffers(std::uint32_t count) : buffers(count, std::vector<float>(kFrames, kStale)) {
        for (auto& buffer : buffers) pointers.push_back(buffer.data());
    }
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
};

// The single-precision mean: the sum is rounded (and may overflow) before the halving.
float float_mean(float a, float b) {
    // Example for frame 2: 0.25 + 0.5 = 0.75, then 0.375.
    const float sum = a + b;
    return sum * 0.5f;
}

// Per plug-in input: a mono plug-in in a stereo rack gets the mean, the first two inputs in a mono
// rack both get the left channel, and any input past the rack's channels and past the second is
// zero.
TEST(AdaptInputs, FollowsTheInputTable) {
    enum class Expect { Left, Right, Mean, Zero };
    struct Case {
        std::uint32_t inputs;
        std::uint32_t rack;
        std::vector<Expect> expected;
    };
    const Case cases[] = {
        {1, 1, {Expect::Left}},
        {1, 2, {Expect::Mean}},
        {2, 1, {Expect::Left, Expect::Left}},
        {2, 2, {Expect::Left, Expect::Right}},
        {3, 1, {Expect::Left, Expect::Left, Expect::Zero}},
        {6, 2, {Expect::Left, Expect::Right, Expect::Zero, Expect::Zero, Expect::Zero, Expect::Zero}},
        {8, 2, {Expect::Left, Expect::Right, Expect::Zero, Expect::Zero, Expect::Zero, Expect::Zero, Expect::Zero,
                Expect::Zero}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("inputs " + std::to_string(c.inputs) + ", rack " + std::to_string(c.rack));
        HostBuffers host(c.rack);
        PluginBuffers plugin(c.inputs);
        // Argument order is host table, rack width, plug-in table, plug-in input count, frames.
        adapt_inputs(host.pointers(), c.rack, plugin.pointers.data(), c.inputs, kFrames);
        for (std::uint32_t input = 0; input < c.inputs; ++input) {
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                float want = 0.0f;
                switch (c.expected[input]) {
                    case Expect::Left: want = kLeft[i]; break;
                    case Expect::Right: want = kRight[i]; break;
                    case Expect::Mean: want = float_mean(kLeft[i], kRight[i]); break;
                    case Expect::Zero: want = 0.0f; break;
                }
                // Exact comparison works because float_mean rounds the same way the adapter is
                // expected to.
                EXPECT_EQ(plugin.buffers[input][i], want) << "input " << input << " frame " << i;
            }
        }
    }
}

// Traced by frame: (1 + 3) / 2 = 2; 0.75 / 2 = 0.375; 6e38 is already infinite before halving;
// 16777216 + 1 rounds to 16777216, halved to 8388608 rather than 8388608.5.
TEST(AdaptInputs, DownmixSumsInSinglePrecision) {
    HostBuffers host(2);
    PluginBuffers plugin(1);
    adapt_inputs(host.pointers(), 2, plugin.pointers.data(), 1, kFrames);
    EXPECT_EQ(plugin.buffers[0][0], 2.0f);
    EXPECT_EQ(plugin.buffers[0][2], 0.375f);
    // 3e38 + 3e38 overflows a float before the halving.
    EXPECT_EQ(plugin.buffers[0][3], std::numeric_limits<float>::infinity());
    EXPECT_EQ(plugin.buffers[0][4], 8388608.0f);
}

// In a mono rack with two or more outputs, fold_left picks output 0, otherwise outputs 0 and 1 are
// averaged. A single output in a stereo rack is duplicated. In a mono rack the host's right buffer
// must stay stale.
TEST(AdaptOutputs, FollowsTheOutputTable) {
    enum class Expect { Out0, Out1, Mean, Untouched };
    struct Case {
        std::uint32_t outputs;
        std::uint32_t rack;
        bool fold_left;
        Expect left;
        Expect right;
    };
    const Case cases[] = {
        {1, 1, false, Expect::Out0, Expect::Untouched},
        {1, 2, false, Expect::Out0, Expect::Out0},
        {2, 2, false, Expect::Out0, Expect::Out1},
        {2, 2, true, Expect::Out0, Expect::Out1},
        {2, 1, true, Expect::Out0, Expect::Untouched},
        {2, 1, false, Expect::Mean, Expect::Untouched},
        {6, 2, false, Expect::Out0, Expect::Out1},
        {6, 1, false, Expect::Mean, Expect::Untouched},
        {8, 1, true, Expect::Out0, Expect::Untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("outputs " + std::to_string(c.outputs) + ", rack " + std::to_string(c.rack) +
                     (c.fold_left ? ", fold left" : ""));
        PluginBuffers plugin(c.outputs);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            plugin.buffers[0][i] = kLeft[i];
            if (c.outputs > 1) plugin.buffers[1][i] = kRight[i];
            // Outputs past the second hold 1000 plus their index, so any leak of them into the
            // host would show.
            for (std::uint32_t extra = 2; extra < c.outputs; ++extra) plugin.buffers[extra][i] = 1000.0f + extra;
        }
        std::vector<float> left(kFrames, kStale), right(kFrames, kStale);
        std::array<float*, 2> host{left.data(), right.data()};
        adapt_outputs(plugin.pointers.data(), c.outputs, host.data(), c.rack, c.fold_left, kFrames);
        const auto want = [&](Expect e, std::uint32_t i) {
            switch (e) {
                case Expect::Out0: return kLeft[i];
                case Expect::Out1: return kRight[i];
                case Expect::Mean: return float_mean(kLeft[i], kRight[i]);
                case Expect::Untouched: return kStale;
            }
            // Reached only for a value outside the enum; keeps every path returning a float.
            return 0.0f;
        };
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            EXPECT_EQ(left[i], want(c.left, i)) << "left frame " << i;
            EXPECT_EQ(right[i], want(c.right, i)) << "right frame " << i;
        }
    }
}

TEST(ProcessAdapted, MonoPluginInStereoRackHearsTheAverageAndFeedsBoth) {
    auto log = std::make_shared<testing::FakeProcessorLog>();
    // FakeProcessor records its inputs only when last_inputs has exactly as many entries as the
    // input count, so one buffer is prepared here for the single mono input.
    log->last_inputs.assign(1, std::vector<float>(kFrames));
    testing::FakeProcessor processor(log, 2.0f);
    HostBuffers host(2);
    PluginBuffers inputs(1), outputs(1);
    process_adapted(processor, host.pointers(), 2, inputs.pointers.data(), 1, outputs.pointers.data(), 1, false,
                    kFrames);
    EXPECT_EQ(log->last_input_count, 1u);
    EXPECT_EQ(log->last_output_count, 1u);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(log->last_inputs[0][i], float_mean(kLeft[i], kRight[i]));
        // The host left channel is the downmix scaled by the processor's factor 2, and the right
        // channel must match it because the mono output is duplicated.
        EXPECT_EQ(host.left[i], float_mean(kLeft[i], kRight[i]) * 2.0f);
        EXPECT_EQ(host.right[i], host.left[i]);
    }
    EXPECT_EQ(adapt_text(2, 1, 1, false), "downmix in, dup out");
}

TEST(ProcessAdapted, TwoOutputsInMonoRackFoldByTheSlotsFold) {
    for (const std::string fold : {"left", "sum", "", "LEFT", "Left "}) {
        SCOPED_TRACE("fold '" + fold + "'");
        const bool fold_left = fold_is_left(fold);
        EXPECT_EQ(fold_left, fold == "left");
        auto log = std::make_shared<testing::FakeProcessorLog>();
        // One input, two outputs: output 0 is the input times 3, output 1 a constant 7.
        testing::FakeProcessor processor(log, 3.0f, nullptr, 7.0f);
        HostBuffers host(1);
        PluginBuffers inputs(1), outputs(2);
        process_adapted(processor, host.pointers(), 1, inputs.pointers.data(), 1, outputs.pointers.data(), 2,
                        fold_left, kFrames);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            const float out0 = kLeft[i] * 3.0f;
            // Frame 0: out0 = 1 × 3 = 3, and the sum fold gives (3 + 7) / 2 = 5.
            EXPECT_EQ(host.left[i], fold_left ? out0 : float_mean(out0, 7.0f)) << "frame " << i;
        }
        // The same text is expected whether the plug-in has one or two inputs in a mono rack.
        EXPECT_EQ(adapt_text(1, 1, 2, fold_left), fold_left ? "dup in, left out" : "dup in, sum out");
        EXPECT_EQ(adapt_text(1, 2, 2, fold_left), fold_left ? "dup in, left out" : "dup in, sum out");
    }
}

// Argument order here is rack, inputs, outputs, unlike adapt_inputs. A plug-in with zero inputs or
// zero outputs reads "direct", and a stereo rack feeding one input to two or more outputs reads
// only "downmix in".
TEST(AdaptText, FollowsTheTextTable) {
    struct Case {
        std::uint32_t rack;
        std::uint32_t inputs;
        std::uint32_t outputs;
        bool fold_left;
        std::string text;
    };
    const Case cases[] = {
        {1, 1, 1, false, "direct"},
        {1, 2, 1, false, "dup in"},
        {1, 2, 2, true, "dup in, left out"},
        {1, 2, 2, false, "dup in, sum out"},
        {1, 1, 2, true, "dup in, left out"},
        {1, 1, 2, false, "dup in, sum out"},
        {2, 1, 1, false, "downmix in, dup out"},
        {2, 1, 2, false, "downmix in"},
        {2, 2, 1, false, "dup out"},
        {2, 2, 2, false, "direct"},
        {2, 2, 2, true, "direct"},
        {2, 6, 6, false, "direct"},
        {1, 6, 12, true, "dup in, left out"},
        {2, 1, 8, false, "downmix in"},
        {1, 0, 2, false, "direct"},
        {2, 0, 1, false, "direct"},
        {1, 2, 0, true, "direct"},
        {2, 0, 0, false, "direct"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adapt_text(c.rack, c.inputs, c.outputs, c.fold_left), c.text)
            << "R " << c.rack << " i " << c.inputs << " o " << c.outputs;
    }
}

// From the cases: input and output buffer counts are clamped to 1..8 (0 gives 1, 9 and 12 give 8),
// and delay lines follow the rack clamped to 1..2 (3 gives 2).
TEST(ChainSlotBuffers, AreClampedToOneToEightChannels) {
    struct Case {
        std::uint32_t inputs, outputs, rack;
        std::size_t input_buffers, output_buffers, delay_lines;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {6, 12, 2, 6, 8, 2}, {0, 0, 1, 1, 1, 1}, {9, 8, 3, 8, 8, 2},
    };
    for (const Case& c : cases) {
        // Even with no processor and no cells passed in, the slot is expected to come back with
        // cells allocated and not started.
        const ChainSlot slot = make_chain_slot(nullptr, c.inputs, c.outputs, c.rack, 4, nullptr, false);
        EXPECT_EQ(slot.inputs.size(), c.input_buffers);
        EXPECT_EQ(slot.outputs.size(), c.output_buffers);
        EXPECT_EQ(slot.delay_lines.size(), c.delay_lines);
        for (const auto& buffer : slot.outputs) {
            // Each output buffer holds one full block and starts silent.
            ASSERT_EQ(buffer.size(), kBlockFrames);
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float x) { return x == 0.0f; }));
        }
        ASSERT_NE(slot.cells, nullptr);
        EXPECT_FALSE(slot.started);
    }
}

}  // namespace
}  // namespace ovhost
