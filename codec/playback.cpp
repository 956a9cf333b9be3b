// Blocking playback through PortAudio.
//
// Each playback holds its own PortAudio session (Pa_Initialize is counted, so
// sessions nest) and its own output stream, and writes the samples in pieces
// of 500 ms with blocking writes. PortAudio's set-up and tear-down calls are not
// thread-safe, so they are serialised by one process-wide mutex; the writes run
// unlocked, so that two playbacks can sound at once. Probing the audio back
// ends prints notices (ALSA's error handler, JACK's server messages) that a
// desktop program must not show: ALSA's are dropped by a handler of our own,
// and the standard error stream is pointed at /dev/null while PortAudio starts.

#include "codec/playback.h"

#include <portaudio.h>

#ifdef VOQ_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex& portaudio_mutex() {
  static std::mutex mutex;
  return mutex;
}

#ifdef VOQ_HAVE_ALSA
void drop_alsa_message(const char*, int, const char*, int, const char*, ...) {}
#endif

// Points the standard error stream at /dev/null for its lifetime.
class StderrSilenced {
 public:
  StderrSilenced() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0) ::close(null_fd);
  }
  ~StderrSilenced() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  StderrSilenced(const StderrSilenced&) = delete;
  StderrSilenced& operator=(const StderrSilenced&) = delete;

 private:
  int saved_ = -1;
};

PlaybackError portaudio_error(const char* what, PaError err) {
  return PlaybackError(std::string(what) + " : " + Pa_GetErrorText(err));
}

// One Pa_Initialize paired with its Pa_Terminate.
class PortAudioSession {
 public:
  PortAudioSession() {
    std::lock_guard lock(portaudio_mutex());
#ifdef VOQ_HAVE_ALSA
    snd_lib_error_set_handler(&drop_alsa_message);
#endif
    PaError err;
    {
      StderrSilenced quiet;
      err = Pa_Initialize();
    }
    // A failed Pa_Initialize must not be paired with Pa_Terminate.
    if (err != paNoError) throw portaudio_error("Impossible de démarrer la sortie audio", err);
  }
  ~PortAudioSession() {
    std::lock_guard lock(portaudio_mutex());
    StderrSilenced quiet;
    Pa_Terminate();
  }
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;
};

struct StreamCloser {
  void operator()(PaStream* stream) const {
    std::lock_guard lock(portaudio_mutex());
    Pa_CloseStream(stream);
  }
};
using StreamPtr = std::unique_ptr<PaStream, StreamCloser>;

PaSampleFormat sample_format(int sample_width) {
  switch (sample_width) {
    case 1:
      return paInt8;
    case 2:
      return paInt16;
    case 4:
      return paInt32;
    default:
      throw PlaybackError("Cannot play samples of " + std::to_string(sample_width) + " bytes");
  }
}

StreamPtr open_output(const AudioSegment& audio) {
  std::lock_guard lock(portaudio_mutex());
  PaStreamParameters out{};
  out.device = Pa_GetDefaultOutputDevice();
  if (out.device == paNoDevice)
    throw PlaybackError("Impossible d'ouvrir la sortie audio : aucun périphérique de sortie par défaut");
  const PaDeviceInfo* info = Pa_GetDeviceInfo(out.device);
  out.channelCount = audio.channels();
  out.sampleFormat = sample_format(audio.sample_width());
  out.suggestedLatency = info ? info->defaultHighOutputLatency : 0.1;
  PaStream* raw = nullptr;
  PaError err;
  {
    StderrSilenced quiet;
    err = Pa_OpenStream(&raw, nullptr, &out, audio.frame_rate(), paFramesPerBufferUnspecified, paNoFlag,
                        nullptr, nullptr);
  }
  if (err != paNoError) throw portaudio_error("Impossible d'ouvrir la sortie audio", err);
  return StreamPtr(raw);
}

}  // namespace

void play(const AudioSegment& audio, const std::function<bool()>& stop_requested) {
  if (audio.frame_rate() <= 0 || audio.channels() <= 0)
    throw PlaybackError("Cannot play a segment without frames");
  PortAudioSession session;
  StreamPtr stream = open_output(audio);

  if (PaError err = Pa_StartStream(stream.get()); err != paNoError)
    throw portaudio_error("Impossible de lancer la lecture", err);
  const std::size_t frame_bytes = static_cast<std::size_t>(audio.sample_width()) * audio.channels();
  const std::size_t piece_frames = std::max<std::size_t>(1, static_cast<std::size_t>(audio.frame_rate()) / 2);
  const std::uint8_t* samples = audio.raw_data().data();
  const std::size_t frames = audio.frame_count();
  for (std::size_t done = 0; done < frames;) {
    if (stop_requested && stop_requested()) {
      Pa_AbortStream(stream.get());
      return;
    }
    const std::size_t n = std::min(piece_frames, frames - done);
    const PaError err =
        Pa_WriteStream(stream.get(), samples + done * frame_bytes, static_cast<unsigned long>(n));
    // An underflow only means the device ran dry for a moment; the sound goes on.
    if (err != paNoError && err != paOutputUnderflowed) throw portaudio_error("La lecture a échoué", err);
    done += n;
  }
  // Stopping waits until every written sample has been played.
  if (PaError err = Pa_StopStream(stream.get()); err != paNoError)
    throw portaudio_error("La lecture a échoué", err);
}
