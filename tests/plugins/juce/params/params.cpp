// One parameter of each kind JUCE offers, all in an AudioProcessorValueTreeState:
// out = sign x gain x 2^-halvings x route(in), with "Gain" a float, "Invert" a bool, "Route"
// a choice (Both, Swap, Left, Right) and "Halvings" an int. No editor of its own.
#include <juce_audio_processors/juce_audio_processors.h>

namespace {

// Gain runs from 0 to 4, starting at 1. Invert is stored as 0 or 1, Route as a choice index from 0
// to 3, and Halvings as a whole number from 0 to 3.
juce::AudioProcessorValueTreeState::ParameterLayout params_layout() {
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"gain", 1}, "Gain",
                                                           juce::NormalisableRange<float>(0.0f, 4.0f), 1.0f,
                                                           juce::AudioParameterFloatAttributes().withLabel("x")));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"invert", 1}, "Invert", false));
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"route", 1}, "Route",
                                                            juce::StringArray{"Both", "Swap", "Left", "Right"}, 0));
    layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{"halvings", 1}, "Halvings", 0, 3, 0));
    return layout;
}

class ParamsProcessor final : public juce::AudioProcessor {
public:
    ParamsProcessor()
        : AudioProcessor(BusesProperties()
                             .withInput("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          state_(*this, nullptr, "OvJuceParams", params_layout()),
          gain_(state_.getRawParameterValue("gain")),
          invert_(state_.getRawParameterValue("invert")),
          route_(state_.getRawParameterValue("route")),
          halvings_(state_.getRawParameterValue("halvings")) {}

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    // Only stereo in and stereo out is accepted, because the routing reads and writes both
    // channels.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override {
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
               layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}

    // A buffer with fewer than two channels is left as it is.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
        if (buffer.getNumChannels() < 2) return;
        // The scale is worked out once per block. For example, gain 2 with Invert on and 2
        // halvings gives 2 x -1 / (1 << 2) = -0.5. Clamping halvings keeps the divisor between 1
        // and 8.
        const float scale = gain_->load() * (invert_->load() >= 0.5f ? -1.0f : 1.0f) /
                            static_cast<float>(1 << juce::jlimit(0, 3, static_cast<int>(halvings_->load())));
        float* left = buffer.getWritePointer(0);
        float* right = buffer.getWritePointer(1);
        // The route index chooses how channels are mapped: 1 swaps them, 2 copies left to both
        // sides and 3 copies right to both sides. Index 0 (Both), or any other value, leaves them
        // unchanged.
        const int route = static_cast<int>(route_->load());
        for (int i = 0; i < buffer.getNumSamples(); ++i) {
            // Both samples are copied before anything is written, so a swap uses the original left
            // and right values.
            const float l = left[i], r = right[i];
            switch (route) {
                case 1: left[i] = r; right[i] = l; break;
                case 2: right[i] = l; break;
                case 3: left[i] = r; break;
                default: break;
            }
            // Scaling comes after routing, so both output channels get the same factor whatever
            // the route.
            left[i] *= scale;
            right[i] *= scale;
        }
    }

    // There is no editor of its own, so a host has to show its own controls for the four
    // parameters.
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // The saved state is the parameter tree written as XML. setStateInformation accepts it back
    // only when the tag is "OvJuceParams".
    void getStateInformation(juce::MemoryBlock& data) override {
        if (auto xml = state_.copyState().createXml()) copyXmlToBinary(*xml, data);
    }
    void setStateInformation(const void* data, int size) override {
        if (auto xml = getXmlFromBinary(data, size))
            if (xml->hasTagName(state_.state.getType())) state_.replaceState(juce::ValueTree::fromXml(*xml));
    }

private:
    juce::AudioProcessorValueTreeState state_;
    std::atomic<float>* gain_;
    std::atomic<float>* invert_;
    std::atomic<float>* route_;
    std::atomic<float>* halvings_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParamsProcessor)
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ParamsProcessor(); }
