// A delay whose latency is its delay: the "Delay" parameter (samples) takes effect in the
// audio callback, which reports the new latency from there (setLatencySamples), the usual
// way of JUCE plug-ins. Its parameters live in an AudioProcessorValueTreeState, which is
// also its saved state, and it shows JUCE's generic editor.
#include <juce_audio_processors/juce_audio_processors.h>

namespace {

// The Delay parameter is capped at this value, and the delay line is one sample longer than it, so
// even the longest delay reads back a slot other than the one just written.
constexpr int kMaxDelay = 2048;

// Delay is a whole number of samples from 0 to 2048, starting at 64, and Gain runs from 0 to 2,
// starting at 1; the "delay" and "gain" ids are what the constructor looks up.
juce::AudioProcessorValueTreeState::ParameterLayout delay_layout() {
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{"delay", 1}, "Delay", 0, kMaxDelay, 64,
                                                         juce::AudioParameterIntAttributes().withLabel("samples")));
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"gain", 1}, "Gain",
                                                           juce::NormalisableRange<float>(0.0f, 2.0f), 1.0f));
    return layout;
}

class DelayProcessor final : public juce::AudioProcessor {
public:
    DelayProcessor()
        : AudioProcessor(BusesProperties()
                             .withInput("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          state_(*this, nullptr, "OvJuceDelay", delay_layout()),
          delay_(state_.getRawParameterValue("delay")),
          gain_(state_.getRawParameterValue("gain")) {}

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    // Input and output must be the same layout, and that layout must be mono or stereo.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override {
        const auto in = layouts.getMainInputChannelSet();
        return in == layouts.getMainOutputChannelSet() &&
               (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
    }

    // Sizes the line to the current input channel count and clears it so no old audio plays,
    // restarts writing at slot 0, and reports the latency before the first block.
    void prepareToPlay(double, int) override {
        line_.setSize(getTotalNumInputChannels(), kMaxDelay + 1);
        line_.clear();
        write_ = 0;
        setLatencySamples(current_delay());
    }
    void releaseResources() override {}

    // Each sample is stored before the delayed one is read, so a delay of 0 hands back the same
    // sample. With 2049 slots, write at 10 and delay 64, the read slot is (10 + 2049 - 64) % 2049
    // = 1995.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
        const int delay = current_delay();
        if (delay != getLatencySamples()) setLatencySamples(delay);
        const float gain = gain_->load();
        const int size = line_.getNumSamples();
        // Only channels that exist in both the buffer and the line are processed; any other buffer
        // channels pass through unchanged.
        const int channels = std::min(buffer.getNumChannels(), line_.getNumChannels());
        int write = write_;
        for (int channel = 0; channel < channels; ++channel) {
            float* samples = buffer.getWritePointer(channel);
            float* line = line_.getWritePointer(channel);
            // Every channel starts from the same saved write position so they stay in step; the
            // position is stored once, after the last channel.
            write = write_;
            for (int i = 0; i < buffer.getNumSamples(); ++i) {
                line[write] = samples[i];
                samples[i] = line[(write + size - delay) % size] * gain;
                write = (write + 1) % size;
            }
        }
        write_ = write;
    }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor(*this); }

    void getStateInformation(juce::MemoryBlock& data) override {
        if (auto xml = state_.copyState().createXml()) copyXmlToBinary(*xml, data);
    }
    // XML whose tag is not this state's type, "OvJuceDelay", is ignored and the current values
    // stay.
    void setStateInformation(const void* data, int size) override {
        if (auto xml = getXmlFromBinary(data, size))
            if (xml->hasTagName(state_.state.getType())) state_.replaceState(juce::ValueTree::fromXml(*xml));
    }

private:
    // The float parameter value is truncated to an int and clamped to 0..kMaxDelay, so the read
    // index never reaches past the line.
    int current_delay() const { return juce::jlimit(0, kMaxDelay, static_cast<int>(delay_->load())); }

    juce::AudioProcessorValueTreeState state_;
    std::atomic<float>* delay_;
    std::atomic<float>* gain_;
    juce::AudioBuffer<float> line_;
    int write_ = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DelayProcessor)
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new DelayProcessor(); }
