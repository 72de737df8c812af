// What the host guarantees whatever a plug-in answers, shown with the fuzz targets' plug-ins
// (tests/fuzz/plugins), whose answers come from a byte string: every case here is something
// the fuzz targets found, given the bytes that make the plug-in answer it. A used-up string
// gives the answers of a well-behaved plug-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "clap/clap.h"
#include "plugins/answers.h"
#include "plugins/fuzz_plugins.h"
#include "rack_protocol.h"
#include "vst3/vst3.h"

namespace ovhost {
namespace {

void answer(std::vector<std::uint8_t>& bytes) {
    ovfuzz::main_answers().reset(bytes.data(), bytes.size());
    ovfuzz::audio_answers().reset(nullptr, 0);
}

std::shared_ptr<const ClapModule> fuzz_clap_module() {
    auto module = std::make_shared<ClapModule>();
    module->entry = ovfuzz::fuzz_clap_entry();
    module->factory = static_cast<const clapabi::clap_plugin_factory*>(module->entry->get_factory(clapabi::kPluginFactoryId));
    return module;
}

std::shared_ptr<Vst3Module> fuzz_vst3_module() {
    return std::make_shared<Vst3Module>(ovfuzz::fuzz_vst3_factory(), nullptr);
}

// A count of 2^32 - 1 plug-ins in a CLAP factory (or 2^31 - 1 classes in a VST3 factory) had
// the host read until memory ran out; it reads the first kMaxPluginClasses.
TEST(PluginAnswers, ClassCountsAreCutToWhatTheHostReads) {
    std::vector<std::uint8_t> clap_count{4};  // get_plugin_count: UINT32_MAX
    answer(clap_count);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(clap_descriptors(*fuzz_clap_module()).size(), kMaxPluginClasses);

    // Factory info (five plain answers), IPluginFactory2 offered, then countClasses: INT32_MAX.
    std::vector<std::uint8_t> vst3_count{0, 0, 0, 0, 0, 0, 5};
    answer(vst3_count);
    // Every class is an audio effect but the third, the controller class.
    EXPECT_EQ(list_vst3_classes(*fuzz_vst3_module()).size(), kMaxPluginClasses - 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// A plug-in with more audio ports than the host takes is refused with a message, not given
// buffers for four billion ports.
TEST(PluginAnswers, TooManyAudioPortsAreRefused) {
    auto module = fuzz_clap_module();
    std::vector<std::uint8_t> none;
    answer(none);
    const auto records = clap_descriptors(*module);
    ASSERT_FALSE(records.empty());
    // create_plugin and its host call (four plain answers), init and its host call (two), the
    // audio-ports table (one), its host call and a count of 2^32 - 1 input ports.
    std::vector<std::uint8_t> ports{0, 0, 0, 0, 0, 0, 0, 0, 4};
    answer(ports);
    auto created = create_clap_plugin(module, records.front());
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), too_many_buses_message(4294967295u));
    EXPECT_EQ(too_many_buses_message(65), "the plugin has 65 audio buses in one direction; at most 64 are supported");
}

// Parameter values a plug-in reports outside 0..1 (a VST3 edit of 2.0) went out as they
// were; the protocol carries normalized values, or null for one that is not finite.
TEST(PluginAnswers, ParameterNumbersStayWithinWhatTheProtocolCarries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        ov::Json shown;
    };
    for (const Case& c : {Case{0.25, 0.25}, Case{2.0, 1.0}, Case{-1.0, 0.0}, Case{inf, nullptr}, Case{-inf, nullptr},
                          Case{nan, nullptr}, Case{1e300, 1.0}, Case{-1e-300, 0.0}, Case{1.0, 1.0}}) {
        EXPECT_EQ(normalized_json(c.value), c.shown) << c.value;
    }
    ParamInfo info;
    info.value = 7.0;
    info.default_value = -0.5;
    const ov::Json shown = param_info_json(info);
    EXPECT_EQ(shown["value"], 1.0);
    EXPECT_EQ(shown["default"], 0.0);
}

}  // namespace
}  // namespace ovhost
