// The custom widgets and effects on their own, without the main window.

#include "app/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "app/drop_shadow.h"
#include "app/droparea.h"
#include "app/effects.h"
#include "app/helpdialog.h"
#include "app/palette.h"
#include "app/sheets.h"
#include "app/splash.h"
#include "app/window_state.h"
#include "codec/appstate.h"
#include "support/workdir.h"

namespace {

// Collects the toolkit's warnings while alive (a sheet that does not parse is
// reported as one).
class WarningCatcher {
 public:
  // The handler is swapped before the list is cleared, and a nested catcher would empty the list
  // of the outer one, since both share it. Construct one directly before the code to be checked,
  // so that earlier messages do not count.
  WarningCatcher() {
    previous_ = qInstallMessageHandler(&WarningCatcher::handle);
    messages().clear();
  }
  // Puts back the handler found at construction, so nested catchers have to end in the reverse
  // order of their creation; scoped locals give that.
  ~WarningCatcher() { qInstallMessageHandler(previous_); }
  // The message handler is a plain function pointer with no object behind it, so the list is
  // static and shared by all catchers. It outlives them, and its content stays until the next
  // construction clears it.
  static QStringList& messages() {
    static QStringList list;
    return list;
  }

 private:
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Warnings and worse are collected and not passed on to the previous handler, so a test has to
    // print the list itself if it wants the text in its failure message.
    if (type != QtDebugMsg && type != QtInfoMsg) messages() << text;
  }
  QtMessageHandler previous_ = nullptr;
};

// A brace pair is a placeholder when it encloses a role name: {accent} becomes #00CED1 while the
// braces around the rule body stay. Without a second argument the dark colours apply. An unknown
// role throws, so a misspelt one cannot slip into a sheet unnoticed.
TEST(WithColors, FillsRolesAndLeavesRuleBracesAlone) {
  EXPECT_EQ(with_colors("QPushButton { background: {accent}; color: {text_primary}; }"),
            "QPushButton { background: #00CED1; color: #E0E0E0; }");
  EXPECT_EQ(with_colors("color: {text_secondary};", LIGHT_COLORS), "color: #686868;");
  EXPECT_THROW(with_colors("color: {no_such_role};"), std::out_of_range);
}

TEST(StyledButton, SheetFontShadowAndIcon) {
  ScopedWorkdir dir;
  QImage picture(32, 32, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  // The cases load this file by the same relative name, so it has to be on disk before the first
  // button is built; ASSERT stops here if it could not be written.
  ASSERT_TRUE(picture.save("pic.png"));

  struct Case {
    const char* name;
    QString icon_path;
    bool has_icon;
    QSize icon_size;
  };
  // Read from a plain button instead of written as a number, because the default icon size depends
  // on the platform style.
  const QSize default_size = QPushButton().iconSize();
  const Case cases[] = {
      {"no icon", QString(), false, default_size},
      {"readable icon", "pic.png", true, QSize(18, 18)},
      {"missing icon", "nothing/here.png", false, QSize(18, 18)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StyledButton button("Compresser", c.icon_path);
    EXPECT_EQ(button.text(), "Compresser");
    // The path decides the size, the file decides the icon: with no path the default size stays,
    // while an unreadable path still sets 18 x 18 but leaves the icon null. The size therefore
    // does not tell whether a picture was loaded.
    EXPECT_EQ(!button.icon().isNull(), c.has_icon);
    EXPECT_EQ(button.iconSize(), c.icon_size);
    EXPECT_EQ(button.font().family(), "Roboto");
    EXPECT_EQ(button.font().pointSize(), 11);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    ASSERT_NE(button.graphicsEffect(), nullptr);
    const QString sheet = button.styleSheet();
    for (const char* colour : {"#121212", "#E0E0E0", "#00CED1", "#5A6FB5", "#1E1E2E", "#B0C4DE"})
      EXPECT_TRUE(sheet.contains(colour)) << colour;
    EXPECT_TRUE(sheet.contains("QPushButton:disabled { background: #1E1E2E; color: #B0C4DE; }"));
  }
}

TEST(InfoCard, TitleAndContentInOrder) {
  InfoCard card("Statistiques de compression");
  EXPECT_EQ(card.frameShape(), QFrame::StyledPanel);
  EXPECT_EQ(card.styleSheet(), "background: #1A2333; border-radius: 8px;");
  EXPECT_EQ(card.title_label()->text(), "Statistiques de compression");
  EXPECT_TRUE(card.title_label()->styleSheet().contains("color: #00CED1;"));
  EXPECT_TRUE(card.title_label()->styleSheet().contains("border-bottom: 1px solid #5A6FB5;"));
  EXPECT_EQ(card.content_layout->spacing(), 5);

  auto* first = new QLabel("a");
  auto* inner = new QVBoxLayout;
  // Both objects are created without a parent and handed over here. The layout reparents the label
  // to the card, as the last check of this test shows, so the card deletes it and the test must
  // not.
  card.add_widget(first);
  card.add_layout(inner);
  ASSERT_EQ(card.content_layout->count(), 2);
  EXPECT_EQ(card.content_layout->itemAt(0)->widget(), first);
  EXPECT_EQ(card.content_layout->itemAt(1)->layout(), inner);
  EXPECT_EQ(first->parentWidget(), &card);
}

// A rounded card with a line of text on a plain background, its shadow given.
struct ShadowScene {
  // Builds the same picture around whichever effect is passed in. The card takes ownership of the
  // effect, so callers pass a fresh one for each scene and keep no duty to delete it.
  explicit ShadowScene(QGraphicsDropShadowEffect* shadow) {
    backdrop.resize(320, 220);
    backdrop.setStyleSheet("background: #121212;");
    card = new QFrame(&backdrop);
    card->setGeometry(30, 30, 220, 130);
    card->setStyleSheet("QFrame { background: #1A2333; border-radius: 8px; }");
    text = new QLabel("Statistiques", card);
    text->setGeometry(10, 10, 200, 30);
    text->setStyleSheet("color: #E0E0E0;");
    shadow->setParent(card);
    card->setGraphicsEffect(shadow);
  }
  // Owns the card, and through it the label and the effect, by Qt parentage. The two pointers
  // below are plain views that stay valid as long as the scene does.
  QWidget backdrop;
  QFrame* card = nullptr;
  QLabel* text = nullptr;
};

// The kept shadow is drawn only while the card's outline and the shadow's
// settings are those it was made from; each change below either keeps the
// outline (text, colours, a child repainted) or changes it, in turn.
TEST(DropShadow, DrawsWhatTheToolkitsShadowDrawsThroughEachChange) {
  struct Step {
    const char* name;
    std::function<void(ShadowScene&)> apply;
  };
  // The steps build on each other and their order matters: the card enlarged to 260 x 170 keeps
  // that size until the last step shrinks it again. That last step restores size, sheet and shadow
  // settings together, so a shadow kept from a state in between would show up as a difference.
  const Step steps[] = {
      {"first paint", [](ShadowScene&) {}},
      {"same again", [](ShadowScene&) {}},
      {"new text", [](ShadowScene& s) { s.text->setText("Signal Reconstruit"); }},
      {"new colours",
       [](ShadowScene& s) {
         s.card->setStyleSheet("QFrame { background: #FFFFFF; border-radius: 8px; }");
         s.text->setStyleSheet("color: #242424;");
       }},
      {"larger card", [](ShadowScene& s) { s.card->resize(260, 170); }},
      {"square corners", [](ShadowScene& s) { s.card->setStyleSheet("QFrame { background: #FFFFFF; }"); }},
      {"half-transparent card",
       [](ShadowScene& s) { s.card->setStyleSheet("QFrame { background: rgba(255, 255, 255, 120); }"); }},
      {"wider blur",
       [](ShadowScene& s) {
         // graphicsEffect() returns the general base type. The cast works for both scenes because
         // DropShadow derives from the toolkit's shadow class, so one step can drive either.
         qobject_cast<QGraphicsDropShadowEffect*>(s.card->graphicsEffect())->setBlurRadius(25);
       }},
      {"other offset",
       [](ShadowScene& s) {
         qobject_cast<QGraphicsDropShadowEffect*>(s.card->graphicsEffect())->setOffset(4, -3);
       }},
      {"other colour",
       [](ShadowScene& s) {
         qobject_cast<QGraphicsDropShadowEffect*>(s.card->graphicsEffect())->setColor(QColor(200, 0, 0, 150));
       }},
      {"no blur, no offset",
       [](ShadowScene& s) {
         auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(s.card->graphicsEffect());
         shadow->setBlurRadius(0);
         shadow->setOffset(0, 0);
       }},
      {"back to the first look",
       [](ShadowScene& s) {
         auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(s.card->graphicsEffect());
         shadow->setBlurRadius(15);
         shadow->setOffset(0, 3);
         shadow->setColor(QColor(0, 0, 0, 60));
         s.card->resize(220, 130);
         s.card->setStyleSheet("QFrame { background: #1A2333; border-radius: 8px; }");
       }},
  };
  // Gives both effects the same starting values and returns the pointer, so that it can be used
  // inside the constructor call. The last step sets these values again by hand; change both places
  // together.
  const auto settings = [](QGraphicsDropShadowEffect* shadow) {
    shadow->setBlurRadius(15);
    shadow->setColor(QColor(0, 0, 0, 60));
    shadow->setOffset(0, 3);
    return shadow;
  };
  // The reference picture comes from the toolkit's own effect at run time and not from a stored
  // image, so the test does not depend on fonts or style of the machine.
  ShadowScene toolkit(settings(new QGraphicsDropShadowEffect));
  ShadowScene kept(settings(new DropShadow));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.apply(toolkit);
    step.apply(kept);
    // grab() paints the backdrop with its children into a pixmap, no visible window needed. Taking
    // the backdrop and not the card matters, because the shadow falls outside the card's
    // rectangle.
    const QImage expected = toolkit.backdrop.grab().toImage();
    const QImage drawn = kept.backdrop.grab().toImage();
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected);
    // The shadow is there at all: just below the card the backdrop is darkened.
    const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(toolkit.card->graphicsEffect());
    // Guards against both scenes agreeing merely because neither draws a shadow. For the first
    // look the card spans y 30 to 159, so the pixel read is (130, 161); for the larger card it is
    // y 201, still inside the 220 high backdrop. Steps with an offset of -3 or 0 are skipped, as
    // nothing need darken below the card then.
    if (shadow->blurRadius() > 0 && shadow->yOffset() > 0) {
      EXPECT_NE(expected.pixel(toolkit.card->x() + 100, toolkit.card->geometry().bottom() + 2),
                QColor("#121212").rgb());
    }
  }
}

TEST(EnhancedProgressBar, ProgressTexts) {
  EnhancedProgressBar bar;
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 100);
  EXPECT_EQ(bar.text(), "0% - Ready");
  EXPECT_EQ(bar.minimumHeight(), 22);

  struct Case {
    int value;
    QString message;
    QString shown;
  };
  const Case cases[] = {
      {0, "Début de la compression...", "0% - Début de la compression..."},
      {10, "", "10%"},
      {30, "Chargement du fichier audio...", "30% - Chargement du fichier audio..."},
      {100, "", "100%"},
  };
  // One bar goes through the cases in order, so the second also shows that an empty message drops
  // the text of the first: after \"0% - Début de la compression...\" the bar reads \"10%\", with
  // no dash left over.
  for (const Case& c : cases) {
    bar.update_progress(c.value, c.message);
    EXPECT_EQ(bar.value(), c.value);
    EXPECT_EQ(bar.text(), c.shown);
  }
  bar.setValue(50);  // the text was fixed as the format and stays
  EXPECT_EQ(bar.text(), "100%");
}

// A drop area whose loads are recorded instead of started.
struct DropFixture : ::testing::Test {
  // Both states are shared by the whole process, so they are reset before each test of the
  // fixture. The recorder has to be in place before a drop, since start_load is what an accepted
  // file triggers.
  void SetUp() override {
    reset_application_state();
    reset_window_state();
    area.start_load = [this](const QString& path) { loads << path; };
  }
  // A string containing :// is taken as a complete URL, anything else as a local path. The events
  // hold just a pointer to the data, so the caller keeps the returned object alive until they have
  // been delivered.
  static std::unique_ptr<QMimeData> urls(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const QString& p : paths) list << (p.contains("://") ? QUrl(p) : QUrl::fromLocalFile(p));
    data->setUrls(list);
    return data;
  }
  // Delivers the event directly and synchronously, so its effect on the look can be checked as
  // soon as this returns. The result is whether the area accepted the drag.
  bool drag_enter(const QMimeData* data) {
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&area, &event);
    return event.isAccepted();
  }
  void drop(const QMimeData* data) {
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&area, &event);
  }
  // Tells the look by its border: dashed #00CED1 at rest, #BB86FC while a drag is over the area.
  // The colour is that of the dark palette, so use it in tests that run with that theme.
  bool looks_normal() const { return area.styleSheet().contains("border: 2px dashed #00CED1;"); }

  DropArea area;
  QStringList loads;
};

TEST_F(DropFixture, StartsInTheNormalLook) {
  EXPECT_EQ(area.text(), "Déposez le fichier audio ici");
  EXPECT_EQ(area.alignment(), Qt::AlignCenter);
  EXPECT_TRUE(area.acceptDrops());
  EXPECT_EQ(area.minimumHeight(), 100);
  EXPECT_EQ(area.styleSheet(),
            "border: 2px dashed #00CED1; border-radius: 8px; padding: 20px; background: #1A2333; "
            "color: #B0C4DE; font-size: 15px;");
}

// Acceptance depends on the data carrying URLs, not on its content: plain text that reads like an
// audio path is refused and leaves the look alone. Leaving the area undoes the drag-over look.
TEST_F(DropFixture, DragOverLookFollowsUrlsOnly) {
  QMimeData text;
  text.setText("/tmp/song.wav");
  EXPECT_FALSE(drag_enter(&text));
  EXPECT_TRUE(looks_normal());

  const auto files = urls({"/tmp/song.wav"});
  EXPECT_TRUE(drag_enter(files.get()));
  EXPECT_TRUE(area.styleSheet().contains("border: 2px dashed #BB86FC;"));
  EXPECT_TRUE(area.styleSheet().contains("background: #1E1E2E;"));

  QDragLeaveEvent leave;
  QApplication::sendEvent(&area, &leave);
  EXPECT_TRUE(looks_normal());
}

TEST_F(DropFixture, DropStoresFirstPathAndLoadsAcceptedExtensions) {
  struct Case {
    const char* name;
    QStringList dropped;
    QString stored;
    QStringList loaded;
  };
  // The path is stored first and the extension judged afterwards, ignoring case, so an .aiff file
  // ends up stored but not loaded. Only the first URL counts: e.aiff followed by f.wav loads
  // nothing. A URL that is not a local file gives an empty path, which is stored too.
  const Case cases[] = {
      {"lower-case wav", {"/music/a.wav"}, "/music/a.wav", {"/music/a.wav"}},
      {"upper-case mp3 keeps its case", {"/music/Song.MP3"}, "/music/Song.MP3", {"/music/Song.MP3"}},
      {"mixed-case flac", {"/music/b.FlAc"}, "/music/b.FlAc", {"/music/b.FlAc"}},
      {"ogg", {"/music/c.ogg"}, "/music/c.ogg", {"/music/c.ogg"}},
      {"other extension is stored, not loaded", {"/music/d.aiff"}, "/music/d.aiff", {}},
      {"extension only as part of a folder", {"/music.wav/readme"}, "/music.wav/readme", {}},
      {"only the first of two files", {"/music/e.aiff", "/music/f.wav"}, "/music/e.aiff", {}},
      {"first of two accepted files", {"/music/g.ogg", "/music/h.wav"}, "/music/g.ogg", {"/music/g.ogg"}},
      {"a URL that is no local file", {"https://example.org/i.mp3"}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loads.clear();
    // A marker unlike any expected value, so that a drop that stores an empty path can be told
    // from one that stores nothing.
    window_state().file_path.store("untouched");
    const auto data = urls(c.dropped);
    // Also brings the drag-over look into force, without which the check for the normal look after
    // the drop would prove nothing.
    ASSERT_TRUE(drag_enter(data.get()));
    drop(data.get());
    EXPECT_EQ(window_state().file_path.load(), c.stored);
    EXPECT_EQ(loads, c.loaded);
    EXPECT_TRUE(looks_normal());
  }
}

TEST_F(DropFixture, DropWithoutUrlsChangesNothing) {
  const auto files = urls({"/tmp/x.wav"});
  ASSERT_TRUE(drag_enter(files.get()));  // drag-over look in force
  window_state().file_path.store("before");
  QMimeData text;
  text.setText("file:///tmp/x.wav");
  drop(&text);
  EXPECT_EQ(window_state().file_path.load(), "before");
  EXPECT_TRUE(loads.isEmpty());
  // Even the drag-over look stays, because a drop without URLs leaves the area as it was;
  // resetting takes a drag leave or a drop with URLs.
  EXPECT_FALSE(looks_normal());
}

// The exception has to be caught inside the drop handler, since Qt does not support exceptions
// passing through its event delivery.
TEST_F(DropFixture, AFailingLoadEndsTheDropQuietly) {
  area.start_load = [](const QString&) { throw std::runtime_error("cannot start"); };
  const auto data = urls({"/music/a.wav"});
  ASSERT_TRUE(drag_enter(data.get()));
  EXPECT_NO_THROW(drop(data.get()));
  EXPECT_EQ(window_state().file_path.load(), "/music/a.wav");  // the step before the failure stays done
}

TEST(DropArea, LookFollowsThePaletteAtEachDrag) {
  DropArea area;
  area.start_load = [](const QString&) {};
  // Switched after the area was built, so the light colours checked below can only come from a
  // palette read at the drag itself.
  set_theme_mode("light");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/a.wav")});
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&area, &enter);
  EXPECT_TRUE(area.styleSheet().contains("background: #E0E0E0;"));
  EXPECT_TRUE(area.styleSheet().contains("color: #242424;"));
  // The theme is shared by the whole process and other tests compare dark colours. The checks
  // above are EXPECT and not ASSERT, so a failure does not skip this line.
  set_theme_mode("dark");
}

// The timers that will end the highlights of `widget`, oldest first.
QList<QTimer*> restore_timers(QWidget* widget) {
  // Restricted to direct children, so a highlight pending on a nested widget is not counted for
  // its parent. The order follows creation, which callers use to match timers to calls.
  return widget->findChildren<QTimer*>(kHighlightRestoreTimer, Qt::FindDirectChildrenOnly);
}

// Fires `restore` now instead of after its delay; true once it has run and
// gone (it deletes itself when it fires).
[[nodiscard]] bool fire_now(QTimer* restore) {
  // The guarded pointer turns null when the timer is deleted, which is the sign waited for.
  // start(0) also overwrites the interval, so read the interval before calling this. A timer that
  // does not go within the default wait gives false.
  QPointer<QTimer> timer(restore);
  restore->start(0);
  return QTest::qWaitFor([&] { return timer.isNull(); });
}

// Ends every highlight of `widget` now instead of after its delay; true once
// every restore has run.
[[nodiscard]] bool end_highlights_now(QWidget* widget) {
  // The list is a copy and the timers run only once the wait below enters the event loop, so none
  // of its pointers goes stale during the loop.
  for (QTimer* restore : restore_timers(widget)) restore->start(0);
  return QTest::qWaitFor([&] { return restore_timers(widget).isEmpty(); });
}

// The highlight lasts its duration and a second more: one pending single-shot
// restore, due 1500 ms after a highlight of the default 500 ms.
void expect_one_pending_restore(QWidget* widget) {
  const QList<QTimer*> timers = restore_timers(widget);
  // In a helper ASSERT leaves just the helper, and the calling test goes on; here it protects the
  // access to timers[0].
  ASSERT_EQ(timers.size(), 1);
  EXPECT_TRUE(timers[0]->isActive());
  EXPECT_TRUE(timers[0]->isSingleShot());
  EXPECT_EQ(timers[0]->interval(), 1500);
}

TEST(HighlightWidget, MergesAndRestoresTheOriginalSheet) {
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
    QString expected_rule;  // where the added declarations must go: a rule for the widget alone
  };
  // Bare declarations and selector rules cannot stand side by side in one sheet, so bare ones are
  // wrapped in \"* { }\" before the highlight rule is appended. A sheet that already has rules is
  // kept as it is, and without a sheet the rule stands alone. The selector combines the widget's
  // class name with a property that marks the highlighted widget.
  const Case cases[] = {
      {"bare declarations",
       [] {
         auto* w = new QLabel("x");
         w->setStyleSheet("color: #B0C4DE; font-size: 12px;");
         return w;
       },
       "* { color: #B0C4DE; font-size: 12px; }\nQLabel[voqHighlighted=\"true\"] {"},
      {"selector rules", [] { return new StyledButton("Play Original"); },
       "\nStyledButton[voqHighlighted=\"true\"] {"},
      {"no sheet at all", [] { return new QLabel("y"); }, "QLabel[voqHighlighted=\"true\"] {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> widget(c.make());
    widget->resize(120, 40);
    const QString original = widget->styleSheet();

    // Created inside the loop, so each case starts with an empty list and warnings of one case
    // cannot fail the next.
    WarningCatcher warnings;
    highlight_widget(widget.get());
    const QString merged = widget->styleSheet();
    EXPECT_EQ(widget->property("originalStyle").toString(), original);
    EXPECT_TRUE(merged.contains(original));
    EXPECT_TRUE(merged.contains("border: 2px solid #BB86FC;"));
    EXPECT_TRUE(merged.contains("background-color: rgba(187, 134, 252, 0.15);"));
    EXPECT_TRUE(merged.endsWith(c.expected_rule + highlight_text() + "}")) << merged.toStdString();
    widget->grab();  // polishes with the merged sheet: a sheet that does not parse warns here
    EXPECT_TRUE(WarningCatcher::messages().isEmpty()) << WarningCatcher::messages().join('\n').toStdString();

    expect_one_pending_restore(widget.get());
    // Runs what is already queued. The restore is due after 1500 ms, so a sheet that changes here
    // was reset by something other than its timer.
    QCoreApplication::processEvents();
    EXPECT_EQ(widget->styleSheet(), merged) << "restored before its timer fired";
    ASSERT_TRUE(end_highlights_now(widget.get()));
    EXPECT_EQ(widget->styleSheet(), original);
  }
}

TEST(HighlightWidget, RestoresTheTextReadAtTheStartAndSurvivesItsWidget) {
  QLabel label;
  label.setStyleSheet("color: #E0E0E0;");
  highlight_widget(&label);
  label.setStyleSheet("color: #FF5252;");  // restyled meanwhile: the restore still wins
  ASSERT_TRUE(end_highlights_now(&label));
  EXPECT_EQ(label.styleSheet(), QString("color: #E0E0E0;"));

  // Neither the timer nor the animations may touch the deleted widget: they
  // go with it.
  auto* doomed = new QLabel("gone");
  highlight_widget(doomed);
  pulse_effect(doomed);
  const QPointer<QTimer> restore = doomed->findChild<QTimer*>(kHighlightRestoreTimer);
  const QPointer<QSequentialAnimationGroup> animation = doomed->findChild<QSequentialAnimationGroup*>();
  // Without these two checks the later ones would pass even if no timer or animation had been
  // created, as a guarded pointer that was null from the start looks the same as one whose object
  // is gone.
  ASSERT_FALSE(restore.isNull());
  ASSERT_FALSE(animation.isNull());
  delete doomed;
  EXPECT_TRUE(restore.isNull());
  EXPECT_TRUE(animation.isNull());
  // Gives a call still queued for the deleted widget the chance to run, and so to fail inside this
  // test.
  QCoreApplication::processEvents();
}

// The highlight frames the widget it is given; the labels inside it, which
// share its sheet, keep their own look, their size and their text colour.
TEST(HighlightWidget, MarksTheWidgetAndNotItsChildren) {
  struct Case {
    const char* name;
    // Returns the widget to highlight, owned by the caller, and lists the children to watch. Those
    // belong to the returned widget through its layout and go with it.
    std::function<QWidget*(std::vector<QWidget*>& children)> make;
  };
  const Case cases[] = {
      {"card with a caption and a value",
       [](std::vector<QWidget*>& children) {
         auto* card = new InfoCard("Informations sur le fichier audio");
         auto* caption = new QLabel("Canaux:");
         auto* value = new QLabel("2");
         value->setStyleSheet("color: #B0C4DE; font-size: 12px;");
         card->add_widget(caption);
         card->add_widget(value);
         children = {caption, value};
         return card;
       }},
      {"frame without a sheet, with a frame inside",
       [](std::vector<QWidget*>& children) {
         auto* frame = new QFrame;
         auto* layout = new QVBoxLayout(frame);
         auto* inner = new QFrame;
         inner->setMinimumHeight(20);
         auto* value = new QLabel("0.00");
         value->setStyleSheet("color: #E0E0E0; font-size: 12px;");
         layout->addWidget(inner);
         layout->addWidget(value);
         children = {inner, value};
         return frame;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QWidget*> children;
    std::unique_ptr<QWidget> widget(c.make(children));
    widget->resize(300, 160);
    // Showing the widget lets its layout place the children, so their look is measured at the
    // final size both before and after the highlight.
    widget->show();
    const QString own = widget->styleSheet();
    // A child's size hint (its own border and padding) and the colour of its
    // background by its edge.
    const auto look = [](QWidget* child) {
      // The highlight's border is 2 px wide, so pixel (1, 1) would lie inside it if a child took
      // it over; a border or padding added to the child would also enlarge its size hint.
      return std::make_pair(child->sizeHint(), QColor(child->grab().toImage().pixel(1, 1)).name());
    };
    std::vector<std::pair<QSize, QString>> before;
    for (QWidget* child : children) before.push_back(look(child));

    highlight_widget(widget.get());
    QCoreApplication::processEvents();
    const QImage framed = widget->grab().toImage();
    // The left edge at half height lies on the straight part of the border, away from corners that
    // may be rounded. This proves the highlight is visible before the children are checked for its
    // absence.
    EXPECT_EQ(QColor(framed.pixel(0, framed.height() / 2)).name(), "#bb86fc");
    for (std::size_t i = 0; i < children.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(look(children[i]), before[i]);
      const QImage shown = children[i]->grab().toImage();
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
          ASSERT_NE(QColor(shown.pixel(x, y)).name(), "#bb86fc") << "at " << x << ", " << y;
    }

    ASSERT_TRUE(end_highlights_now(widget.get()));
    EXPECT_EQ(widget->styleSheet(), own);
    // An invalid value means the property was removed, not just set to false, so the widget is
    // left with no trace of the mark.
    EXPECT_FALSE(widget->property(kHighlightedProperty).isValid());
  }
}

// Two statistics clicks in quick succession highlight the same frame twice;
// the frame must not keep the highlight once both are over, and keeps it
// while either is still in force, whichever of the two restores comes first.
TEST(HighlightWidget, OverlappingHighlightsEndWithTheWidgetsOwnSheet) {
  struct Case {
    const char* name;
    QString own;
    int first_duration;  // a longer first highlight lets the second one end first
    int second_duration;
  };
  const Case cases[] = {
      {"frame without a sheet", QString(), 500, 500},
      {"bare declarations", "background: #1A2333; border-radius: 8px;", 500, 500},
      {"the second ends before the first", "color: #B0C4DE;", 2000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFrame frame;
    frame.setStyleSheet(c.own);
    highlight_widget(&frame, c.first_duration);
    const QString merged = frame.styleSheet();
    highlight_widget(&frame, c.second_duration);
    // Equality with the first merged sheet shows that the second call does not take the
    // highlighted sheet for the widget's own; otherwise the last restore would bring the highlight
    // back.
    EXPECT_EQ(frame.styleSheet(), merged) << "the second highlight stacks on the first";
    const QList<QTimer*> timers = restore_timers(&frame);
    ASSERT_EQ(timers.size(), 2);
    EXPECT_EQ(timers[0]->interval(), c.first_duration + 1000);
    EXPECT_EQ(timers[1]->interval(), c.second_duration + 1000);
    // The restores in the order their delays bring them.
    QTimer* earlier = timers[0]->interval() <= timers[1]->interval() ? timers[0] : timers[1];
    // With equal delays the older timer counts as the earlier one. In the last case the delays are
    // 3000 and 1500 ms, so the second timer comes first. Both are compared before fire_now resets
    // them to 0.
    QTimer* later = earlier == timers[0] ? timers[1] : timers[0];

    // The first restore comes while the other highlight is still in force.
    ASSERT_TRUE(fire_now(earlier));
    // It is the last pending restore that gives the sheet back, so the first to fire must leave
    // both the sheet and the property in place.
    EXPECT_EQ(frame.styleSheet(), merged);
    EXPECT_TRUE(frame.property(kHighlightedProperty).toBool());
    ASSERT_TRUE(fire_now(later));
    EXPECT_EQ(frame.styleSheet(), c.own);
    EXPECT_FALSE(frame.property(kHighlightedProperty).isValid());
    QCoreApplication::processEvents();  // nothing left to bring the highlight back
    EXPECT_TRUE(restore_timers(&frame).isEmpty());
    EXPECT_EQ(frame.styleSheet(), c.own);
  }
}

TEST(PulseEffect, EndsAtTheOriginalGeometryAndCleansUp) {
  QWidget widget;
  widget.setGeometry(40, 50, 200, 100);
  pulse_effect(&widget);
  ASSERT_EQ(widget.findChildren<QSequentialAnimationGroup*>().size(), 1);
  // Long enough for the widget to have grown visibly, short enough that the animation has not yet
  // come back to the original size.
  QTest::qWait(150);
  EXPECT_GT(widget.width(), 200);  // growing
  // The animation group removes itself when finished, so its disappearance is the end signal; 2000
  // ms is the upper limit of the wait, not its usual length.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return widget.findChildren<QSequentialAnimationGroup*>().isEmpty(); }, 2000));
  EXPECT_EQ(widget.geometry(), QRect(40, 50, 200, 100));
}

TEST(SvgSplashScreen, PictureSizeBackgroundAndText) {
  ScopedWorkdir dir;
  {
    QFile svg("logo.svg");
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40">)"
              R"(<rect width="100" height="40" fill="#FF0000"/></svg>)");
  }
  struct Case {
    const char* name;
    QString mode;
    QString bg;  // empty: the default
    QColor background;
    QColor text;
  };
  const Case cases[] = {
      {"dark default", "dark", "", QColor("#1E1E2E"), QColor("#E0E0E0")},
      {"light keeps the dark default background", "light", "", QColor("#1E1E2E"), QColor("#242424")},
      {"given background", "light", "#FFFFFF", QColor("#FFFFFF"), QColor("#242424")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_theme_mode(c.mode);
    // The default background is obtained by leaving the argument out; passing the empty string on
    // would hand the constructor a value of its own.
    const auto splash = c.bg.isEmpty() ? std::make_unique<SvgSplashScreen>("logo.svg", "Starting", 10)
                                       : std::make_unique<SvgSplashScreen>("logo.svg", "Starting", 10, c.bg);
    const QImage image = splash->pixmap().toImage();
    // Padding of 10 on each side and a text band of 30 below the picture: 100 + 20 wide and 40 +
    // 30 + 20 high, so 120 x 90. The picture then covers x 10 to 109 and y 10 to 49, and the text
    // band y 50 to 79, which the probes below rely on.
    ASSERT_EQ(image.size(), QSize(100 + 20, 40 + 30 + 20));
    EXPECT_EQ(image.pixelColor(2, 2), c.background);
    EXPECT_EQ(image.pixelColor(50, 30), QColor("#FF0000"));  // the SVG in the image area
    int text_pixels = 0;                                     // solid glyph pixels in the text band
    for (int y = 50; y < 80; ++y)
      for (int x = 0; x < image.width(); ++x) text_pixels += image.pixelColor(x, y) == c.text;
    // Just the pixels in the exact text colour are counted, and smoothed glyph edges are blends
    // that do not match. The number varies with the font, so the check asks for more than none.
    EXPECT_GT(text_pixels, 0);
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(splash->windowFlags().testFlag(Qt::SplashScreen));
    EXPECT_TRUE(splash->testAttribute(Qt::WA_TranslucentBackground));
  }
  set_theme_mode("dark");

  // An unreadable file is no error: the picture is sized from what the renderer
  // reports for it (-1 x -1), so only the padding and the text band remain.
  SvgSplashScreen empty("missing.svg", "Loading...", 20);
  // With a padding of 20 this is -1 + 40 = 39 wide and -1 + 40 + 30 = 69 high.
  EXPECT_EQ(empty.pixmap().size(), QSize(40 - 1, 30 + 40 - 1));
}

TEST(HelpDialog, ContentSheetsAndCloseButton) {
  QWidget parent;
  // Declared after its parent and so destroyed before it; in the other order the parent would try
  // to delete an object on the stack.
  HelpDialog dialog(&parent);
  EXPECT_EQ(dialog.parentWidget(), &parent);
  EXPECT_EQ(dialog.windowTitle(), "Aide - Compresseur Audio");
  // Equal minimum and maximum sizes are what makes the dialog fixed at 500 x 400.
  EXPECT_EQ(dialog.minimumSize(), QSize(500, 400));
  EXPECT_EQ(dialog.maximumSize(), QSize(500, 400));
  EXPECT_EQ(dialog.styleSheet(), "background: #1A2333; color: #E0E0E0; border-radius: 8px;");

  auto* browser = dialog.findChild<QTextBrowser*>();
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->openExternalLinks());
  EXPECT_TRUE(browser->styleSheet().contains("border: 1px solid #5A6FB5;"));
  // The text as rendered, without markup, so the pieces match whatever tags surround them. Their
  // accented letters are UTF-8 bytes in the source, hence the explicit conversion below.
  const QString text = browser->toPlainText();
  for (const char* piece :
       {"Bienvenue dans VOQ", "Objectif :", "Charger des fichiers audio (WAV, MP3, FLAC, OGG)",
        "Codage de Huffman :", "Compression LZW :", "modélisation psychoacoustique"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(piece))) << piece;
  EXPECT_TRUE(HelpDialog::help_html().startsWith("<h2 style='color: #7289DA;'>Bienvenue dans VOQ</h2>"));

  const auto buttons = dialog.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), "Fermer");
  EXPECT_TRUE(buttons[0]->styleSheet().contains("color: white;"));
  EXPECT_EQ(dialog.layout()->indexOf(browser), 0);
  EXPECT_EQ(dialog.layout()->indexOf(buttons[0]), 1);
  EXPECT_EQ(dialog.layout()->contentsMargins(), QMargins(15, 15, 15, 15));

  // exec() blocks in its own event loop until the dialog closes, so the click has to be queued
  // beforehand; it runs once that loop starts. The Accepted result shows that the button closes
  // the dialog by accepting it.
  QTimer::singleShot(0, buttons[0], &QPushButton::click);
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

}  // namespace
