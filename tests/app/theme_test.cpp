// Switching between the dark and the light palette at run time: the mode and
// the current palette, the header logo and the button symbol, the application
// palette and tooltip sheet, the recolouring of real widgets' sheets (each
// colour mapped once, even "#E0E0E0" that two roles share), the texts of the
// rendered window readable at start and after switches, and which plots a
// switch redraws.

#include "app/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "accounts/Login.h"
#include "app/effects.h"
#include "app/handlers.h"
#include "app/mainwindow.h"
#include "app/palette.h"
#include "app/plotfigure.h"
#include "app/plots.h"
#include "app/program_driver.h"
#include "app/ui.h"
#include "app/waveform_envelope.h"
#include "app/widgets.h"
#include "app/window_state.h"
#include "codec/appstate.h"
#include "support/workdir.h"
#include "window_support.h"

namespace {

// The value of `property` in the rule for `selector` of `sheet`; with an empty
// selector, the bare declarations of a sheet without rules. Empty when absent.
QString declaration(const QString& sheet, const QString& selector, const QString& property) {
  QString body = sheet;
  if (!selector.isEmpty()) {
    const QRegularExpression rule(QRegularExpression::escape(selector) + R"(\s*\{([^}]*)\})");
    const QRegularExpressionMatch m = rule.match(sheet);
    if (!m.hasMatch()) return QString();
    body = m.captured(1);
  }
  const QRegularExpression decl(R"((?:^|[;{\s]))" + QRegularExpression::escape(property) +
                                R"(\s*:\s*([^;]+);)");
  const QRegularExpressionMatch m = decl.match(body);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// What `renderer` draws into a 120 x 60 image, keeping the aspect ratio.
QImage rendering(QSvgRenderer& renderer) {
  QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and the renderer leaves the margins undrawn. Without this
  // fill two renderings of the same picture could compare unequal.
  image.fill(Qt::transparent);
  // This changes the caller's renderer, which may belong to a live widget, so a check of the
  // widget's own mode has to come before the call.
  renderer.setAspectRatioMode(Qt::KeepAspectRatio);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

QImage rendering_of_file(const QString& path) {
  QSvgRenderer renderer(path);
  return rendering(renderer);
}

// One second of a 440 Hz tone, 16-bit mono at 8000 Hz.
std::shared_ptr<const AudioSegment> tone(std::size_t frames = 8000) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v =
        static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * i / 8000.0)));
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  return std::make_shared<const AudioSegment>(std::move(bytes), 8000, 2, 1);
}

// The class and sheet of every descendant of the main window, in tree order.
std::vector<std::pair<QString, QString>> window_sheets() {
  std::vector<std::pair<QString, QString>> out;
  for (QWidget* w : ui().window->findChildren<QWidget*>())
    out.emplace_back(QString::fromLatin1(w->metaObject()->className()), w->styleSheet());
  return out;
}

// Relative luminance and contrast ratio of two colours, as the web's
// accessibility guidelines define them.
double luminance(const QColor& c) {
  const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A text as the pixels show it: the commonest colour of its area is taken as
// the background, the pixel that stands out most from it as the ink.
struct Reading {
  QColor background, ink;
  double ratio = 0;
};
Reading read_text(const QImage& shot, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y) | 0xFF000000u];
  Reading r;
  int most = 0;
  for (const auto& [rgb, n] : counts)
    if (n > most) most = n, r.background = QColor(rgb);
  for (const auto& [rgb, n] : counts)
    if (const double k = contrast(QColor(rgb), r.background); k > r.ratio) r.ratio = k, r.ink = QColor(rgb);
  return r;
}

// `widget`'s rectangle in the window's picture, shrunk by `inset` on every side.
QRect area_of(QWidget* widget, int inset = 0) {
  return QRect(widget->mapTo(ui().window, QPoint(0, 0)), widget->size())
      .adjusted(inset, inset, -inset, -inset);
}

struct ThemeFixture : ::testing::Test {
  void SetUp() override {
    reset_application_state();
    reset_window_state();
    set_theme_mode(QStringLiteral("dark"));
  }
  // A switch rebinds the palette for the whole process and sets the
  // application's palette and tooltip sheet: a test that ends in the light
  // palette would otherwise leave it to the tests run after it.
  void TearDown() override {
    set_theme_mode(QStringLiteral("dark"));
    QApplication::setPalette(application_palette_);
    qApp->setStyleSheet(application_sheet_);
  }
  void build(bool with_icons) {
    if (with_icons) {
      ASSERT_TRUE(copy_project_icons(dir.path()));
    }
    build_main_window();
  }
  void click_theme_button(int times) {
    for (int i = 0; i < times; ++i) ui().mode_toggle_button->click();
  }
  ScopedWorkdir dir;
  const QPalette application_palette_ = QApplication::palette();
  const QString application_sheet_ = qApp->styleSheet();
};

struct ThemeWindow : ThemeFixture {
  void SetUp() override {
    ThemeFixture::SetUp();
    build(true);
  }
  // Compresses the loaded audio through the handler and waits for its status.
  void compress_and_wait() {
    compress_audio();
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return ui().file_label->text().startsWith(QString::fromUtf8("Compressé par")); }, 60000))
        << ui().file_label->text().toStdString();
  }
};

TEST(RecoloredSheet, MapsEachColourOnceFromTheOldPaletteToTheNew) {
  // Each colour as a sheet built in dark mode holds it, then after one and two
  // switches. "#E0E0E0" is both the dark text_primary and the light
  // secondary_dark: a colour mapped once must not be mapped again by a later role.
  struct Case {
    const char* start;
    const char* light;
    const char* dark_again;
  };
  const Case cases[] = {
      {"#121212", "#F5F5F5", "#121212"},
      {"#1E1E2E", "#E0E0E0", "#1E1E2E"},
      {"#1A2333", "#FFFFFF", "#1A2333"},
      {"#A4B8FF", "#4A90E2", "#A4B8FF"},
      {"#5A6FB5", "#2A6DB5", "#5A6FB5"},
      {"#E0E0E0", "#242424", "#E0E0E0"},
      {"#B0C4DE", "#686868", "#B0C4DE"},
      {"#00CED1", "#00CED1", "#00CED1"},
      {"#4CAF50", "#4CAF50", "#4CAF50"},
      {"#FFC107", "#FFC107", "#FFC107"},
      {"#FF5252", "#FF5252", "#FF5252"},
      {"#BB86FC", "#BB86FC", "#BB86FC"},
      // Not palette colours, or not written as the palette writes them: never touched.
      {"#7289DA", "#7289DA", "#7289DA"},
      {"#1e1e2e", "#1e1e2e", "#1e1e2e"},
      {"white", "white", "white"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const QString sheet = QStringLiteral("QLabel { background: %1; }").arg(c.start);
    const QString light = recolored_sheet(sheet, DARK_COLORS, LIGHT_COLORS);
    EXPECT_EQ(light, QStringLiteral("QLabel { background: %1; }").arg(c.light));
    EXPECT_EQ(recolored_sheet(light, LIGHT_COLORS, DARK_COLORS),
              QStringLiteral("QLabel { background: %1; }").arg(c.dark_again));
  }

  // A sheet holding every role maps to the other palette exactly, both ways,
  // and to itself when nothing changes.
  QString built_light;
  for (const auto& [key, value] : LIGHT_COLORS) built_light += key + ": " + value + ";\n";
  QString built_dark;
  for (const auto& [key, value] : DARK_COLORS) built_dark += key + ": " + value + ";\n";
  EXPECT_EQ(recolored_sheet(built_light, LIGHT_COLORS, DARK_COLORS), built_dark);
  EXPECT_EQ(recolored_sheet(built_dark, DARK_COLORS, LIGHT_COLORS), built_light);
  EXPECT_EQ(recolored_sheet(built_dark, DARK_COLORS, DARK_COLORS), built_dark);
  // Adjacent colours and a lone hash sign.
  EXPECT_EQ(recolored_sheet("#1E1E2E#E0E0E0 # #", DARK_COLORS, LIGHT_COLORS), "#E0E0E0#242424 # #");
}

TEST_F(ThemeWindow, OneTwoAndThreeSwitches) {
  Ui& u = ui();
  const QPalette toolkit_default = QApplication::palette();
  EXPECT_TRUE(qApp->styleSheet().isEmpty());

  struct Case {
    int clicks;
    const char* mode;
    const ColorMap* colors;
    const char* logo;
    QString symbol;
    // Expected colours in the sheets built at start-up with the dark palette.
    const char* disabled_background;
    const char* disabled_text;
    const char* combo_background;
    const char* combo_text;
    const char* progress_background;  // hidden at this point, recoloured all the same
  };
  const Case cases[] = {
      {1, "light", &LIGHT_COLORS, "icons/path61.svg", QStringLiteral("\u2600"), "#E0E0E0", "#686868",
       "#F5F5F5", "#242424", "#FFFFFF"},
      {2, "dark", &DARK_COLORS, "icons/Logo.svg", QStringLiteral("\U0001F319"), "#1E1E2E", "#B0C4DE",
       "#121212", "#E0E0E0", "#1A2333"},
      {3, "light", &LIGHT_COLORS, "icons/path61.svg", QStringLiteral("\u2600"), "#E0E0E0", "#686868",
       "#F5F5F5", "#242424", "#FFFFFF"},
  };
  int done = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicks);
    click_theme_button(c.clicks - done);
    done = c.clicks;

    EXPECT_EQ(current_mode, c.mode);
    EXPECT_EQ(&COLORS(), c.colors);
    EXPECT_EQ(u.mode_toggle_button->text(), c.symbol);

    auto* svg = qobject_cast<QSvgWidget*>(u.header_logo_label);
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(svg->size(), QSize(120, 60));
    EXPECT_EQ(svg->renderer()->aspectRatioMode(), Qt::KeepAspectRatio);
    EXPECT_EQ(rendering(*svg->renderer()), rendering_of_file(QString::fromLatin1(c.logo)));
    EXPECT_NE(rendering(*svg->renderer()),
              rendering_of_file(header_logo_file(c.clicks % 2 ? "dark" : "light")));

    // The application palette: every one of the twelve roles in every colour group.
    const struct {
      QPalette::ColorRole role;
      const char* key;
    } roles[] = {
        {QPalette::Window, "primary_dark"},     {QPalette::WindowText, "text_primary"},
        {QPalette::Base, "secondary_dark"},     {QPalette::AlternateBase, "panel_bg"},
        {QPalette::ToolTipBase, "accent"},      {QPalette::ToolTipText, "text_primary"},
        {QPalette::Text, "text_primary"},       {QPalette::Button, "panel_bg"},
        {QPalette::ButtonText, "text_primary"}, {QPalette::Link, "accent"},
        {QPalette::Highlight, "accent"},        {QPalette::HighlightedText, "text_primary"},
    };
    const QPalette palette = QApplication::palette();
    for (const auto& r : roles)
      for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(palette.color(group, r.role), QColor(c.colors->value(r.key)));
      }
    // Roles outside the twelve keep the toolkit's defaults.
    EXPECT_EQ(palette.color(QPalette::Shadow), toolkit_default.color(QPalette::Shadow));

    const QString tooltip = qApp->styleSheet();
    EXPECT_EQ(declaration(tooltip, "QToolTip", "background-color"), c.colors->value("panel_bg"));
    EXPECT_EQ(declaration(tooltip, "QToolTip", "color"), c.colors->value("text_primary"));
    EXPECT_EQ(declaration(tooltip, "QToolTip", "border"), "1px solid " + c.colors->value("accent"));
    EXPECT_EQ(declaration(tooltip, "QToolTip", "border-radius"), "4px");
    EXPECT_EQ(declaration(tooltip, "QToolTip", "padding"), "5px");

    ASSERT_FALSE(u.compress_button->isEnabled());
    const QString button = u.compress_button->styleSheet();
    EXPECT_EQ(declaration(button, "QPushButton:disabled", "background"), c.disabled_background);
    EXPECT_EQ(declaration(button, "QPushButton:disabled", "color"), c.disabled_text);
    EXPECT_EQ(declaration(u.file_label->styleSheet(), "", "background"), c.disabled_background);
    EXPECT_EQ(declaration(u.file_label->styleSheet(), "", "color"), c.disabled_text);
    const QString combo = u.compression_combo->styleSheet();
    EXPECT_EQ(declaration(combo, "QComboBox", "background"), c.combo_background);
    EXPECT_EQ(declaration(combo, "QComboBox", "color"), c.combo_text);
    EXPECT_EQ(declaration(combo, "QComboBox QAbstractItemView", "background"), c.combo_background);
    EXPECT_EQ(declaration(combo, "QComboBox QAbstractItemView", "selection-background-color"), "#00CED1");
    ASSERT_TRUE(u.progress_bar->isHidden());
    EXPECT_EQ(declaration(u.progress_bar->styleSheet(), "QProgressBar", "background"), c.progress_background);
  }
}

TEST_F(ThemeWindow, SheetsOutsideTheWindowStayAsBuilt) {
  // Without a parent the dialogs are not descendants of the main window, which is what keeps a
  // switch away from them.
  LoginDialog login(nullptr, &COLORS());
  RegisterDialog registration(nullptr, &COLORS());
  // Each dialog and the widgets it had before the switch (a dialog may add
  // internal widgets of its own later), with their sheets.
  std::vector<std::pair<QWidget*, QString>> before;
  for (QWidget* top : {static_cast<QWidget*>(&login), static_cast<QWidget*>(&registration)}) {
    before.emplace_back(top, top->styleSheet());
    // findChildren descends through all levels, so nested widgets are recorded too. The raw
    // pointers stay usable because both dialogs live until the end of the test.
    for (QWidget* w : top->findChildren<QWidget*>()) before.emplace_back(w, w->styleSheet());
  }
  // Makes sure the sheet holds a colour that a switch would change, here to "#FFFFFF"; otherwise
  // equal sheets would say nothing.
  ASSERT_TRUE(login.styleSheet().contains("#1A2333"));

  click_theme_button(1);
  for (const auto& [widget, sheet] : before) {
    SCOPED_TRACE(widget->metaObject()->className());
    EXPECT_EQ(widget->styleSheet(), sheet);
  }
  // The window itself gets no sheet; its descendants do.
  EXPECT_TRUE(ui().window->styleSheet().isEmpty());
  EXPECT_TRUE(ui().tabs->styleSheet().contains("#FFFFFF"));
}

// The dialogs own their defaults; they must stay the dark palette's values,
// and either palette handed over must reach the sheets whole.
TEST(DialogPalette, DefaultsAreTheDarkPaletteAndEitherPaletteReachesTheSheets) {
  EXPECT_EQ(DIALOG_DEFAULT_COLORS.size(), 7u);
  for (const auto& [role, colour] : DIALOG_DEFAULT_COLORS)
    EXPECT_EQ(colour, DARK_COLORS[role]) << role.toStdString();
  for (const ColorMap* palette : {&DARK_COLORS, &LIGHT_COLORS}) {
    LoginDialog login(nullptr, palette);
    EXPECT_EQ(login.colors, *palette);
    EXPECT_EQ(login.styleSheet(), QStringLiteral("background: %1; color: %2; border-radius: 8px;")
                                      .arg((*palette)["panel_bg"], (*palette)["text_primary"]));
  }
}

TEST_F(ThemeFixture, EverySheetAfterAnyNumberOfSwitchesIsTheSheetBuiltInThatPalette) {
  ASSERT_TRUE(copy_project_icons(dir.path()));
  std::map<QString, std::vector<std::pair<QString, QString>>> fresh;
  for (const char* mode : {"light", "dark"}) {
    set_theme_mode(mode);
    build_main_window();
    fresh[mode] = window_sheets();
  }
  ASSERT_NE(fresh["light"], fresh["dark"]);

  build_main_window();
  int done = 0;
  for (int clicks : {1, 2, 3, 8}) {
    SCOPED_TRACE(clicks);
    click_theme_button(clicks - done);
    done = clicks;
    const auto now = window_sheets();
    const auto& expected = fresh[current_mode];
    ASSERT_EQ(now.size(), expected.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      SCOPED_TRACE(now[i].first.toStdString());
      EXPECT_EQ(now[i], expected[i]);
    }
  }
}

// The window as a new user sees it: started through the whole start-up
// sequence, then rendered at start and after each of three switches. The
// file-detail captions, the status line and a disabled button's text must
// stand out from their backgrounds in the pixels themselves.
TEST(ThemeLook, TextsReadableAtStartAndAfterEachOfThreeSwitches) {
  ScopedWorkdir dir;
  ASSERT_TRUE(copy_project_icons(dir.path()));
  reset_application_state();
  reset_window_state();
  const QString shots = qEnvironmentVariable("VOQ_THEME_SCREENSHOTS");  // where to keep the pictures, if set

  const SequenceRun run = run_sequence({{QStringLiteral("lise"), QStringLiteral("secret"), 1}}, [&] {
    Ui& u = ui();
    u.window->resize(1400, 900);
    ASSERT_FALSE(u.compress_button->isEnabled());
    for (int switches = 0; switches <= 3; ++switches) {
      SCOPED_TRACE(switches);
      if (switches > 0) u.mode_toggle_button->click();
      QCoreApplication::processEvents();
      const QImage shot = u.window->grab().toImage();
      if (!shots.isEmpty()) shot.save(QStringLiteral("%1/window-%2-switches.png").arg(shots).arg(switches));

      // The window around the cards is as dark or as light as the cards.
      EXPECT_EQ(QColor(shot.pixel(3, shot.height() - 3)).name(), COLORS()["primary_dark"].toLower());

      struct Area {
        QString name;
        QRect rect;
      };
      std::vector<Area> areas;
      for (int row = 0; row < 4; ++row) {
        auto* caption = qobject_cast<QLabel*>(u.file_details_layout->itemAtPosition(row, 0)->widget());
        ASSERT_NE(caption, nullptr);
        areas.push_back({caption->text(), area_of(caption)});
      }
      // Inside the rounded corners.
      areas.push_back({u.file_label->text(), area_of(u.file_label, 4)});
      // The right half of the disabled button: its text, clear of the icon on the left.
      QRect button = area_of(u.compress_button, 6);
      button.setLeft(button.center().x());
      areas.push_back({u.compress_button->text(), button});

      for (const Area& a : areas) {
        SCOPED_TRACE(a.name.toStdString());
        ASSERT_TRUE(shot.rect().contains(a.rect));
        const Reading r = read_text(shot, a.rect);
        EXPECT_GE(r.ratio, 3.0) << r.ink.name().toStdString() << " on " << r.background.name().toStdString();
      }
    }
  });
  ASSERT_TRUE(run.window_shown);
}

// A highlight that ends after one or more switches puts back the widget's own
// sheet as the palette now in force has it, not the text it kept at its start.
TEST_F(ThemeWindow, HighlightEndingAfterASwitchRestoresTheSheetOfTheThemeInForce) {
  Ui& u = ui();
  struct Case {
    const char* name;
    QWidget* widget;
    std::function<QString()> built_now;  // the widget's sheet as built in the current palette
    int switches;
    bool again_after_the_switches;  // a second, overlapping highlight
  };
  const auto card_sheet = [] { return InfoCard(QString()).styleSheet(); };
  const auto button_sheet = [] { return StyledButton(QString()).styleSheet(); };
  const Case cases[] = {
      {"file card, one switch", u.file_info_card, card_sheet, 1, false},
      {"file card, two switches", u.file_info_card, card_sheet, 2, false},
      {"file card, overlapping highlights around a switch", u.file_info_card, card_sheet, 1, true},
      {"play button, one switch", u.play_original_button, button_sheet, 1, false},
      {"play button, three switches and a second highlight", u.play_original_button, button_sheet, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString own_before = c.widget->styleSheet();
    highlight_widget(c.widget);
    click_theme_button(c.switches);
    if (c.again_after_the_switches) highlight_widget(c.widget);
    // The highlight is still in force, recoloured with the rest.
    EXPECT_TRUE(c.widget->styleSheet().contains("border: 2px solid #BB86FC;"));
    EXPECT_TRUE(c.widget->styleSheet().contains(c.built_now()));

    for (QTimer* restore : c.widget->findChildren<QTimer*>(kHighlightRestoreTimer)) restore->start(0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return c.widget->findChildren<QTimer*>(kHighlightRestoreTimer).isEmpty(); }));
    EXPECT_EQ(c.widget->styleSheet(), c.built_now());
    if (c.switches % 2) {
      EXPECT_NE(c.widget->styleSheet(), own_before);
    }
    click_theme_button(c.switches % 2);  // back to dark for the next case
  }
}

TEST_F(ThemeFixture, TextLogoIsLeftAloneAndTheSwitchCompletes) {
  build(false);
  Ui& u = ui();
  ASSERT_TRUE(u.header_logo_fallback);
  auto* label = qobject_cast<QLabel*>(u.header_logo_label);
  ASSERT_NE(label, nullptr);
  const QSize size_before = label->sizeHint();

  click_theme_button(1);
  EXPECT_EQ(current_mode, "light");
  EXPECT_EQ(u.mode_toggle_button->text(), QStringLiteral("\u2600"));
  EXPECT_EQ(u.header_logo_label, label);
  EXPECT_EQ(label->text(), "Logo");
  EXPECT_EQ(label->sizeHint(), size_before);
  EXPECT_NE(label->maximumSize(), QSize(120, 60));
  EXPECT_EQ(declaration(label->styleSheet(), "", "color"), "#00CED1");
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#F5F5F5"));
  EXPECT_EQ(declaration(u.file_label->styleSheet(), "", "background"), "#E0E0E0");

  click_theme_button(1);
  EXPECT_EQ(current_mode, "dark");
  EXPECT_EQ(u.mode_toggle_button->text(), QStringLiteral("\U0001F319"));
}

TEST_F(ThemeWindow, NoPlotWithoutLoadedAudio) {
  // The reconstructed file exists, so a missing plot can be due to the audio alone.
  tone()->export_file(app_state().reconstructed_file);
  struct Case {
    const char* name;
    std::shared_ptr<const AudioSegment> audio;
  };
  const Case cases[] = {
      {"absent", nullptr},
      {"shorter than a millisecond", tone(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_state().audio.store(c.audio);
    // The first case switches to light and the second back to dark, so neither direction draws a
    // plot.
    click_theme_button(1);
    EXPECT_TRUE(ui().window->_canvases.isEmpty());
    EXPECT_EQ(ui().waveform_preview_layout->count(), 0);
    EXPECT_EQ(ui().visualization_layout->count(), 0);
  }
}

TEST_F(ThemeWindow, PlotsRedrawnInTheNewPalette) {
  Ui& u = ui();
  app_state().audio.store(tone());

  // Audio but no reconstruction yet: the preview only.
  click_theme_button(1);
  ASSERT_EQ(u.window->_canvases.size(), 1);
  EXPECT_EQ(u.waveform_preview_layout->count(), 1);
  EXPECT_EQ(u.visualization_layout->count(), 0);

  // A "reconstructed.wav" that no compression of this audio made in this run
  // (another file's, or an earlier run's) is never drawn against it.
  tone(4000)->export_file(app_state().reconstructed_file);
  click_theme_button(1);
  ASSERT_EQ(u.window->_canvases.size(), 2);
  EXPECT_EQ(u.visualization_layout->count(), 0);

  // A compression of the loaded audio: from then on the comparison follows.
  app_state().compressed_file.store(QStringLiteral("theme.voq"));
  ASSERT_NO_FATAL_FAILURE(compress_and_wait());
  ASSERT_EQ(u.visualization_layout->count(), 2);
  struct Case {
    const char* mode;
    const char* panel;
    const char* title;
  };
  const Case cases[] = {{"light", "#FFFFFF", "#242424"}, {"dark", "#1A2333", "#E0E0E0"}};
  qsizetype canvases = u.window->_canvases.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    click_theme_button(1);
    ASSERT_EQ(current_mode, c.mode);
    ASSERT_EQ(u.window->_canvases.size(), canvases + 3);
    canvases = u.window->_canvases.size();
    // The page holds the three new canvases only.
    ASSERT_EQ(u.waveform_preview_layout->count(), 1);
    ASSERT_EQ(u.visualization_layout->count(), 2);
    FigureCanvas* const drawn[] = {
        qobject_cast<FigureCanvas*>(u.waveform_preview_layout->itemAt(0)->widget()),
        qobject_cast<FigureCanvas*>(u.visualization_layout->itemAtPosition(0, 0)->widget()),
        qobject_cast<FigureCanvas*>(u.visualization_layout->itemAtPosition(1, 0)->widget()),
    };
    for (qsizetype i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      ASSERT_NE(drawn[i], nullptr);
      EXPECT_EQ(u.window->_canvases[canvases - 3 + i].data(), drawn[i]);
      EXPECT_EQ(drawn[i]->figure_background(), QColor(c.panel));
      EXPECT_EQ(drawn[i]->title()->textColor(), QColor(c.title));
    }
    // The reconstruction is decoded from the file: its last partial frame is missing.
    bool found_original = false;
    bool found_rebuilt = false;
    const QCPRange original = drawn[1]->line()->getKeyRange(found_original);
    const QCPRange rebuilt = drawn[2]->line()->getKeyRange(found_rebuilt);
    ASSERT_TRUE(found_original && found_rebuilt);
    EXPECT_LT(rebuilt.upper, original.upper);
  }
}

// The points a canvas's line holds.
PlotLine drawn_line(QWidget* canvas) {
  const QCPGraph* line = qobject_cast<FigureCanvas*>(canvas)->line();
  PlotLine out;
  for (int i = 0; i < line->dataCount(); ++i) {
    out.x.push_back(line->dataMainKey(i));
    out.y.push_back(line->dataMainValue(i));
  }
  return out;
}

// After a compression, a switch draws the reconstruction decoded at the
// compression's end again while "reconstructed.wav" is still the file it
// wrote (same size and modification time), without decoding it anew; a file
// rewritten since is decoded again, and a removed one is not drawn.
TEST_F(ThemeWindow, SwitchRedrawsTheCompressionsReconstructionWhileItsFileIsUnchanged) {
  Ui& u = ui();
  app_state().audio.store(tone());
  app_state().compressed_file.store(QStringLiteral("theme.voq"));
  ASSERT_NO_FATAL_FAILURE(compress_and_wait());
  ASSERT_EQ(u.visualization_layout->count(), 2);
  const PlotLine compressed = drawn_line(u.visualization_layout->itemAtPosition(1, 0)->widget());

  // Other samples in a file of the very same size: the reconstruction negated.
  const QString path = app_state().reconstructed_file;
  const std::filesystem::path file = QFileInfo(path).filesystemFilePath();
  const auto written = std::filesystem::last_write_time(file);
  const auto size = std::filesystem::file_size(file);
  const AudioSegment decoded = AudioSegment::from_file(path);
  std::vector<std::uint8_t> negated = decoded.raw_data();
  for (std::size_t i = 0; i + 1 < negated.size(); i += 2) {
    const auto v = static_cast<std::int16_t>(negated[i] | (negated[i + 1] << 8));
    const auto n = static_cast<std::int16_t>(v == INT16_MIN ? INT16_MAX : -v);
    negated[i] = static_cast<std::uint8_t>(n & 0xFF);
    negated[i + 1] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
  }
  const AudioSegment other(std::move(negated), decoded.frame_rate(), decoded.sample_width(),
                           decoded.channels());
  const PlotLine other_line = reduce_segment(other, 0, plot_columns()).whole;
  ASSERT_NE(other_line, compressed);

  enum class Drawn { Compression, File, Nothing };
  struct Case {
    const char* name;
    std::function<void()> change;
    Drawn drawn;
  };
  const Case cases[] = {
      {"unchanged", [] {}, Drawn::Compression},
      {"other samples, same size and time",
       [&] {
         other.export_file(path);
         ASSERT_EQ(std::filesystem::file_size(file), size);
         std::filesystem::last_write_time(file, written);
       },
       Drawn::Compression},
      {"rewritten later", [&] { std::filesystem::last_write_time(file, written + std::chrono::seconds(2)); },
       Drawn::File},
      {"removed", [&] { ASSERT_TRUE(QFile::remove(path)); }, Drawn::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    QWidget* const before = u.visualization_layout->itemAtPosition(1, 0)->widget();
    click_theme_button(1);
    ASSERT_EQ(u.visualization_layout->count(), 2);
    QWidget* const after = u.visualization_layout->itemAtPosition(1, 0)->widget();
    switch (c.drawn) {
      case Drawn::Compression:
        EXPECT_NE(after, before);
        EXPECT_TRUE(drawn_line(after) == compressed);
        break;
      case Drawn::File:
        EXPECT_NE(after, before);
        EXPECT_TRUE(drawn_line(after) == other_line);
        break;
      case Drawn::Nothing:
        EXPECT_EQ(after, before);
        break;
    }
  }
}

// What the style sheets and the palettes leave on a widget.
struct WidgetLook {
  QString sheet;
  QStringList palette;  // every role of every group, with the palette's resolve mask
  QString font;
  QRect geometry;
  QSize minimum, maximum, hint;
  bool styled, set_palette, set_font;
  bool operator==(const WidgetLook&) const = default;
};

WidgetLook look_of(const QWidget* w) {
  WidgetLook look;
  look.sheet = w->styleSheet();
  const QPalette p = w->palette();
  look.palette << QString::number(p.resolveMask());
  for (int g = 0; g < QPalette::NColorGroups; ++g)
    for (int r = 0; r < QPalette::NColorRoles; ++r)
      look.palette << p.brush(static_cast<QPalette::ColorGroup>(g), static_cast<QPalette::ColorRole>(r))
                          .color()
                          .name(QColor::HexArgb);
  look.font = w->font().toString() + QLatin1Char('/') + QString::number(w->font().resolveMask());
  look.geometry = w->geometry();
  look.minimum = w->minimumSize();
  look.maximum = w->maximumSize();
  look.hint = w->sizeHint();
  look.styled = w->testAttribute(Qt::WA_StyleSheet);
  look.set_palette = w->testAttribute(Qt::WA_SetPalette);
  look.set_font = w->testAttribute(Qt::WA_SetFont);
  return look;
}

std::map<const QWidget*, WidgetLook> looks() {
  std::map<const QWidget*, WidgetLook> out;
  for (const QWidget* w : QApplication::allWidgets()) out.emplace(w, look_of(w));
  return out;
}

// A switch leaves every widget of the process, on either page, as polishing
// all of them again with the sheets in force leaves it: the polishing that
// the switch spares changes nothing.
TEST_F(ThemeWindow, EachSwitchLeavesEveryWidgetAsAFullPolishDoes) {
  Ui& u = ui();
  u.window->resize(1400, 900);
  u.window->show();
  app_state().audio.store(tone());
  plot_original_waveform();
  QCoreApplication::processEvents();
  for (int round = 1; round <= 4; ++round) {
    for (const int page : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", page " << page);
      u.tabs->setCurrentIndex(page);
      QCoreApplication::processEvents();
      click_theme_button(1);
      QCoreApplication::processEvents();
      const std::map<const QWidget*, WidgetLook> switched = looks();
      const QImage shot = u.window->grab().toImage();

      qApp->setStyleSheet(qApp->styleSheet());  // every polished widget polished again
      QCoreApplication::processEvents();
      const std::map<const QWidget*, WidgetLook> polished = looks();
      ASSERT_EQ(switched.size(), polished.size());
      for (const auto& [widget, look] : switched) {
        SCOPED_TRACE(widget->metaObject()->className());
        ASSERT_EQ(polished.count(widget), 1u);
        EXPECT_TRUE(look == polished.at(widget)) << look.sheet.toStdString();
      }
      EXPECT_TRUE(shot == u.window->grab().toImage());
      click_theme_button(1);  // back, so that each page meets both palettes
    }
  }
}

}  // namespace
