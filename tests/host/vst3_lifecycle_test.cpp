// The order of the host's calls when it creates, runs and tears down a VST3 instance, as the
// test modules note them (OvFxTakeCallLog).
#include <gtest/gtest.h>

#include <sstream>

#include "platform/dynamic_library.h"
#include "vst3/vst3.h"

namespace ovhost {
namespace {

std::string folder() { return std::string(OV_BINARY_DIR) + "/test-plugins/vst3/"; }

// A module as the host opens it, and the shared library inside it, which take_calls() reopens to
// read the log.
struct Module {
    std::string path;    // as the host is given it
    std::string binary;  // the library file
};

// A bundle directory whose library sits under Contents/x86_64-linux inside it.
const Module kBundle{folder() + "OvFx.vst3", folder() + "OvFx.vst3/Contents/x86_64-linux/OvFx.so"};
// Given to the host as the library file itself, so both paths are the same.
const Module kFailing{folder() + "OvFxFailing.vst3", folder() + "OvFxFailing.vst3"};

// The calls a module noted since the last look.
std::vector<std::string> take_calls(const Module& module) {
    std::string error;
    // The same library the host loaded: loading it again only adds a reference.
    auto library = ovplat::load_library(module.binary, error);
    EXPECT_NE(library, nullptr) << error;
    using Take = const char* (*)();
    auto take = reinterpret_cast<Take>(ovplat::library_symbol(library, "OvFxTakeCallLog"));
    EXPECT_NE(take, nullptr);
    std::vector<std::string> calls;
    // Without the log function the result is empty, so the comparisons in the tests fail instead
    // of calling through null.
    if (take == nullptr) return calls;
    // One entry per line of the returned text; a final newline adds no empty entry.
    std::istringstream lines(take());
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
}

// Builds a 32-digit class ID from a fixed 30-digit prefix and the tag as two hex digits. For
// example, tag 0x12 ends in 12 and tag 7 ends in 07. The tag is expected below 0x100, the range of
// two digits.
std::string uid_of(unsigned tag) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("4F5646580000000000000000000000") + kDigits[tag >> 4] + kDigits[tag & 0xF];
}

using Calls = std::vector<std::string>;

// The latency is asked right after every activation, before any block can reach it.
TEST(Vst3Lifecycle, CreationRunAndTeardownInOrder) {
    // tag picks the class in the module; creation and teardown are the logs expected right after
    // loading and right after destruction.
    struct Case {
        const char* name;
        const Module* module;
        unsigned tag;
        std::uint32_t channels;
        bool run;  // start and stop the processor in between
        Calls creation;
        Calls teardown;
    };
    // In the third case the host is refused 1 1 and retries with 2 2; in the fifth,
    // setupProcessing is called with 480 and then 512 before activation.
    const Case cases[] = {
        {"single component: no connection, no state copy, no separate terminate", &kBundle, 1, 2, true,
         {"component.initialize", "controller.setComponentHandler", "processor.setBusArrangements 2 2",
          "component.activateBus 0 0 0 1", "component.activateBus 0 1 0 1", "processor.setupProcessing 480",
          "component.setActive 1", "processor.getLatencySamples"},
         {"processor.setProcessing 1", "processor.setProcessing 0", "component.setActive 0",
          "controller.setComponentHandler null", "component.terminate", "component.deleted"}},
        {"separate controller", &kBundle, 2, 1, false,
         {"component.initialize", "controller.initialize", "component.connect", "controller.connect",
          "controller.setComponentHandler", "component.getState", "controller.setComponentState",
          "processor.setBusArrangements 1 1", "component.activateBus 0 0 0 1", "component.activateBus 0 1 0 1",
          "processor.setupProcessing 480", "component.setActive 1", "processor.getLatencySamples"},
         {"component.setActive 0", "component.disconnect", "controller.disconnect",
          "controller.setComponentHandler null", "controller.terminate", "controller.deleted", "component.terminate",
          "component.deleted"}},
        {"mono refused, then stereo", &kBundle, 3, 1, false,
         {"component.initialize", "controller.setComponentHandler", "processor.setBusArrangements 1 1",
          "processor.setBusArrangements 2 2", "component.activateBus 0 0 0 1", "component.activateBus 0 1 0 1",
          "processor.setupProcessing 480", "component.setActive 1", "processor.getLatencySamples"},
         {"component.setActive 0", "controller.setComponentHandler null", "component.terminate", "component.deleted"}},
        {"side chain: bus 1 inactive and stereo", &kBundle, 4, 1, false,
         {"component.initialize", "controller.setComponentHandler", "processor.setBusArrangements 1 1",
          "component.activateBus 0 0 0 1", "component.activateBus 0 0 1 0", "component.activateBus 0 1 0 1",
          "processor.setupProcessing 480", "component.setActive 1", "processor.getLatencySamples"},
         {"component.setActive 0", "controller.setComponentHandler null", "component.terminate", "component.deleted"}},
        {"512-frame blocks", &kBundle, 5, 2, false,
         {"component.initialize", "controller.setComponentHandler", "processor.setBusArrangements 2 2",
          "component.activateBus 0 0 0 1", "component.activateBus 0 1 0 1", "processor.setupProcessing 480",
          "processor.setupProcessing 512", "component.setActive 1", "processor.getLatencySamples"},
         {"component.setActive 0", "controller.setComponentHandler null", "component.terminate", "component.deleted"}},
        {"no controller", &kBundle, 7, 2, false,
         {"component.initialize", "processor.setBusArrangements 2 2", "component.activateBus 0 0 0 1",
          "component.activateBus 0 1 0 1", "processor.setupProcessing 480", "component.setActive 1",
          "processor.getLatencySamples"},
         {"component.setActive 0", "component.terminate", "component.deleted"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drains the log so that calls left over from earlier cases or tests are not counted here.
        take_calls(*c.module);
        auto loaded = load_vst3_slot_plugin(c.module->path, uid_of(c.tag), c.channels);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(take_calls(*c.module), c.creation);
        // The setProcessing 1 and 0 from this start and stop open the teardown log, since the log
        // is read only after destruction.
        if (c.run) {
            loaded->processor->start();
            loaded->processor->stop();
        }
        // Replacing the held plug-in with a failure destroys it, and its teardown calls are
        // logged.
        loaded = Outcome<LoadedPlugin>::failure("gone");  // destroys the plug-in
        EXPECT_EQ(take_calls(*c.module), c.teardown);
    }
}

TEST(Vst3Lifecycle, FailedCreationsUndoWhatWasDone) {
    struct Case {
        unsigned tag;
        Calls calls;
    };
    // Each tag is a class of the failing module that fails at a different step, and each log shows
    // the steps already taken undone in reverse. For example, tag 0x17 fails setActive 1, so no
    // setActive 0 follows, while tag 0x12 fails initialize and is released without terminate.
    const Case cases[] = {
        {0x12, {"component.initialize", "component.deleted"}},  // initialise fails: released, not terminated
        {0x13, {"component.initialize", "component.terminate", "component.deleted"}},  // no audio processor
        {0x14, {"component.initialize", "controller.setComponentHandler", "controller.setComponentHandler null",
                "component.terminate", "component.deleted"}},  // instrument
        {0x16, {"component.initialize", "controller.setComponentHandler", "processor.setBusArrangements 2 2",
                "component.activateBus 0 0 0 1", "component.activateBus 0 1 0 1", "processor.setupProcessing 480",
                "processor.setupProcessing 512", "controller.setComponentHandler null", "component.terminate",
                "component.deleted"}},  // refuses 48 kHz
        {0x17, {"component.initialize", "controller.setComponentHandler", "processor.setBusArrangements 2 2",
                "component.activateBus 0 0 0 1", "component.activateBus 0 1 0 1", "processor.setupProcessing 480",
                "component.setActive 1", "controller.setComponentHandler null", "component.terminate",
                "component.deleted"}},  // would not activate: not deactivated either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        take_calls(kFailing);
        auto loaded = load_vst3_slot_plugin(kFailing.path, uid_of(c.tag), 2);
        // Only the failure is checked; the error text is not compared.
        EXPECT_FALSE(loaded.ok());
        EXPECT_EQ(take_calls(kFailing), c.calls);
    }
}

TEST(Vst3Lifecycle, ReactivateAndStateTransfers) {
    // Tag 2 has a separate controller, so state calls reach both the component and the controller.
    take_calls(kBundle);
    auto loaded = load_vst3_slot_plugin(kBundle.path, uid_of(2), 2);
    ASSERT_TRUE(loaded.ok());
    // Drains the creation calls so that only those of reactivation are compared.
    take_calls(kBundle);
    // Reactivation deactivates, sets processing up again and activates, then asks for the latency
    // again, as any activation does.
    ASSERT_TRUE(loaded->instance->reactivate().ok());
    EXPECT_EQ(take_calls(kBundle),
              (Calls{"component.setActive 0", "processor.setupProcessing 480", "component.setActive 1",
                     "processor.getLatencySamples"}));
    auto saved = loaded->instance->save_state();
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(take_calls(kBundle), (Calls{"component.getState", "controller.getState"}));
    ASSERT_TRUE(loaded->instance->load_state(saved.value()).ok());
    // The component gets its state first; then the controller gets the component's state and its
    // own.
    EXPECT_EQ(take_calls(kBundle), (Calls{"component.setState", "controller.setComponentState", "controller.setState"}));
    // A refused component state leaves the controller alone.
    const std::string refused("OVV3\x02\0\0\0xx\0\0\0\0", 14);
    EXPECT_FALSE(loaded->instance->load_state(std::vector<std::uint8_t>(refused.begin(), refused.end())).ok());
    EXPECT_EQ(take_calls(kBundle), (Calls{"component.setState"}));
}

}  // namespace
}  // namespace ovhost
