#include "app/effects.h"

#include "app/palette.h"

#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QString>
#include <QTimer>
#include <QWidget>

void pulse_effect(QWidget* widget) {
  const QRect original = widget->geometry();
  const QRect enlarged = original.adjusted(-5, -5, 5, 5);

  // The group is a child of the widget and deletes itself when it stops; its
  // two animations are its children.
  auto* group = new QSequentialAnimationGroup(widget);
  auto* grow = new QPropertyAnimation(widget, "geometry", group);
  grow->setDuration(200);
  grow->setStartValue(original);
  grow->setEndValue(enlarged);
  grow->setEasingCurve(QEasingCurve::OutQuad);
  auto* shrink = new QPropertyAnimation(widget, "geometry", group);
  shrink->setDuration(200);
  shrink->setStartValue(enlarged);
  shrink->setEndValue(original);
  shrink->setEasingCurve(QEasingCurve::InQuad);
  group->addAnimation(grow);
  group->addAnimation(shrink);
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

QString highlight_text() {
  return QStringLiteral("\n        border: 2px solid ") + COLORS()["highlight"] +
         QStringLiteral(";\n        background-color: rgba(187, 134, 252, 0.15);\n        border-radius: 6px;\n    ");
}

QString merged_highlight_sheet(const QString& original, const QString& type_name) {
  if (!original.contains(QLatin1Char('{'))) return original + highlight_text();
  return original + QLatin1Char('\n') + type_name + QStringLiteral(" {") + highlight_text() + QLatin1Char('}');
}

void highlight_widget(QWidget* widget, int duration) {
  // Highlights of one widget may overlap (two statistics clicks within the
  // restore delay). A later one then starts from the widget's own sheet, kept
  // by the first, and only the last restore puts it back; otherwise the first
  // restore would bring back its own merged text last and the widget would keep
  // the highlight for good.
  static constexpr char kOwnSheet[] = "voqHighlightOwnSheet";
  static constexpr char kPending[] = "voqHighlightsPending";
  const int pending = widget->property(kPending).toInt();
  const QString original = pending > 0 ? widget->property(kOwnSheet).toString() : widget->styleSheet();
  widget->setProperty("originalStyle", original);
  widget->setProperty(kOwnSheet, original);
  widget->setProperty(kPending, pending + 1);
  // A style-sheet text has no values between two texts, so the merged sheet is
  // set at once instead of through an animation of the property.
  widget->setStyleSheet(merged_highlight_sheet(original, QString::fromLatin1(widget->metaObject()->className())));
  // The restore brings back the text read above even if the sheet changed in
  // the meantime; with the widget as context it never outlives the widget.
  QTimer::singleShot(duration + 1000, widget, [widget, original] {
    const int left = widget->property(kPending).toInt() - 1;
    widget->setProperty(kPending, left);
    if (left <= 0) widget->setStyleSheet(original);
  });
}
