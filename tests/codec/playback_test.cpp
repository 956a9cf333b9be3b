// Playback on a real ALSA device: the test's own ~/.asoundrc makes the default
// PCM a "file" plugin over the null device, so every sample that PortAudio
// hands to ALSA lands, unconverted, in a raw file that the test reads back.

#include "codec/playback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/alsa_file_device.h"
#include "support/workdir.h"

namespace {

class PlaybackTest : public ::testing::Test {
 protected:
  // Must run before the process's first Pa_Initialize: ALSA reads its
  // configuration once.
  void SetUp() override { ASSERT_TRUE(write_alsa_file_device(work_.home(), raw_path())); }
  QString raw_path() const { return work_.file("out.raw"); }
  std::vector<std::uint8_t> played() const {
    QFile f(raw_path());
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    return {bytes.begin(), bytes.end()};
  }

  ScopedWorkdir work_;
};

// A ramp that differs in every byte position, so reordering or conversion shows.
AudioSegment pattern(int rate, int width, int channels, double seconds) {
  const std::size_t bytes = static_cast<std::size_t>(rate * seconds) * width * channels;
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return AudioSegment(std::move(data), rate, width, channels);
}

// What the process wrote on its standard error stream while `f` ran.
template <class F>
std::string stderr_during(const QString& capture_path, F&& f) {
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int capture = ::open(QFile::encodeName(capture_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(capture, STDERR_FILENO);
  ::close(capture);
  f();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  QFile captured(capture_path);
  captured.open(QIODevice::ReadOnly);
  return captured.readAll().toStdString();
}

struct PlayCase {
  const char* name;
  int rate, width, channels;
  double seconds;
};

TEST_F(PlaybackTest, DeviceReceivesEverySampleUnchanged) {
  // Lengths that end on, inside and before the first 500 ms piece.
  const PlayCase cases[] = {
      {"16-bit stereo, 0.8 s", 44100, 2, 2, 0.8},
      {"8-bit mono, exactly 1 s", 8000, 1, 1, 1.0},
      {"32-bit stereo, 0.25 s", 48000, 4, 2, 0.25},
      {"16-bit mono, one frame", 22050, 2, 1, 1.0 / 22050},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(raw_path());
    const AudioSegment audio = pattern(c.rate, c.width, c.channels, c.seconds);
    ASSERT_NO_THROW(play(audio));
    EXPECT_EQ(played(), audio.raw_data());
  }
}

// A stop request is seen before each 500 ms piece: the pieces written before
// it reach the device, nothing after it, and play returns without an error.
TEST_F(PlaybackTest, StopRequestEndsThePlaybackAtThePieceItIsSeen) {
  const AudioSegment audio = pattern(8000, 2, 2, 3.0);  // six pieces of 16000 bytes
  for (const int pieces : {0, 2, 5}) {
    SCOPED_TRACE(pieces);
    QFile::remove(raw_path());
    int asked = 0;
    ASSERT_NO_THROW(play(audio, [&] { return asked++ == pieces; }));
    EXPECT_EQ(asked, pieces + 1);
    const std::vector<std::uint8_t> expected(audio.raw_data().begin(),
                                             audio.raw_data().begin() + pieces * 16000);
    EXPECT_EQ(played(), expected);
  }
}

TEST_F(PlaybackTest, TwoPlaybacksAtOnceBothFinish) {
  const AudioSegment a = pattern(44100, 2, 2, 1.2);
  const AudioSegment b = pattern(22050, 2, 1, 0.7);
  std::string error_a = "not run", error_b = "not run";
  auto run = [](const AudioSegment& audio, std::string& error) {
    try {
      play(audio);
      error.clear();
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  std::thread ta(run, std::cref(a), std::ref(error_a));
  std::thread tb(run, std::cref(b), std::ref(error_b));
  ta.join();
  tb.join();
  EXPECT_EQ(error_a, "");
  EXPECT_EQ(error_b, "");
}

TEST_F(PlaybackTest, LibraryNoticesStayOffTheTerminal) {
  // Probing the back ends makes ALSA and JACK complain about missing cards and servers.
  const std::string noise = stderr_during(work_.file("stderr.txt"), [] { play(pattern(8000, 2, 2, 0.6)); });
  EXPECT_EQ(noise, "");
  EXPECT_EQ(played().size(), 8000u * 4 * 6 / 10);
}

TEST_F(PlaybackTest, NoOutputDeviceIsAClearError) {
  ASSERT_TRUE(QFile::remove(work_.home() + "/.asoundrc"));  // before the first Pa_Initialize
  std::string message;
  const std::string noise = stderr_during(work_.file("stderr.txt"), [&] {
    try {
      play(pattern(8000, 2, 1, 0.1));
    } catch (const PlaybackError& e) {
      message = e.what();
    }
  });
  EXPECT_EQ(message, "Impossible d'ouvrir la sortie audio : aucun périphérique de sortie par défaut");
  EXPECT_EQ(noise, "");
}

TEST_F(PlaybackTest, UnopenableStreamReportsPortAudioMessage) {
  const AudioSegment audio = pattern(44100, 2, 1000, 0.01);
  try {
    play(audio);
    FAIL() << "a 1000-channel stream opened";
  } catch (const PlaybackError& e) {
    // The reason is PortAudio's own.
    EXPECT_STREQ(e.what(), "Impossible d'ouvrir la sortie audio : Invalid number of channels");
  }
  // PortAudio was released: a normal playback still works afterwards.
  EXPECT_NO_THROW(play(pattern(8000, 2, 1, 0.1)));
}

}  // namespace
