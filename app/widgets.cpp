/*
 * Builds the button, card and progress bar on stock Qt widgets. The sheet templates name colours
 * in braces, and each constructor passes its template through with_colors before setting it.
 * Button and card share one shadow helper. A card stacks its title above content_layout, to which
 * add_widget and add_layout append in call order.
 */
#include "app/widgets.h"

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/drop_shadow.h"
#include "app/sheets.h"

namespace {

// The pressed paddings add up to the normal ones, 11 + 9 = 20 vertically and 19 + 17 = 36
// horizontally, so the label shifts by one pixel down and right while the button keeps its size.
const char* const kButtonSheet =
    "QPushButton { background: {primary_dark}; color: {text_primary}; border: none; border-radius: 6px; "
    "padding: 10px 18px; font-weight: 500; }\n"
    "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 {accent}, "
    "stop:1 {accent_dark}); color: {text_primary}; }\n"
    "QPushButton:pressed { background: {accent_dark}; padding-top: 11px; padding-left: 19px; "
    "padding-bottom: 9px; padding-right: 17px; }\n"
    "QPushButton:disabled { background: {secondary_dark}; color: {text_secondary}; }";

// Without a selector, Qt applies these declarations to the card and to its child widgets, except
// where a child's own sheet overrides them.
const char* const kCardSheet = "background: {panel_bg}; border-radius: 8px;";
const char* const kCardTitleSheet =
    "font-size: 15px; font-weight: bold; color: {accent}; padding-bottom: 6px; "
    "border-bottom: 1px solid {accent_dark};";

const char* const kProgressSheet =
    "QProgressBar { border: 1px solid {accent}; border-radius: 4px; text-align: center; "
    "background: {panel_bg}; color: {text_secondary}; font-size: 12px; font-weight: bold; }\n"
    "QProgressBar::chunk { background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
    "stop:0 {accent_dark}, stop:1 {accent}); border-radius: 3px; }";

// Shadow of `blur` px with black at `alpha` (0-255), `dy` px below the widget.
void add_shadow(QWidget* widget, int blur, int alpha, int dy) {
  auto* shadow = new DropShadow(widget);
  shadow->setBlurRadius(blur);
  shadow->setColor(QColor(0, 0, 0, alpha));
  shadow->setOffset(0, dy);
  // The widget takes ownership of the effect and deletes any effect set before, so a widget has
  // one shadow at most.
  widget->setGraphicsEffect(shadow);
}

}  // namespace

StyledButton::StyledButton(const QString& text, const QString& icon_path, QWidget* parent)
    : QPushButton(text, parent) {
  setFont(QFont(QStringLiteral("Roboto"), 11));
  setCursor(Qt::PointingHandCursor);
  add_shadow(this, 15, 80, 2);
  if (!icon_path.isEmpty()) {
    // A missing or unreadable image leaves the button without an icon.
    const QPixmap picture(icon_path);
    if (!picture.isNull()) setIcon(QIcon(picture));
    setIconSize(QSize(18, 18));
  }
  setStyleSheet(with_colors(kButtonSheet));
}

InfoCard::InfoCard(const QString& title, QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  add_shadow(this, 15, 60, 3);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  title_label_ = new QLabel(title);
  title_label_->setStyleSheet(with_colors(kCardTitleSheet));
  layout->addWidget(title_label_, 0, Qt::AlignTop);
  // Created without a parent; the addLayout call below hands it to the card's outer layout, which
  // then owns it.
  content_layout = new QVBoxLayout;
  content_layout->setSpacing(5);
  // A card taller than it needs gives the extra height to its content, and the
  // title stays at the top even while the card is empty (the plot cards).
  layout->addLayout(content_layout, 1);
  setStyleSheet(with_colors(kCardSheet));
}

void InfoCard::add_widget(QWidget* widget) { content_layout->addWidget(widget); }

void InfoCard::add_layout(QLayout* layout) { content_layout->addLayout(layout); }

EnhancedProgressBar::EnhancedProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(true);
  setFormat(QStringLiteral("%p% - Ready"));
  setMinimumHeight(22);
  setStyleSheet(with_colors(kProgressSheet));
}

// The number is written into the format as digits rather than through Qt's %p placeholder.
// QProgressBar ignores a value outside 0 to 100, leaving the bar where it was, while the text
// still shows the number passed.
void EnhancedProgressBar::update_progress(int value, const QString& message) {
  setValue(value);
  const QString percent = QString::number(value) + QLatin1Char('%');
  setFormat(message.isEmpty() ? percent : percent + QStringLiteral(" - ") + message);
}
