// The whole program as a user meets it: start-up with registration and
// sign-in through the real dialogs, a load through the file handler and loads
// by drop, a compression with each of the six methods, the statistics against
// the files on disk, the plots, the buttons, and both playbacks through a real
// ALSA device whose samples land in a file (~/.asoundrc: a "file" PCM over the
// null device).

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/droparea.h"
#include "app/handlers.h"
#include "app/plotfigure.h"
#include "app/program_driver.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "app/window_state.h"
#include "app/window_support.h"
#include "codec/appstate.h"
#include "codec/audiosegment.h"
#include "codec/compressionworker.h"
#include "codec/container.h"
#include "codec/wav.h"
#include "support/alsa_file_device.h"
#include "support/workdir.h"

namespace {

// `seconds` of 16-bit PCM: a chord with a slow swell, different per channel.
AudioSegment chord(int rate, int channels, double seconds) {
  const std::size_t frames = static_cast<std::size_t>(rate * seconds);
  std::vector<std::uint8_t> data(frames * channels * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c) {
      const double v =
          (0.5 + 0.4 * std::sin(2 * M_PI * 0.7 * t)) *
          (0.5 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) + 0.3 * std::sin(2 * M_PI * 1375.0 * t));
      const auto s = static_cast<std::int16_t>(std::lround(v * 20000));
      const std::size_t at = (i * channels + c) * 2;
      data[at] = static_cast<std::uint8_t>(s & 0xFF);
      data[at + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
    }
  }
  return AudioSegment(std::move(data), rate, 2, channels);
}

void write_wav(const QString& path, const AudioSegment& audio) {
  const std::vector<std::uint8_t> bytes = wav_bytes(audio);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())),
            static_cast<qint64>(bytes.size()));
}

QByteArray file_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A user dragging `path` from a file manager onto the drop area.
void drop_file(const QString& path) {
  DropArea* target = ui().drop_area;
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(path)});
  const QPoint centre = target->rect().center();
  QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

QByteArray as_bytes(const AudioSegment& audio) {
  return QByteArray(reinterpret_cast<const char*>(audio.raw_data().data()),
                    static_cast<qsizetype>(audio.raw_data().size()));
}

QStringList combo_items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

QString kb(qint64 bytes) { return two_decimals(bytes / 1024.0) + " KB"; }

// The canvases a layout holds.
int canvases_in(QLayout* layout) {
  int count = 0;
  for (int i = 0; i < layout->count(); ++i)
    if (qobject_cast<FigureCanvas*>(layout->itemAt(i)->widget())) ++count;
  return count;
}

bool wait_for_status(const QString& text, int ms) {
  return QTest::qWaitFor([&] { return ui().file_label->text() == text; }, ms);
}

class WholeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(copy_project_icons(dir_.path()));
    // Read once, by the process's first playback.
    ASSERT_TRUE(write_alsa_file_device(dir_.home(), played_path()));
  }
  QString played_path() const { return dir_.file("played.raw"); }
  QString downloads(const QString& name) const { return dir_.home() + "/Downloads/" + name; }

  // Clicks a play button and waits for the sound to be played; returns what
  // reached the audio device.
  QByteArray play(StyledButton* button) {
    QFile::remove(played_path());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isEnabled());  // cannot be started twice
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 30000));
    return file_bytes(played_path());
  }

  ScopedWorkdir dir_;
};

TEST_F(WholeProgram, LoadCompressWithEveryMethodMeasurePlotAndPlay) {
  const QString first = dir_.file("Chanson d'été.v2.wav");
  const QString second = dir_.file("voix.WAV");
  write_wav(first, chord(44100, 2, 1.2));
  write_wav(second, chord(22050, 1, 2.0));
  const std::vector<std::string> methods = {"LZW only",           "Huffman only",
                                            "Huffman + LZW",      "Huffman + LZW + Masquage",
                                            "Huffman + Masquage", "LZW + Masquage"};

  const SequenceRun run = run_sequence(Account{"ines", "pw", 3}, [&] {  // "Développeur": everything shown
    Ui& u = ui();
    auto enabled = [](const QWidget* w) { return w->isEnabled(); };
    EXPECT_FALSE(enabled(u.compress_button));
    EXPECT_FALSE(enabled(u.play_original_button));
    EXPECT_FALSE(enabled(u.play_compressed_button));

    // A load through the handler the file dialog calls.
    load_audio_file(first);
    EXPECT_EQ(u.file_label->text(), QString::fromUtf8("Chargement: Chanson d'été.v2.wav..."));
    ASSERT_TRUE(wait_for_status(QString::fromUtf8("Fichier chargé: Chanson d'été.v2.wav"), 20000))
        << u.file_label->text().toStdString();
    EXPECT_EQ(app_state().compressed_file.load(), downloads(QString::fromUtf8("Chanson d'été.v2.voq")));
    EXPECT_EQ(u.duration_label->text(), "1.20 seconds");
    EXPECT_EQ(u.channels_label->text(), "2");
    EXPECT_EQ(u.sample_rate_label->text(), "44100 Hz");
    EXPECT_EQ(u.bit_depth_label->text(), "16 bits");
    EXPECT_TRUE(enabled(u.compress_button));
    EXPECT_TRUE(enabled(u.play_original_button));
    EXPECT_FALSE(enabled(u.play_compressed_button));
    EXPECT_TRUE(QTest::qWaitFor([&] { return u.progress_bar->isHidden(); }, 5000));
    EXPECT_EQ(canvases_in(u.waveform_preview_layout), 1);

    // A load by drop; the extension is accepted in capitals.
    drop_file(second);
    ASSERT_TRUE(wait_for_status(QString::fromUtf8("Fichier chargé: voix.WAV"), 20000))
        << u.file_label->text().toStdString();
    EXPECT_EQ(app_state().compressed_file.load(), downloads("voix.voq"));
    EXPECT_EQ(u.channels_label->text(), "1");
    EXPECT_EQ(u.sample_rate_label->text(), "22050 Hz");
    EXPECT_EQ(combo_items(u.recent_files_combo),
              (QStringList{QString::fromUtf8("Chanson d'été.v2.wav"), QStringLiteral("voix.WAV")}));
    EXPECT_EQ(canvases_in(u.waveform_preview_layout), 1);
    EXPECT_TRUE(window_state().active_threads.isEmpty());

    for (std::size_t m = 0; m < methods.size(); ++m) {
      const QString method = QString::fromStdString(methods[m]);
      SCOPED_TRACE(methods[m]);
      u.compression_combo->setCurrentText(method);
      ASSERT_EQ(u.compression_combo->currentText(), method);
      QTest::mouseClick(u.compress_button, Qt::LeftButton);
      EXPECT_FALSE(enabled(u.compress_button));
      EXPECT_FALSE(enabled(u.load_button));
      EXPECT_TRUE(u.progress_bar->isVisible());
      ASSERT_TRUE(wait_for_status("Compressé par " + method + "\nOutput: voix.voq", 120000))
          << u.file_label->text().toStdString();

      const QString voq = downloads("voix.voq");
      const qint64 original_size = QFileInfo(QStringLiteral("original.wav")).size();
      const qint64 voq_size = QFileInfo(voq).size();
      ASSERT_GT(original_size, 44);
      ASSERT_GT(voq_size, voq::kHeaderBytes);
      EXPECT_EQ(u.stats_labels.value("original")->text(), kb(original_size));
      EXPECT_EQ(u.stats_labels.value(QString::fromUtf8("compresseé"))->text(), kb(voq_size));
      EXPECT_EQ(u.stats_labels.value(QString::fromUtf8("différence"))->text(), kb(original_size - voq_size));
      EXPECT_EQ(u.stats_labels.value("pourcentage")->text(),
                two_decimals((1.0 - static_cast<double>(voq_size) / original_size) * 100) + "%");

      QFile file(voq);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const HeaderInfo header = read_voq_header(file);
      EXPECT_EQ(header.compression_type, static_cast<int>(m));
      EXPECT_EQ(header.fs, 22050u);
      EXPECT_EQ(read_wav_file(QStringLiteral("reconstructed.wav")).frame_rate(), 22050);

      EXPECT_TRUE(enabled(u.compress_button));
      EXPECT_TRUE(enabled(u.load_button));
      EXPECT_TRUE(enabled(u.play_compressed_button));
      EXPECT_EQ(canvases_in(u.visualization_layout), 2);
      ASSERT_TRUE(u.visualization_layout->itemAtPosition(0, 0));
      ASSERT_TRUE(u.visualization_layout->itemAtPosition(1, 0));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(window_state().active_threads.isEmpty());
    }
    // The bar that reached 100 goes two seconds after the last compression.
    EXPECT_TRUE(QTest::qWaitFor([&] { return u.progress_bar->isHidden(); }, 5000));

    // The statistics buttons measure the same files again.
    const QString difference = u.stats_labels.value(QString::fromUtf8("différence"))->text();
    QTest::mouseClick(u.size_diff_button, Qt::LeftButton);
    QTest::mouseClick(u.percentage_button, Qt::LeftButton);
    EXPECT_EQ(u.stats_labels.value(QString::fromUtf8("différence"))->text(), difference);
    EXPECT_EQ(u.file_label->text(), "Compressé par LZW + Masquage\nOutput: voix.voq");

    // Both playbacks hand the device exactly the samples of their file.
    const AudioSegment reconstructed = read_wav_file("reconstructed.wav");
    EXPECT_EQ(play(u.play_compressed_button), as_bytes(reconstructed));
    const AudioSegment original = read_wav_file("original.wav");
    EXPECT_EQ(original.raw_data(), chord(22050, 1, 2.0).raw_data());
    EXPECT_EQ(play(u.play_original_button), as_bytes(original));

    // Loading the first file again by drop: no second recent entry, and the
    // statistics and the reconstruction's button still describe the last run.
    const QString percentage = u.stats_labels.value("pourcentage")->text();
    drop_file(first);
    ASSERT_TRUE(wait_for_status(QString::fromUtf8("Fichier chargé: Chanson d'été.v2.wav"), 20000));
    EXPECT_EQ(u.recent_files_combo->count(), 2);
    EXPECT_EQ(u.stats_labels.value("pourcentage")->text(), percentage);
    EXPECT_TRUE(enabled(u.play_compressed_button));
    EXPECT_EQ(canvases_in(u.waveform_preview_layout), 1);
    EXPECT_EQ(canvases_in(u.visualization_layout), 2);
    EXPECT_TRUE(QFile::exists(downloads("voix.voq")));
    EXPECT_FALSE(QFile::exists(downloads(QString::fromUtf8("Chanson d'été.v2.voq"))));
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.window_shown);
}

}  // namespace

// Closing the window while a compression and a long playback run: the close
// stops the sound long before its end, waits for the compression, whose files
// are then whole, and the program ends with status 0. The playback lasts five
// minutes so that it cannot have been played out by the time of the close.
TEST_F(WholeProgram, ClosingDuringACompressionAndAPlaybackFinishesTheFilesAndStopsTheSound) {
  const QString song = dir_.file("long.wav");
  const AudioSegment source = chord(44100, 2, 300.0);
  write_wav(song, source);
  const QString voq = downloads("long.voq");
  bool compressing_when_closed = false, playing_when_closed = false;

  const SequenceRun run = run_sequence(Account{"ines", "pw", 2}, [&] {
    Ui& u = ui();
    drop_file(song);
    ASSERT_TRUE(wait_for_status("Fichier chargé: long.wav", 20000));
    QTest::mouseClick(u.compress_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_status("Compressé par LZW only\nOutput: long.voq", 120000));

    // Both runs still going when the user closes the window.
    for (const QString& name : {QStringLiteral("reconstructed.wav"), voq}) ASSERT_TRUE(QFile::remove(name));
    QFile::remove(played_path());
    u.compression_combo->setCurrentText("Huffman + LZW + Masquage");
    QTest::mouseClick(u.play_original_button, Qt::LeftButton);
    QTest::mouseClick(u.compress_button, Qt::LeftButton);
    compressing_when_closed = !u.compress_button->isEnabled();
    playing_when_closed = !u.play_original_button->isEnabled();
    EXPECT_EQ(window_state().active_threads.size(), 2);
    EXPECT_TRUE(u.window->close());
    EXPECT_TRUE(window_state().active_threads.isEmpty());
  });
  EXPECT_EQ(run.status, 0);
  ASSERT_TRUE(run.window_shown);
  EXPECT_TRUE(compressing_when_closed);
  EXPECT_TRUE(playing_when_closed);

  // The sound stopped at a 500 ms piece, long before its end; the compression
  // ended before the close returned: its files are whole.
  const QByteArray played = file_bytes(played_path());
  const qsizetype piece_bytes = 44100 / 2 * 4;
  EXPECT_EQ(played.size() % piece_bytes, 0) << played.size();
  EXPECT_LT(played.size(), as_bytes(source).size());
  EXPECT_EQ(played, as_bytes(source).left(played.size()));
  QFile file(voq);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const HeaderInfo header = read_voq_header(file);
  EXPECT_EQ(header.compression_type_str, "Huffman + LZW + Masquage");
  EXPECT_EQ(header.fs, 44100u);
  const AudioSegment reconstructed = read_wav_file("reconstructed.wav");
  EXPECT_EQ(reconstructed.frame_rate(), 44100);
  EXPECT_EQ(reconstructed.channels(), 2);
  // One stream of the interleaved samples, framed with a hop of 512.
  EXPECT_GE(reconstructed.sample_count(), source.sample_count() - 1024);
}

namespace {

// The first worker of the registry that is a compression, or null.
CompressionWorker* running_compression() {
  for (QThread* worker : window_state().active_threads)
    if (auto* compression = qobject_cast<CompressionWorker*>(worker)) return compression;
  return nullptr;
}

HeaderInfo voq_header(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return read_voq_header(file);
}

bool wait_for_no_workers(int ms) {
  return QTest::qWaitFor([] { return window_state().active_threads.isEmpty(); }, ms);
}

}  // namespace

// "Compresser" pressed while the next file is still loading compresses the
// audio loaded then, under its own name; the load that ends during the
// compression does not offer a second one; the status names the file written.
TEST_F(WholeProgram, CompressingDuringALoadWritesTheLoadedAudioUnderItsOwnName) {
  const QString mono = dir_.file("mono22k.wav");
  const QString song = dir_.file("song557.wav");
  const AudioSegment mono_audio = chord(22050, 1, 60.0);  // long enough to compress for a while
  write_wav(mono, mono_audio);
  write_wav(song, chord(44100, 2, 1.0));
  bool load_ended_during_compression = false, compress_offered_then = true;

  const SequenceRun run = run_sequence(Account{"ines", "pw", 3}, [&] {
    Ui& u = ui();
    drop_file(mono);
    ASSERT_TRUE(wait_for_status("Fichier chargé: mono22k.wav", 20000));
    u.compression_combo->setCurrentText("Huffman + LZW + Masquage");

    // Within one turn of the event loop: the new load cannot have ended yet.
    drop_file(song);
    QTest::mouseClick(u.compress_button, Qt::LeftButton);
    EXPECT_NE(running_compression(), nullptr);
    ASSERT_TRUE(wait_for_status(QString::fromUtf8("Fichier chargé: song557.wav"), 20000));
    load_ended_during_compression = running_compression() != nullptr;
    compress_offered_then = u.compress_button->isEnabled();
    EXPECT_EQ(u.sample_rate_label->text(), "44100 Hz");

    ASSERT_TRUE(wait_for_no_workers(120000));
    EXPECT_EQ(u.file_label->text(), "Compressé par Huffman + LZW + Masquage\nOutput: mono22k.voq");
    EXPECT_TRUE(u.compress_button->isEnabled());
    EXPECT_TRUE(u.load_button->isEnabled());
    EXPECT_FALSE(QFile::exists(downloads("song557.voq")));
    EXPECT_EQ(voq_header(downloads("mono22k.voq")).fs, 22050u);
    EXPECT_EQ(read_wav_file("original.wav").raw_data(), mono_audio.raw_data());
    EXPECT_EQ(read_wav_file("reconstructed.wav").frame_rate(), 22050);
    EXPECT_EQ(u.stats_labels.value(QString::fromUtf8("compresseé"))->text(),
              kb(QFileInfo(downloads("mono22k.voq")).size()));

    // The next compression is of the file loaded now.
    u.compression_combo->setCurrentText("LZW only");
    QTest::mouseClick(u.compress_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_status("Compressé par LZW only\nOutput: song557.voq", 120000));
    const HeaderInfo header = voq_header(downloads("song557.voq"));
    EXPECT_EQ(header.fs, 44100u);
    EXPECT_EQ(header.compression_type_str, "LZW only");
    EXPECT_EQ(read_wav_file("reconstructed.wav").channels(), 2);
  });
  EXPECT_EQ(run.status, 0);
  ASSERT_TRUE(run.window_shown);
  EXPECT_TRUE(load_ended_during_compression);
  EXPECT_FALSE(compress_offered_then);
}

// Of two overlapping loads the one started last wins, whichever decode ends
// last; a failed load renames nothing.
TEST_F(WholeProgram, OverlappingLoadsKeepTheLastOneAndAFailedLoadRenamesNothing) {
  const QString big = dir_.file("big.wav");
  const QString small = dir_.file("small.wav");
  write_wav(big, chord(48000, 2, 30.0));
  write_wav(small, chord(8000, 1, 0.5));

  const SequenceRun run = run_sequence(Account{"ines", "pw", 3}, [&] {
    Ui& u = ui();
    drop_file(big);
    drop_file(small);
    ASSERT_TRUE(wait_for_no_workers(20000));
    EXPECT_EQ(u.file_label->text(), QString::fromUtf8("Fichier chargé: small.wav"));
    EXPECT_EQ(u.sample_rate_label->text(), "8000 Hz");
    EXPECT_EQ(u.channels_label->text(), "1");
    EXPECT_EQ(combo_items(u.recent_files_combo), QStringList{"small.wav"});
    ASSERT_NE(app_state().audio.load(), nullptr);
    EXPECT_EQ(app_state().audio.load()->frame_rate(), 8000);
    EXPECT_EQ(app_state().compressed_file.load(), downloads("small.voq"));
    EXPECT_TRUE(u.progress_bar->isHidden());

    // A file that fails to load leaves the loaded audio and its name.
    drop_file(dir_.file("missing.wav"));
    ASSERT_TRUE(wait_for_status("Failed to load file", 20000));
    QTest::mouseClick(u.compress_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_status("Compressé par LZW only\nOutput: small.voq", 120000));
    EXPECT_FALSE(QFile::exists(downloads("missing.voq")));
    EXPECT_EQ(voq_header(downloads("small.voq")).fs, 8000u);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.window_shown);
}

// "Play Original" plays the audio loaded now, not an "original.wav" that an
// earlier run or a compression of another file left.
TEST_F(WholeProgram, PlayOriginalPlaysTheAudioLoadedNow) {
  const QString first = dir_.file("first.wav");
  const QString second = dir_.file("second.wav");
  write_wav(first, chord(22050, 2, 1.5));
  write_wav(second, chord(16000, 1, 1.0));
  write_wav(dir_.file("original.wav"), chord(44100, 2, 3.0));  // the previous run's

  const SequenceRun run = run_sequence(Account{"ines", "pw", 3}, [&] {
    Ui& u = ui();
    drop_file(first);
    ASSERT_TRUE(wait_for_status("Fichier chargé: first.wav", 20000));
    EXPECT_EQ(play(u.play_original_button), as_bytes(chord(22050, 2, 1.5)));

    QTest::mouseClick(u.compress_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_status("Compressé par LZW only\nOutput: first.voq", 120000));
    drop_file(second);
    ASSERT_TRUE(wait_for_status("Fichier chargé: second.wav", 20000));
    EXPECT_EQ(play(u.play_original_button), as_bytes(chord(16000, 1, 1.0)));
    EXPECT_EQ(play(u.play_compressed_button), as_bytes(read_wav_file("reconstructed.wav")));
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.window_shown);
}

// A reconstruction has the source's channels and rate; its samples are the
// one stream of interleaved samples, framed again (six channels drop the
// incomplete last frame).
TEST_F(WholeProgram, ReconstructionKeepsTheSourceChannels) {
  struct Case {
    const char* file;
    int rate, channels;
    double seconds;
  };
  const Case cases[] = {
      {"mono.wav", 22050, 1, 1.0}, {"stereo.wav", 44100, 2, 2.0}, {"six.wav", 8000, 6, 3.0}};
  for (const Case& c : cases) write_wav(dir_.file(c.file), chord(c.rate, c.channels, c.seconds));

  const SequenceRun run = run_sequence(Account{"ines", "pw", 3}, [&] {
    Ui& u = ui();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      drop_file(dir_.file(c.file));
      ASSERT_TRUE(wait_for_status(QString::fromUtf8("Fichier chargé: ") + c.file, 20000));
      QTest::mouseClick(u.compress_button, Qt::LeftButton);
      ASSERT_TRUE(wait_for_status(
          "Compressé par LZW only\nOutput: " + QFileInfo(c.file).completeBaseName() + ".voq", 120000));
      const std::size_t samples = static_cast<std::size_t>(c.rate * c.seconds) * c.channels;
      const std::size_t rebuilt = 512 * ((samples - 512) / 512 + 1);  // the one-channel form's length
      const AudioSegment reconstructed = read_wav_file("reconstructed.wav");
      EXPECT_EQ(reconstructed.channels(), c.channels);
      EXPECT_EQ(reconstructed.frame_rate(), c.rate);
      EXPECT_EQ(reconstructed.sample_width(), 2);
      EXPECT_EQ(reconstructed.frame_count(), rebuilt / c.channels);
      EXPECT_EQ(u.visualization_layout->count(), 2);
    }
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.window_shown);
}

// A theme switch draws the comparison only from a reconstruction of the
// loaded audio made in this run.
TEST_F(WholeProgram, ThemeSwitchComparesOnlyTheLoadedAudioWithItsOwnReconstruction) {
  const QString first = dir_.file("first.wav");
  const QString second = dir_.file("second.wav");
  write_wav(first, chord(22050, 1, 1.0));
  write_wav(second, chord(16000, 2, 1.0));
  write_wav(dir_.file("reconstructed.wav"), chord(44100, 1, 4.0));  // the previous run's

  const SequenceRun run = run_sequence(Account{"ines", "pw", 3}, [&] {
    Ui& u = ui();
    drop_file(first);
    ASSERT_TRUE(wait_for_status("Fichier chargé: first.wav", 20000));
    QTest::mouseClick(u.mode_toggle_button, Qt::LeftButton);
    EXPECT_EQ(canvases_in(u.waveform_preview_layout), 1);
    EXPECT_EQ(canvases_in(u.visualization_layout), 0);

    QTest::mouseClick(u.compress_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_status("Compressé par LZW only\nOutput: first.voq", 120000));
    QTest::mouseClick(u.mode_toggle_button, Qt::LeftButton);
    ASSERT_EQ(canvases_in(u.visualization_layout), 2);
    QWidget* const drawn = u.visualization_layout->itemAtPosition(0, 0)->widget();

    // Another file loaded: the comparison is drawn again in the new colours,
    // still of the first file beside its own reconstruction.
    drop_file(second);
    ASSERT_TRUE(wait_for_status("Fichier chargé: second.wav", 20000));
    const qsizetype canvases = u.window->_canvases.size();
    QTest::mouseClick(u.mode_toggle_button, Qt::LeftButton);
    EXPECT_EQ(u.window->_canvases.size(), canvases + 3);
    auto* original = qobject_cast<FigureCanvas*>(u.visualization_layout->itemAtPosition(0, 0)->widget());
    ASSERT_NE(original, nullptr);
    EXPECT_NE(original, drawn);
    bool found = false;
    EXPECT_EQ(original->line()->getKeyRange(found).upper, 22050 - 1);  // first.wav's samples
    EXPECT_TRUE(found);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.window_shown);
}

// A failed compression gives the window back; a cancelled file dialog does
// nothing; a drop is a copy.
TEST_F(WholeProgram, FailedCompressionCancelledDialogAndDropLeaveTheUserInControl) {
  const QString song = dir_.file("tone.wav");
  write_wav(song, chord(8000, 1, 1.0));

  const SequenceRun run = run_sequence(Account{"ines", "pw", 3}, [&] {
    Ui& u = ui();
    // A file manager offering copy or move: the drop is taken as a copy.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(song)});
    const QPoint centre = u.drop_area->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(u.drop_area, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(centre), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(u.drop_area, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    ASSERT_TRUE(wait_for_status("Fichier chargé: tone.wav", 20000));

    // The VOQ path is a folder: the compression fails.
    ASSERT_TRUE(QDir().mkpath(downloads("tone.voq")));
    QTest::mouseClick(u.compress_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_no_workers(120000));
    EXPECT_TRUE(u.file_label->text().startsWith("Error: ")) << u.file_label->text().toStdString();
    EXPECT_TRUE(u.compress_button->isEnabled());
    EXPECT_TRUE(u.load_button->isEnabled());
    EXPECT_TRUE(u.progress_bar->isHidden());

    // The file dialog, cancelled.
    const QString status = u.file_label->text();
    EXPECT_TRUE(cancel_file_dialog([&] { QTest::mouseClick(u.load_button, Qt::LeftButton); }));
    EXPECT_EQ(u.file_label->text(), status);
    EXPECT_TRUE(window_state().active_threads.isEmpty());
    EXPECT_EQ(app_state().compressed_file.load(), downloads("tone.voq"));

    ASSERT_TRUE(QDir(downloads("tone.voq")).removeRecursively());
    QTest::mouseClick(u.compress_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_status("Compressé par LZW only\nOutput: tone.voq", 120000));
    EXPECT_FALSE(QFile::exists(downloads(".voq")));
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.window_shown);
}
