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
#include "app/window_support.h"
#include "codec/appstate.h"
#include "codec/audiosegment.h"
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
    EXPECT_TRUE(app_state().active_threads.isEmpty());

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
      EXPECT_TRUE(app_state().active_threads.isEmpty());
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

TEST_F(WholeProgram, ClosingDuringACompressionAndAPlaybackFinishesTheFilesAndStopsTheSound) {
  const QString song = dir_.file("long.wav");
  const AudioSegment source = chord(44100, 2, 6.0);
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
    EXPECT_EQ(app_state().active_threads.size(), 2);
    EXPECT_TRUE(u.window->close());
    EXPECT_TRUE(app_state().active_threads.isEmpty());
  });
  EXPECT_EQ(run.status, 0);
  ASSERT_TRUE(run.window_shown);
  EXPECT_TRUE(compressing_when_closed);
  EXPECT_TRUE(playing_when_closed);

  // The sound stopped at a 500 ms piece (unless it had already been played
  // out); the compression ended before the close returned: its files are whole.
  const QByteArray played = file_bytes(played_path());
  const qsizetype piece_bytes = 44100 / 2 * 4;
  EXPECT_TRUE(played.size() % piece_bytes == 0 || played.size() == as_bytes(source).size()) << played.size();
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
