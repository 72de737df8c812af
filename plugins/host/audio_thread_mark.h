#pragma once
// Which thread is the audio thread. The audio loop marks its own thread once, before its first
// block; a plug-in that asks whether it runs on the audio thread (CLAP "clap.thread-check") is
// answered from the calling thread's mark, so its own worker threads are never taken for it.
namespace ovhost {

// Marks the calling thread as an audio thread for the rest of its life.
void mark_audio_thread();

// True on a thread that marked itself. Takes no lock and allocates nothing once the thread
// has marked itself.
bool on_audio_thread();

}  // namespace ovhost
