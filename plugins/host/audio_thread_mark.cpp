#include "audio_thread_mark.h"

namespace ovhost {

namespace {
// Constant-initialised, so reading it needs no set-up on the audio thread.
thread_local bool t_audio_thread = false;
}  // namespace

void mark_audio_thread() { t_audio_thread = true; }

bool on_audio_thread() { return t_audio_thread; }

}  // namespace ovhost
