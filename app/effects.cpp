#include "app/effects.h"

#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "app/palette.h"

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
         QStringLiteral(
             ";\n        background-color: rgba(187, 134, 252, 0.15);\n        border-radius: 6px;\n    ");
}

QString merged_highlight_sheet(const QString& original, const QString& type_name) {
  // Bare declarations are the toolkit's shorthand for a rule for every widget
  // under the sheet; written as that rule they can be followed by another one.
  QString merged = original;
  if (!original.contains(QLatin1Char('{')) && !original.trimmed().isEmpty())
    merged = QStringLiteral("* { ") + original + QStringLiteral(" }");
  // The rule selects the widget by a property that only it carries, so the
  // children that share its sheet keep their own look.
  return merged + QLatin1Char('\n') + type_name + QStringLiteral("[") + QLatin1String(kHighlightedProperty) +
         QStringLiteral("=\"true\"] {") + highlight_text() + QLatin1Char('}');
}

namespace {

constexpr char kOwnSheet[] = "voqHighlightOwnSheet";
constexpr char kOwnMode[] = "voqHighlightOwnMode";
constexpr char kPending[] = "voqHighlightsPending";

// The widget's own sheet, kept by the highlight, in the palette now in force:
// a theme switch while the highlight lasted recoloured the merged sheet, and
// the own sheet must follow it.
QString own_sheet_now(const QWidget* widget) {
  return recolored_sheet(widget->property(kOwnSheet).toString(),
                         palette_for(widget->property(kOwnMode).toString()), COLORS());
}

}  // namespace

void highlight_widget(QWidget* widget, int duration) {
  // Highlights of one widget may overlap (two statistics clicks within the
  // restore delay). A later one then starts from the widget's own sheet, kept
  // by the first, and only the last restore puts it back; otherwise the first
  // restore would bring back its own merged text last and the widget would keep
  // the highlight for good.
  const int pending = widget->property(kPending).toInt();
  const QString original = pending > 0 ? own_sheet_now(widget) : widget->styleSheet();
  widget->setProperty("originalStyle", original);
  widget->setProperty(kOwnSheet, original);
  widget->setProperty(kOwnMode, current_mode);
  widget->setProperty(kPending, pending + 1);
  widget->setProperty(kHighlightedProperty, true);
  // A style-sheet text has no values between two texts, so the merged sheet is
  // set at once instead of through an animation of the property.
  widget->setStyleSheet(
      merged_highlight_sheet(original, QString::fromLatin1(widget->metaObject()->className())));
  // The restore brings back the widget's own sheet even if the sheet changed in
  // the meantime, in the palette in force when it fires. The timer is a child
  // of the widget, so it never outlives it.
  auto* restore = new QTimer(widget);
  restore->setObjectName(QLatin1String(kHighlightRestoreTimer));
  restore->setSingleShot(true);
  QObject::connect(restore, &QTimer::timeout, widget, [widget, restore] {
    restore->deleteLater();
    const int left = widget->property(kPending).toInt() - 1;
    widget->setProperty(kPending, left);
    if (left > 0) return;
    widget->setProperty(kHighlightedProperty, QVariant());
    widget->setStyleSheet(own_sheet_now(widget));
  });
  restore->start(duration + 1000);
}
